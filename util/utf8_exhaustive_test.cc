// The UTF-8 scanner and decoder against a plain reference decoder on every
// byte sequence of 1 to 3 bytes and on a sample of 4-byte sequences.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "util/rune.h"
#include "util/unilib.h"
#include "util/utf8_machines.h"
#include "util/utf8_reference_test_util.h"

namespace quarn {
namespace {

using testing_utf8::ReferenceDecode;
using testing_utf8::ReferenceSpan;

std::string Hex(const uint8_t* s, int n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[s[i] >> 4];
    out += kDigits[s[i] & 15];
  }
  return out;
}

// Checks every UTF-8 function that reads a sequence against the reference;
// returns false (after one failure message) at the first disagreement, so a
// broken table reports once instead of millions of times.
bool CheckSequence(const uint8_t* s, int n) {
  const char* text = reinterpret_cast<const char*>(s);
  const std::string_view view(text, static_cast<size_t>(n));

  const int structural = SpanStructurallyValid(text, n);
  if (internal::SpanStructurallyValidPortable(text, n) != structural) {
    ADD_FAILURE() << "portable scan of " << Hex(s, n) << " differs";
    return false;
  }
  const int interchange = SpanInterchangeValid(text, n);
  if (structural != ReferenceSpan(view, false) ||
      interchange != ReferenceSpan(view, true)) {
    ADD_FAILURE() << "scan of " << Hex(s, n) << ": structural span "
                  << structural << " (want " << ReferenceSpan(view, false)
                  << "), interchange span " << interchange << " (want "
                  << ReferenceSpan(view, true) << ")";
    return false;
  }

  // The same sequence inside longer text, at an offset that moves it across
  // the 16-byte blocks of the fast scan, after a two-byte character or ASCII
  // (under the sanitizers, for one in eight sequences of 3 bytes or more).
  if (!testing_utf8::kSanitized || n < 3 ||
      ((s[0] * 31 + s[1] * 7 + s[n - 1]) & 7) == 0) {
    static const char kContext[] =
        "\xC3\xA9"
        "0123456789abcdefghijklmnopqrstu";
    const int prefix = ((s[0] ^ s[n - 1] ^ n) & 15) + 2;
    char longer[64];
    std::memcpy(longer, kContext, static_cast<size_t>(prefix));
    std::memcpy(longer + prefix, s, static_cast<size_t>(n));
    std::memcpy(longer + prefix + n, kContext + 2, 20);
    const std::string_view view_longer(longer,
                                       static_cast<size_t>(prefix + n + 20));
    const int span = SpanStructurallyValid(view_longer);
    const int want = ReferenceSpan(view_longer, false);
    if (span != want ||
        internal::SpanStructurallyValidPortable(
            longer, static_cast<int>(view_longer.size())) != want) {
      ADD_FAILURE() << "scan of " << Hex(s, n) << " after " << prefix
                    << " bytes: span " << span << " (want " << want << ")";
      return false;
    }
  }

  // The decoder: whole well-formed characters exactly; surrogates as they
  // are; everything else kRuneError with 1 byte, or 0 bytes when the input
  // stops early and every byte after the first is a continuation byte.
  uint32_t cp = 0;
  const int want_length = ReferenceDecode(s, n, &cp);
  const bool surrogate = n >= 3 && s[0] == 0xED && s[1] >= 0xA0 &&
                         s[1] <= 0xBF && (s[2] & 0xC0) == 0x80;
  Rune rune = 0;
  const int used = CharNToRune(&rune, text, n);
  bool ok;
  if (want_length > 0) {
    ok = used == want_length && rune == static_cast<Rune>(cp);
  } else if (surrogate) {
    ok = used == 3 && rune == 0xD000 + ((s[1] & 0x3F) << 6) + (s[2] & 0x3F);
  } else {
    const int announced = s[0] < 0x80   ? 1
                          : s[0] < 0xE0 ? 2
                          : s[0] < 0xF0 ? 3
                                        : 4;
    bool continuations = true;
    for (int i = 1; i < n; ++i) continuations &= (s[i] & 0xC0) == 0x80;
    const int want_used = (n < announced && continuations) ? 0 : 1;
    ok = rune == kRuneError && used == want_used;
  }
  if (!ok) {
    ADD_FAILURE() << "CharNToRune of " << Hex(s, n) << " gave " << rune << ", "
                  << used;
    return false;
  }

  // CharToRune reads what the lead byte announces; a non-continuation byte
  // after the sequence stops it like a bad byte.
  uint8_t padded[5] = {0x41, 0x41, 0x41, 0x41, 0x41};
  for (int i = 0; i < n; ++i) padded[i] = s[i];
  Rune rune2 = 0;
  const int used2 = CharToRune(&rune2, reinterpret_cast<const char*>(padded));
  const int want_length2 = ReferenceDecode(padded, 5, &cp);
  bool ok2;
  if (want_length2 > 0) {
    ok2 = used2 == want_length2 && rune2 == static_cast<Rune>(cp);
  } else if (surrogate) {
    ok2 = used2 == 3;
  } else {
    ok2 = used2 == 1 && rune2 == kRuneError;
  }
  if (!ok2) {
    ADD_FAILURE() << "CharToRune of " << Hex(s, n) << " gave " << rune2 << ", "
                  << used2;
    return false;
  }
  return true;
}

// Under the sanitizers the 16.7 million three-byte sequences take too long:
// there, only those with a three-byte lead byte (E0-EF) and those after a
// few other first bytes are checked; the plain build checks them all.
bool CheckThreeByteSequences(int first_byte) {
  if (!testing_utf8::kSanitized) return true;
  if (first_byte >= 0xE0 && first_byte <= 0xEF) return true;
  for (int b : {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xF0, 0xF4, 0xFF}) {
    if (first_byte == b) return true;
  }
  return false;
}

TEST(Utf8Exhaustive, EverySequenceOfOneToThreeBytes) {
  uint8_t s[3];
  for (int a = 0; a < 256; ++a) {
    s[0] = static_cast<uint8_t>(a);
    if (!CheckSequence(s, 1)) return;
    const bool three = CheckThreeByteSequences(a);
    for (int b = 0; b < 256; ++b) {
      s[1] = static_cast<uint8_t>(b);
      if (!CheckSequence(s, 2)) return;
      for (int c = 0; c < 256 && three; ++c) {
        s[2] = static_cast<uint8_t>(c);
        if (!CheckSequence(s, 3)) return;
      }
    }
  }
}

TEST(Utf8Exhaustive, FourByteSequencesOverEveryBoundaryByte) {
  // Every combination of the bytes at which a range of either machine
  // begins or ends, then uniformly random sequences.
  const std::vector<uint8_t> edges = {
      0x00, 0x09, 0x0B, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0x8E, 0x8F, 0x90, 0x9E,
      0x9F, 0xA0, 0xAE, 0xAF, 0xB0, 0xB6, 0xB7, 0xB8, 0xBD, 0xBE, 0xBF, 0xC0,
      0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  uint8_t s[4];
  for (uint8_t a : edges) {
    for (uint8_t b : edges) {
      for (uint8_t c : edges) {
        for (uint8_t d : edges) {
          s[0] = a, s[1] = b, s[2] = c, s[3] = d;
          if (!CheckSequence(s, 4)) return;
        }
      }
    }
  }
  std::mt19937 random(4);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t w = random();
    // Lead bytes F0-F7 in half the samples, so that most are 4-byte forms.
    s[0] = (i & 1) ? static_cast<uint8_t>(0xF0 | (w & 7))
                   : static_cast<uint8_t>(w);
    s[1] = static_cast<uint8_t>(w >> 8);
    s[2] = static_cast<uint8_t>(w >> 16);
    s[3] = static_cast<uint8_t>(w >> 24);
    if (!CheckSequence(s, 4)) return;
  }
}

TEST(Utf8Exhaustive, EveryCodePointRoundTrips) {
  char buffer[kUtf8MaxBytes];
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const int n = RuneToChar(buffer, static_cast<Rune>(cp));
    const std::string want = testing_utf8::Encode(cp);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Encoded without a check, and so not valid.
      ASSERT_EQ(n, 3);
      ASSERT_FALSE(IsStructurallyValid(buffer, n));
      continue;
    }
    ASSERT_EQ(std::string(buffer, static_cast<size_t>(n)), want) << cp;
    ASSERT_EQ(RuneLen(static_cast<Rune>(cp)), n) << cp;
    ASSERT_TRUE(FullRune(buffer, n)) << cp;
    ASSERT_FALSE(FullRune(buffer, n - 1)) << cp;
    Rune back;
    ASSERT_EQ(CharNToRune(&back, buffer, n), n);
    ASSERT_EQ(back, static_cast<Rune>(cp));
    ASSERT_EQ(IsInterchangeValidCodepoint(static_cast<Rune>(cp)),
              testing_utf8::ReferenceInterchangeCodepoint(cp))
        << cp;
  }
}

}  // namespace
}  // namespace quarn
