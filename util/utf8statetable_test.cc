// The engine on small hand-made machines: the actions and exits the
// library's own machines never produce (16-bit entries, a 16-bit remap
// index, kExitDoAgain) and the property lookups, which have no library
// machine. The library's machines are tested through util/unilib.h.
#include "util/utf8statetable.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quarn {
namespace {

// Rows of 256 entries. Row 0 is the start row and row 2 the start-region row
// after an 'x'; row 1 holds the start row's replacement bytes. Row 4 follows
// C3, and rows 5 and 6 hold its 16-bit remap index.
//   'a' -> 'A' (kExitReplace1S0), 'z' -> kExitDoAgain, "xy" -> kExitDoAgain
//   at the 'y', U+00E9 -> "E" through remap entry 1 (kExitReplaceOffset2).
template <typename EntryT>
std::vector<EntryT> TinyTable(int exit_base) {
  auto exit = [exit_base](int code) {
    return static_cast<EntryT>(exit_base + code - 240);
  };
  std::vector<EntryT> t(7 * 256, exit(kExitIllegalStructure));
  for (int b = 0; b < 0x80; ++b) t[b] = 0, t[2 * 256 + b] = 0;
  t['a'] = exit(kExitReplace1S0);
  t[256 + 'a'] = 'A';
  t['z'] = exit(kExitDoAgain);
  t['x'] = 2;
  t[2 * 256 + 'y'] = exit(kExitDoAgain);
  t[0xC3] = 4;
  for (int b = 0x80; b < 0xC0; ++b) t[4 * 256 + b] = 0;
  t[4 * 256 + 0xA9] = exit(kExitReplaceOffset2);
  t[5 * 256 + 0xA9] = 1;  // index, low byte
  t[6 * 256 + 0xA9] = 0;  // index, high byte
  return t;
}

const Utf8RemapEntry kTinyRemap[] = {{0, 0, 0, 0}, {2, 1, 0, 0}};
const uint8_t kTinyRemapBytes[] = {'E'};

template <typename EntryT>
Utf8StateMachineT<EntryT> TinyMachine(const std::vector<EntryT>& table) {
  return {0,
          3 * 256,
          static_cast<uint32_t>(table.size()),
          2,
          8,
          sizeof(EntryT),
          0,
          0,
          table.data(),
          kTinyRemap,
          kTinyRemapBytes,
          nullptr};
}

TEST(GenericReplace, RunsActionsAndResumesAfterDoAgain) {
  const std::vector<uint8_t> table = TinyTable<uint8_t>(kExitIllegalStructure);
  const Utf8StateMachine machine = TinyMachine(table);
  const std::string text = "ba\xC3\xA9xyb";
  char dst[16];
  int consumed, filled, changed;
  EXPECT_EQ(GenericReplace(&machine, text.data(), 7, dst, 16, true, &consumed,
                           &filled, &changed, nullptr),
            kExitDoAgain);
  EXPECT_EQ(consumed, 5);  // stopped at the 'y'
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), "bAEx");
  EXPECT_EQ(changed, 2);

  icu::Edits edits;
  EXPECT_EQ(GenericReplaceAll(&machine, text.data(), 7, dst, 16, true,
                              &consumed, &filled, &changed, &edits),
            kExitOK);
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), "bAExyb");
  EXPECT_EQ(consumed, 7);
  EXPECT_EQ(edits.lengthDelta(), -1);

  // A character cut short at the end is left out of the output.
  EXPECT_EQ(GenericReplace(&machine, "a\xC3", 2, dst, 16, true, &consumed,
                           &filled, &changed, nullptr),
            kExitIllegalStructure);
  EXPECT_EQ(consumed, 1);
  EXPECT_EQ(filled, 1);
}

TEST(GenericReplace, SixteenBitEntries) {
  const std::vector<uint16_t> table =
      TinyTable<uint16_t>(kExitIllegalStructure_2);
  const Utf8StateMachine16 machine = TinyMachine(table);
  const std::string text = "ba\xC3\xA9xyb";
  char dst[16];
  int consumed, filled, changed;
  EXPECT_EQ(GenericReplace2(&machine, text.data(), 7, dst, 16, true, &consumed,
                            &filled, &changed, nullptr),
            kExitOK_2);
  EXPECT_EQ(std::string(dst, static_cast<size_t>(filled)), "bAExyb");
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(GenericReplace2(&machine, "\xC3\xA9\x80", 3, dst, 16, true,
                            &consumed, &filled, &changed, nullptr),
            kExitIllegalStructure_2);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(GenericReplace2(&machine, "ab", 2, dst, 1, true, &consumed, &filled,
                            &changed, nullptr),
            kExitDstSpaceFull_2);
}

