// Randomized tests of the parsers of outside text (number parsers,
// ParseDoubleRange, CUnescape) over arbitrary bytes. Inputs sit in heap
// buffers of their exact length without a terminating NUL, so that a read past
// the given length shows under AddressSanitizer; the sanitizer suite runs this
// binary too. Besides not crashing, each parser is checked against a simple
// reference where one exists. Fixed seeds; bounded to well under a second
// without sanitizers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "gtest/gtest.h"
#include "strings/double_range.h"
#include "strings/escaping.h"
#include "strings/numbers.h"

namespace quarn {
namespace {

// Random text, biased towards the bytes each parser cares about.
class TextSource {
 public:
  TextSource(uint32_t seed, std::string alphabet)
      : rng_(seed), alphabet_(std::move(alphabet)) {}

  std::string Next(size_t max_len) {
    std::string s(rng_() % (max_len + 1), '\0');
    for (char& c : s) {
      c = rng_() % 8 == 0 ? static_cast<char>(rng_())
                          : alphabet_[rng_() % alphabet_.size()];
    }
    return s;
  }
  uint32_t Uniform(uint32_t n) { return rng_() % n; }

 private:
  std::mt19937 rng_;
  std::string alphabet_;
};

// A copy of `s` in a heap block of exactly its size.
std::unique_ptr<char[]> ExactCopy(const std::string& s) {
  std::unique_ptr<char[]> p(new char[std::max<size_t>(s.size(), 1)]);
  if (!s.empty()) std::memcpy(p.get(), s.data(), s.size());
  return p;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What strtol and its siblings read in base 10: white space, a sign, digits.
struct Decimal {
  bool any = false;
  bool negative = false;
  bool overflow = false;  // The magnitude exceeds 64 bits.
  uint64_t magnitude = 0;
};

Decimal ReadDecimal(const std::string& s) {
  Decimal d;
  size_t i = 0;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    d.any = true;
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (d.magnitude > (UINT64_MAX - digit) / 10) d.overflow = true;
    if (!d.overflow) d.magnitude = d.magnitude * 10 + digit;
  }
  return d;
}

template <typename T>
T SignedReference(const Decimal& d, T def) {
  if (!d.any) return def;
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (d.negative) {
    if (d.overflow || d.magnitude > max + 1)
      return std::numeric_limits<T>::min();
    return static_cast<T>(0 - d.magnitude);  // Two's complement narrowing.
  }
  if (d.overflow || d.magnitude > max) return std::numeric_limits<T>::max();
  return static_cast<T>(d.magnitude);
}

template <typename T>
T UnsignedReference(const Decimal& d, T def) {
  if (!d.any) return def;
  const T max = std::numeric_limits<T>::max();
  if (d.overflow || d.magnitude > max) return max;
  return d.negative ? static_cast<T>(0 - static_cast<T>(d.magnitude))
                    : static_cast<T>(d.magnitude);
}

TEST(ParsersFuzz, DecimalParsersMatchAReference) {
  TextSource source(1, " \t\n+-0123456789999999999abcxX");
  for (int i = 0; i < 20000; ++i) {
    const std::string s = source.Next(60);  // Across the 48-byte stack copy.
    const auto text = ExactCopy(s);
    const Decimal d = ReadDecimal(s);
    SCOPED_TRACE(absl::CEscape(s));
    ASSERT_EQ(ParseDecInt32OrDefault(text.get(), s.size(), -7),
              SignedReference<int32_t>(d, -7));
    ASSERT_EQ(ParseDecInt64OrDefault(text.get(), s.size(), -7),
              SignedReference<int64_t>(d, -7));
    ASSERT_EQ(ParseDecUint32OrDefault(text.get(), s.size(), 7),
              UnsignedReference<uint32_t>(d, 7));
    ASSERT_EQ(ParseDecUint64OrDefault(text.get(), s.size(), 7),
              UnsignedReference<uint64_t>(d, 7));
    // The prefixed forms have no reference here; they must just stay in bounds.
    ParseInt32OrDefault(text.get(), s.size(), 0);
    ParseUint32OrDefault(text.get(), s.size(), 0);
    ParseInt64OrDefault(text.get(), s.size(), 0);
    ParseUint64OrDefault(text.get(), s.size(), 0);
    ParseHexInt64OrDefault(text.get(), s.size(), 0);
  }
}

TEST(ParsersFuzz, SafeStrToUint32BaseMatchesAReferenceInBaseTen) {
  TextSource source(2, " \t+-0123456789429496729a");
  for (int i = 0; i < 20000; ++i) {
    const std::string s = source.Next(16);
    const auto text = ExactCopy(s);
    uint32_t out = 0;
    const bool ok = SafeStrToUint32Base(text.get(), s.size(), &out, 10);
    // Reference: trimmed, an optional '+', then only digits that fit.
    size_t b = 0, e = s.size();
    while (b < e && IsCSpace(s[b])) ++b;
    while (e > b && IsCSpace(s[e - 1])) --e;
    const bool negative = b < e && s[b] == '-';
    if (b < e && (s[b] == '+' || s[b] == '-')) ++b;
    bool expect_ok = b < e && !negative;
    uint64_t value = 0;
    for (size_t k = b; expect_ok && k < e; ++k) {
      if (s[k] < '0' || s[k] > '9')
        expect_ok = false;
      else
        value = std::min<uint64_t>(
            value * 10 + static_cast<uint64_t>(s[k] - '0'), uint64_t{1} << 33);
    }
    if (expect_ok && value > 0xFFFFFFFFu) expect_ok = false;
    SCOPED_TRACE(absl::CEscape(s));
    ASSERT_EQ(ok, expect_ok);
    if (ok) {
      ASSERT_EQ(out, value);
    }
    for (int base : {0, 2, 8, 16, 36, 37})
      SafeStrToUint32Base(text.get(), s.size(), &out, base);
  }
}

TEST(ParsersFuzz, DoubleParsersAndHexText) {
  TextSource source(3, " +-.0123456789eE");
  for (int i = 0; i < 20000; ++i) {
    const std::string s = source.Next(30);
    const double parsed = ParseDoubleOrDefault(s.c_str(), -1234.5);
    // std::from_chars reads the same decimal forms (no sign '+', no hex).
    size_t b = 0;
    while (b < s.size() && IsCSpace(s[b])) ++b;
    double reference = 0;
    const auto r =
        std::from_chars(s.data() + b, s.data() + s.size(), reference);
    if (r.ec == std::errc() && std::isnormal(reference)) {
      ASSERT_EQ(parsed, reference) << absl::CEscape(s);
    }
    ParseBoolOrDefault(s, false);
    const auto text = ExactCopy(s);
    absl::uint128 v;
    HexToUint128(text.get(), s.size(), &v);
    double bits;
    HexStringToDoubleBits(s, &bits);
    AllHexDigits(s);
    const std::string t = source.Next(30);
    const int ab = NaturalCompare(s.data(), s.size(), t.data(), t.size(), true);
    ASSERT_EQ(NaturalCompare(t.data(), t.size(), s.data(), s.size(), true),
              -ab);
  }
}

TEST(ParsersFuzz, ParseDoubleRangeStaysInsideItsText) {
  TextSource source(4, "-+.0123456789$?<>=,; xe");
  for (int i = 0; i < 20000; ++i) {
    const std::string s = source.Next(20);
    const auto text = ExactCopy(s);
    DoubleRangeOptions options;
    options.separators =
        source.Uniform(2) ? "-" : (source.Uniform(2) ? "." : "-.");
    options.separator_required = source.Uniform(4) == 0;
    options.terminators = source.Uniform(2) ? "," : "";
    options.end_of_text_ok = source.Uniform(2);
    options.question_mark_unbounded = source.Uniform(2);
    options.required_bounds = source.Uniform(3);
    options.keep_unbounded = source.Uniform(2);
    options.currency_allowed = source.Uniform(2);
    options.comparators_allowed = source.Uniform(2);
    const char* end = nullptr;
    double from = 1, to = 2;
    bool currency = false;
    const bool ok =
        ParseDoubleRange(text.get(), static_cast<int>(s.size()), &end, &from,
                         &to, source.Uniform(2) ? &currency : nullptr, options);
    SCOPED_TRACE(absl::CEscape(s));
    ASSERT_GE(end, text.get());
    ASSERT_LE(end, text.get() + s.size());
    if (ok && end < text.get() + s.size() && *end != '\0') {
      ASSERT_NE(options.terminators.find(*end), std::string::npos);
    }
  }
}

TEST(ParsersFuzz, CUnescapeOverArbitraryBytes) {
  TextSource source(5, "\\\\\\\\xXuU01234567abcdefABCDEF89nq'\"?");
  for (int i = 0; i < 20000; ++i) {
    std::string s = source.Next(40);
    SCOPED_TRACE(absl::CEscape(s));
    std::string ours;
    std::vector<std::string> errors;
    CUnescape(s, &ours, &errors);
    ASSERT_LE(ours.size(), s.size());
    // In place through the NUL-terminated form, on the text up to its first
    // NUL.
    const std::string head = s.substr(0, s.find('\0'));
    std::vector<char> buffer(head.begin(), head.end());
    buffer.push_back('\0');
    std::vector<std::string> in_place_errors;
    const size_t n =
        CUnescapeInternal(buffer.data(), buffer.data(), &in_place_errors);
    std::string separate;
    std::vector<std::string> separate_errors;
    CUnescape(head, &separate, &separate_errors);
    ASSERT_EQ(std::string(buffer.data(), n), separate);
    ASSERT_EQ(in_place_errors, separate_errors);
    // Where Abseil accepts the text (and no hex run is long enough to wrap
    // its value), the bytes agree and nothing is reported.
    std::string theirs;
    size_t run = 0, longest = 0;
    for (char c : s) {
      run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest <= 8 && absl::CUnescape(s, &theirs)) {
      ASSERT_EQ(ours, theirs);
      ASSERT_TRUE(errors.empty());
    }
  }
}

}  // namespace
}  // namespace quarn
