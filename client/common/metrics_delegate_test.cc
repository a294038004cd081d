/*
 * Checks that MetricsDelegate keeps a fixed layout: a default instance's two flags and, on x86-64
 * builds with the Itanium ABI, each named virtual function's virtual-table slot and its argument
 * size in 32-bit words. SlotOf reads slots from member-function pointers and ArgumentWords
 * computes sizes from parameter types. Both are compared by position with the hand-written
 * expected tables.
 */
#include "client/common/metrics_delegate.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "gtest/gtest.h"

namespace quarn {
namespace {

TEST(MetricsDelegate, StartsWithItsFlagsAsGiven) {
  const MetricsDelegate delegate;
  EXPECT_TRUE(delegate.unused_flag());
  EXPECT_FALSE(delegate.break_on_failed_check());
}

// Argument size in 32-bit words, counting a reference as one word (a pointer of
// the platform the layout comes from).
template <typename... Args>
constexpr int ArgumentWords(void (MetricsDelegate::*)(Args...)) {
  // Folds over the parameter types starting from 0. A non-reference type counts its size divided
  // by 4, rounded down: a 4-byte int counts 1, an 8-byte int64_t counts 2 and a 1-byte bool counts
  // 0. A reference counts 1, whatever it refers to.
  return (0 + ... +
          (std::is_reference<Args>::value
               ? 1
               : static_cast<int>(sizeof(Args) / 4)));
}

#if defined(__GXX_ABI_VERSION) && defined(__x86_64__)
// In the Itanium C++ ABI a pointer to a virtual member function holds one plus
// the byte offset of the function's slot in the virtual table.
template <typename Member>
std::ptrdiff_t SlotOf(Member member) {
  // The Itanium representation is two words, the function word and a this-adjustment; any other
  // size stops the build instead of misreading the bytes.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "unexpected ABI");
  std::ptrdiff_t words[2];
  // A member-function pointer cannot be converted to an integer, so its bytes are copied out and
  // only the first word is used.
  std::memcpy(words, &member, sizeof(member));
  // Removes the one that marks a virtual function, then divides the byte offset by the slot size:
  // with 8-byte pointers a stored 17 gives (17 - 1) / 8 = 2, the first slot after the destructor's
  // two.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(MetricsDelegate, KeepsTheOrderAndArgumentSizesOfItsVirtualTable) {
  struct Operation {
    const char* name;
    std::ptrdiff_t slot;
    int words;
  };
// #name is printed with each failing expectation, so a mismatch names the function rather than an
// index.
#define OPERATION(name)                       \
  Operation {                                 \
#name, SlotOf(&MetricsDelegate::name),    \
        ArgumentWords(&MetricsDelegate::name) \
  }
  const Operation kOperations[] = {
      OPERATION(Unused1),  OPERATION(Unused2),  OPERATION(Unused3),
      OPERATION(Unused4),  OPERATION(Unused5),  OPERATION(Unused6),
      OPERATION(Unused7),  OPERATION(Unused8),  OPERATION(Unused9),
      OPERATION(Unused10), OPERATION(Unused11), OPERATION(Unused12),
      OPERATION(Unused13), OPERATION(Unused14), OPERATION(RecordAssertion),
      OPERATION(Unused16), OPERATION(Unused17), OPERATION(Unused18),
      OPERATION(Unused19), OPERATION(Unused20), OPERATION(Unused21),
      OPERATION(Unused22), OPERATION(Unused23), OPERATION(Unused24),
      OPERATION(Unused25), OPERATION(Unused26), OPERATION(Unused27),
      OPERATION(Unused28), OPERATION(Unused29), OPERATION(Unused30),
      OPERATION(Unused31), OPERATION(Unused32), OPERATION(Unused33),
      OPERATION(Unused34), OPERATION(Unused35), OPERATION(Unused36),
      OPERATION(Unused37), OPERATION(Unused38), OPERATION(Unused39),
      OPERATION(Unused40), OPERATION(Unused41), OPERATION(Unused42),
      OPERATION(Unused43), OPERATION(Unused44), OPERATION(Unused45),
      OPERATION(Unused46), OPERATION(Unused47), OPERATION(Unused48),
      OPERATION(Unused49), OPERATION(Unused50), OPERATION(Unused51),
      OPERATION(Unused52), OPERATION(Unused53), OPERATION(Unused54),
      OPERATION(Unused55), OPERATION(Unused56), OPERATION(Unused57),
      OPERATION(Unused58), OPERATION(Unused59), OPERATION(Unused60),
      OPERATION(Unused61),
  };
#undef OPERATION
  // Argument words by position behind the destructor.
  const int kWords[] = {
      1, 1, 1,           // 1 to 3
      2, 2, 2, 2, 2,     // 4 to 8
      1, 1, 1, 1, 1, 1,  // 9 to 14
      1,                 // 15, RecordAssertion
      1,                 // 16
      2, 2, 2, 2,        // 17 to 20
      1, 1,              // 21, 22
      2,                 // 23
      1, 1, 1, 1, 1, 1,  // 24 to 29
      2,                 // 30
      3,                 // 31
      1, 1, 1,           // 32 to 34
      0,                 // 35
      1, 1, 1, 1,        // 36 to 39
      2,                 // 40
      1, 1, 1, 1,        // 41 to 44
      0, 0, 0, 0, 0, 0,  // 45 to 50
      1,                 // 51
      0, 0,              // 52, 53
      1, 1,              // 54, 55
      3,                 // 56
      0, 0,              // 57, 58
      1,                 // 59
      2,                 // 60
      1,                 // 61
  };
  // Both tables must hold 61 entries so that indexing by position - 1 stays in bounds.
  static_assert(sizeof(kWords) / sizeof(kWords[0]) == 61, "sixty-one slots");
  ASSERT_EQ(sizeof(kOperations) / sizeof(kOperations[0]), 61u);
  for (int position = 1; position <= 61; ++position) {
    const Operation& operation = kOperations[position - 1];
    // The destructor takes the first two slots (complete and deleting).
    EXPECT_EQ(operation.slot, position + 1) << operation.name;
    EXPECT_EQ(operation.words, kWords[position - 1]) << operation.name;
  }
  // Index 14 is position 15, the one entry not named Unused, which ties the table order to the
  // kWords comment for that position.
  EXPECT_STREQ(kOperations[14].name, "RecordAssertion");
}
#endif

}  // namespace
}  // namespace quarn