TEST(GenericReplaceDeathTest, DoAgainWithoutProgressIsFatal) {
  const std::vector<uint8_t> table = TinyTable<uint8_t>(kExitIllegalStructure);
  const Utf8StateMachine machine = TinyMachine(table);
  const std::vector<uint16_t> table16 =
      TinyTable<uint16_t>(kExitIllegalStructure_2);
  const Utf8StateMachine16 machine16 = TinyMachine(table16);
  char dst[4];
  int consumed, filled, changed;
  EXPECT_DEATH(
      GenericReplace(&machine, "z", 1, dst, 4, true, &consumed, &filled,
                     &changed, nullptr),
      "Internal error: GenericReplace source pointer did not advance.");
  EXPECT_DEATH(
      GenericReplace2(&machine16, "az", 2, dst, 4, true, &consumed, &filled,
                      &changed, nullptr),
      "Internal error: GenericReplace2 source pointer did not advance.");
}

// A property machine: rows of 256 entries; the entry reached by a
// character's last byte is its property.
//   'q' -> 3, U+00E9 (C3 A9) -> 7, U+20AC (E2 82 AC) -> 9, U+1F600 -> 11.
std::vector<uint8_t> PropertyTable() {
  std::vector<uint8_t> t(6 * 256, 0);
  t['q'] = 3;
  t[0xC3] = 1, t[256 + 0xA9] = 7;
  t[0xE2] = 2, t[2 * 256 + 0x82] = 3, t[3 * 256 + 0xAC] = 9;
  t[0xF0] = 4, t[4 * 256 + 0x9F] = 5, t[5 * 256 + 0x98] = 1, t[256 + 0x80] = 11;
  return t;
}

TEST(PropertyLookup, WalksOneCharacterAtATime) {
  const std::vector<uint8_t> table = PropertyTable();
  const Utf8StateMachine machine = {
      0,       256,     static_cast<uint32_t>(table.size()),
      0,       8,       1,
      0,       0,       table.data(),
      nullptr, nullptr, nullptr};
  const std::string text = "aq\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xE2\x82";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  int length = static_cast<int>(text.size());
  std::vector<int> properties, lengths;
  while (length > 0) {
    properties.push_back(LookupProperty(&machine, &p, &length));
    lengths.push_back(length);
  }
  // a, q, U+00E9, U+20AC, U+1F600, a stray 80, then E2 82 cut short (1 each).
  EXPECT_EQ(properties, (std::vector<int>{0, 3, 7, 9, 11, 0, 0, 0}));
  EXPECT_EQ(lengths, (std::vector<int>{13, 12, 10, 7, 3, 2, 1, 0}));
  EXPECT_TRUE(
      HasProperty(&machine, reinterpret_cast<const uint8_t*>("\xE2\x82\xAC")));
  EXPECT_FALSE(HasProperty(&machine, reinterpret_cast<const uint8_t*>("a")));

  std::vector<uint16_t> wide_entries(table.begin(), table.end());
  const Utf8StateMachine16 machine16 = {
      0,       256,     static_cast<uint32_t>(wide_entries.size()),
      0,       8,       2,
      0,       0,       wide_entries.data(),
      nullptr, nullptr, nullptr};
  EXPECT_TRUE(
      HasProperty16(&machine16, reinterpret_cast<const uint8_t*>("\xC3\xA9")));
  int consumed = -1;
  EXPECT_EQ(
      SpanWithoutProperty16(&machine16, "ab\xC3\xA8\xC3\xA9", 6, &consumed),
      kExitOK);
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(SpanWithoutProperty16(&machine16, "ab\xE2\x82", 4, &consumed),
            kExitIllegalStructure);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(SpanWithoutProperty16(&machine16, "abc", 3, &consumed), kExitOK);
  EXPECT_EQ(consumed, 3);
}

TEST(PropertyLookup, WideRowsForThreeAndFourByteCharacters) {
  // Row 0 and row 1 (after C3) are normal; E2 selects wide row 1 (16 normal
  // rows, at entry 4096), whose entry for 82 sends the last byte one row on.
  // F0 takes normal row 2, whose entry for 9F selects the same wide row.
  std::vector<uint8_t> t(4096 + 2 * 256, 0);
  t[0xC3] = 1, t[256 + 0xA9] = 7;
  t[0xE2] = 1, t[4096 + 0x82] = 1, t[4096 + 256 + 0xAC] = 9;
  t[0xF0] = 2, t[2 * 256 + 0x9F] = 1, t[4096 + 0x98] = 1,
  t[4096 + 256 + 0x80] = 11;
  const Utf8StateMachine machine = {
      0,       256,     static_cast<uint32_t>(t.size()),
      0,       8,       1,
      0,       0,       t.data(),
      nullptr, nullptr, nullptr};
  const std::string text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  int length = static_cast<int>(text.size());
  EXPECT_EQ(LookupPropertyWide(&machine, &p, &length), 7);
  EXPECT_EQ(LookupPropertyWide(&machine, &p, &length), 9);
  EXPECT_EQ(LookupPropertyWide(&machine, &p, &length), 11);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(HasPropertyWide(
      &machine, reinterpret_cast<const uint8_t*>("\xE2\x82\xAC")));
  EXPECT_FALSE(HasPropertyWide(
      &machine, reinterpret_cast<const uint8_t*>("\xE2\x83\xAC")));
}

}  // namespace
}  // namespace quarn
