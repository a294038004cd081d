// Robustness test of the URL routines on random and mutated input: every
// routine must accept any byte string without crashing or reading out of
// range (run it under ASan/UBSan), and a few properties that hold for any
// input are checked on the way.
//
// The normal build runs a fixed-seed, bounded randomized test. The same checks
// also form a libFuzzer entry point, built by hand with clang (one command):
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined
//       -D_GLIBCXX_ASSERTIONS -DQUARN_URL_LIBFUZZER -I.
//       client/base/url.cc client/base/url_fuzz_test.cc -o url_fuzzer
//   ./url_fuzzer -max_total_time=60
//
// The fuzzer input's first byte chooses where the rest splits into a base and
// a reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "client/base/url.h"

#ifndef QUARN_URL_LIBFUZZER
#include <random>
#include <vector>

#include "gtest/gtest.h"
#endif

namespace quarn {
namespace {

// The bytes of `s` with non-printable ones as \xNN, for failure messages.
std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The backslash itself is escaped too, so a literal "\x41" in the input cannot be mistaken for
    // an escaped byte in the message.
    if (byte < 0x20 || byte > 0x7E || c == '\\') {
      // Four bytes of "\xNN" plus the terminating NUL; snprintf truncates rather than overflows if
      // the format ever grows.
      char buffer[5];
      std::snprintf(buffer, sizeof(buffer), "\\x%02X", byte);
      out += buffer;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Returns false so that the property macro can hand its result straight back to the caller.
bool Report(const char* property, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "property failed: %s\n  a: \"%s\"\n  b: \"%s\"\n",
               property, Printable(a).c_str(), Printable(b).c_str());
  return false;
}

// Expands to a bare if that returns from the enclosing check function; it needs variables named
// `a` and `b` in scope, and the stringified condition names the failed property.
#define QUARN_URL_PROPERTY(condition) \
  if (!(condition)) return Report(#condition, a, b)

// An empty `part` always counts as found, since find("") returns 0.
bool IsSubstring(const std::string& part, const std::string& whole) {
  return whole.find(part) != std::string::npos;
}

// Parses `a` and checks its components and query parameters.
bool CheckParse(const std::string& a, const std::string& b) {
  Url url(a);
  QUARN_URL_PROPERTY(url.spec() == a);
  // The parser only ever takes substrings of the spec, so each component, empty ones included,
  // must occur in it.
  for (const std::string* part :
       {&url.scheme(), &url.net_loc(), &url.path(), &url.params(), &url.query(),
        &url.fragment()}) {
    QUARN_URL_PROPERTY(IsSubstring(*part, a));
  }
  // Components do not overlap and their separators are dropped, so their total length cannot
  // exceed the spec's.
  QUARN_URL_PROPERTY(url.scheme().size() + url.net_loc().size() +
                         url.path().size() + url.params().size() +
                         url.query().size() + url.fragment().size() <=
                     a.size());
  // The scheme is cut at the first ':' of what remains after the fragment is removed, so it cannot
  // hold one.
  QUARN_URL_PROPERTY(url.scheme().find(':') == std::string::npos);
  // The query is split off at the first '?' and the params at the first ';' of the rest, which
  // leaves the path with neither.
  QUARN_URL_PROPERTY(url.path().find_first_of("?;") == std::string::npos);
  QUARN_URL_PROPERTY(url.params().find('?') == std::string::npos);

  const std::string& query = url.query();
  const Url::Parameters& parameters = url.QueryParameters();
  size_t expected_pairs = 0;
  bool expected_valid = true;
  if (!query.empty()) {
    // One pair per '&', plus one when the query does not end in '&': "a=1&&b" gives 3 pairs, "a&"
    // gives 1.
    expected_pairs = static_cast<size_t>(
        std::count(query.begin(), query.end(), '&') + (query.back() != '&'));
    size_t start = 0;
    // Walks the pieces as ParseQuery does; a final empty piece after a trailing '&' has no '=' and
    // so cannot affect validity.
    while (start <= query.size()) {
      const size_t end = std::min(query.find('&', start), query.size());
      const std::string piece = query.substr(start, end - start);
      const size_t equals = piece.find('=');
      std::string ignored;
      // Only the text after '=' is decoded; a bad escape in a key or in a piece without '=' leaves
      // the object valid.
      if (equals != std::string::npos &&
          !UrlUnescape(piece.substr(equals + 1), &ignored)) {
        expected_valid = false;
      }
      start = end + 1;
    }
  }
  QUARN_URL_PROPERTY(parameters.size() == expected_pairs);
  QUARN_URL_PROPERTY(url.IsValid() == expected_valid);
  for (const auto& [key, value] : parameters) {
    // Keys are split at '&' and end at the first '=', so they can contain neither.
    QUARN_URL_PROPERTY(key.find_first_of("&=") == std::string::npos);
    std::string found;
    QUARN_URL_PROPERTY(url.GetQueryParameter(key, &found));
    // Duplicate keys are kept, and GetQueryParameter() returns the first match, so the expected
    // value comes from the first pair with that key; the search always succeeds because `key` came
    // from this list.
    const auto first = std::find_if(
        parameters.begin(), parameters.end(),
        [&key = key](const auto& pair) { return pair.first == key; });
    QUARN_URL_PROPERTY(found == first->second);
  }
  // A second request must return the same vector without parsing again, so neither its address nor
  // its size changes.
  QUARN_URL_PROPERTY(&url.QueryParameters() == &parameters);
  QUARN_URL_PROPERTY(url.QueryParameters().size() == expected_pairs);
  return true;
}

bool CheckEscape(const std::string& a, const std::string& b) {
  const std::string escaped = UrlEscape(a);
  const size_t escaped_bytes =
      static_cast<size_t>(std::count_if(a.begin(), a.end(), [](char c) {
        return IsReservedOrUnprintable(static_cast<unsigned char>(c));
      }));
  // Each escaped byte becomes three bytes, two more than before.
  QUARN_URL_PROPERTY(escaped.size() == a.size() + 2 * escaped_bytes);
  // Only the '%' that opens each escape may be a reserved or unprintable byte; the hex digits are
  // neither.
  QUARN_URL_PROPERTY(std::none_of(escaped.begin(), escaped.end(), [](char c) {
    return c != '%' && IsReservedOrUnprintable(static_cast<unsigned char>(c));
  }));
  std::string decoded;
  QUARN_URL_PROPERTY(UrlUnescape(escaped, &decoded));
  QUARN_URL_PROPERTY(decoded == a);

  // UrlEscapeUnprintable() leaves '%' as it is, so the round trip only holds for text without one.
  if (a.find('%') == std::string::npos) {
    QUARN_URL_PROPERTY(UrlUnescape(UrlEscapeUnprintable(a), &decoded));
    QUARN_URL_PROPERTY(decoded == a);
  }

  // Arbitrary text: each escape shrinks by two bytes, nothing grows.
  const bool ok = UrlUnescape(a, &decoded);
  QUARN_URL_PROPERTY(decoded.size() <= a.size());
  if (ok) {
    // When decoding succeeds, every '%' opened a three-byte escape that became one byte, so the
    // size drops by two per '%'.
    const size_t percents =
        static_cast<size_t>(std::count(a.begin(), a.end(), '%'));
    QUARN_URL_PROPERTY(decoded.size() == a.size() - 2 * percents);
  }
  return true;
}

bool CheckJoinAndResolve(const std::string& a, const std::string& b) {
  // An exact-size heap copy, so that a read past the view's end is caught.
  std::unique_ptr<char[]> exact(new char[a.size()]);
  std::copy(a.begin(), a.end(), exact.get());
  const std::string joined =
      JoinUrlPath(std::string_view(exact.get(), a.size()), b);
  // Mirrors JoinUrlPath's cases, e.g. "a/"+"/b" gives "a/b", and "a"+"b" gives "a/b".
  if (a.empty() || b.empty()) {
    QUARN_URL_PROPERTY(joined == a + b);
  } else if (a.back() == '/' && b.front() == '/') {
    QUARN_URL_PROPERTY(joined == a + b.substr(1));
  } else if (a.back() == '/' || b.front() == '/') {
    QUARN_URL_PROPERTY(joined == a + b);
  } else {
    QUARN_URL_PROPERTY(joined == a + "/" + b);
  }

  // Each input is resolved both as the base and as the reference.
  for (const auto& [base, reference] : {std::pair(&a, &b), std::pair(&b, &a)}) {
    const std::string resolved = ResolveUrl(*base, *reference);
    if (base->empty()) {
      QUARN_URL_PROPERTY(resolved == *reference);
    } else if (reference->empty()) {
      QUARN_URL_PROPERTY(resolved == *base);
    } else if (reference->find(':') != std::string::npos) {
      QUARN_URL_PROPERTY(resolved == *reference);
    } else if (!resolved.empty()) {
      const Url base_url(*base);
      QUARN_URL_PROPERTY(resolved.compare(0, base_url.scheme().size(),
                                          base_url.scheme()) == 0);
    }
  }
  return true;
}

bool CheckPair(const std::string& a, const std::string& b) {
  // Both orderings are parsed; the && stops at the first failing check, so only one report is
  // printed.
  return CheckParse(a, b) && CheckParse(b, a) && CheckEscape(a, b) &&
         CheckJoinAndResolve(a, b);
}

#undef QUARN_URL_PROPERTY

}  // namespace
}  // namespace quarn

#ifdef QUARN_URL_LIBFUZZER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no split byte to read.
  if (size == 0) return 0;
  // The split is clamped to the bytes that remain: with data[0] = 200 and size 10, the base takes
  // all 9 remaining bytes and the reference is empty.
  const size_t split = std::min<size_t>(data[0], size - 1);
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::string base(text, split);
  const std::string reference(text + split, size - 1 - split);
  // Aborting makes libFuzzer record the input that broke a property.
  if (!quarn::CheckPair(base, reference)) std::abort();
  return 0;
}

#else  // !QUARN_URL_LIBFUZZER

namespace quarn {
namespace {

// Pieces that exercise the separators, dot segments and escapes; single
// random bytes are mixed in as well.
const char* const kTokens[] = {"/",    "//",   ".",   "..",  "./", "../", "/./",
                               "/../", ":",    ";",   "?",   "#",  "&",   "=",
                               "%",    "%2",   "%4a", "%zz", "a",  "bc",  "80",
                               "s:",   "//n",  " ",   "+",   "@",  "[",   "]",
                               "~",    "\x7F", "\xFF"};

const char* const kSeeds[] = {
    "s://n/a/b;p?x#y",
    "s://n:80",
    "//n:80/x",
    "s://n?q/x",
    "s://n/a;b;c?d?e#f#g",
    "///x",
    "a/b#",
    "a:b:c",
    "s://n/b/c/d;p?q",
    "../../../g",
    "g;x=1/../y",
    "a=1&&b",
    "k=%zz&j=2",
    "a/b/../../../",
    "//g/../x",
    ".//g",
    "a//..",
    "s://n/b#f",
    "?a%20b=c%20d&k=a+b",
};

class Generator {
 public:
  // A fixed seed gives the same inputs on every run, so a failing iteration can be reproduced.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Guards against n == 0, for which `% n` would be undefined.
  size_t Below(size_t n) { return n == 0 ? 0 : rng_() % n; }

  std::string RandomToken() {
    // One token in four is a single random byte, which may be NUL or above 0x7E.
    if (Below(4) == 0) return std::string(1, static_cast<char>(Below(256)));
    return kTokens[Below(std::size(kTokens))];
  }

  std::string RandomText() {
    std::string text;
    for (size_t n = Below(24); n > 0; --n) text += RandomToken();
    return text;
  }

  std::string Mutate(std::string text) {
    for (size_t n = 1 + Below(4); n > 0; --n) {
      // `pos` may equal the size, so inserts can append and an erase there removes nothing.
      const size_t pos = Below(text.size() + 1);
      switch (Below(5)) {
        case 0:
          text.insert(pos, RandomToken());
          break;
        case 1:
          text.erase(pos, Below(4));
          break;
        case 2:
          // Skipped when `pos` is one past the end, where there is no byte to replace.
          if (pos < text.size()) text[pos] = static_cast<char>(Below(256));
          break;
        case 3:
          text.resize(pos);
          break;
        default:
          // Duplicates up to five bytes taken from a random position; substr clamps the length,
          // and its start never exceeds the size, so it never throws.
          text.insert(pos, text.substr(Below(text.size() + 1), Below(6)));
          break;
      }
    }
    return text;
  }

  std::string Next() {
    // Half the inputs are fresh token strings, half are mutated seeds.
    if (Below(2) == 0) return RandomText();
    return Mutate(kSeeds[Below(std::size(kSeeds))]);
  }

 private:
  std::mt19937 rng_;
};

TEST(UrlRandomizedTest, AnyInputIsHandledAndKeepsItsProperties) {
  Generator generator(20240531);
  for (int i = 0; i < 5000; ++i) {
    const std::string a = generator.Next();
    const std::string b = generator.Next();
    ASSERT_TRUE(CheckPair(a, b)) << "iteration " << i;
  }
}

TEST(UrlRandomizedTest, EveryPairOfTokensIsHandled) {
  // Short inputs hit the boundary checks (ends after '%', "/..", "//").
  std::vector<std::string> texts = {""};
  for (const char* token : kTokens) {
    for (const char* other : kTokens) {
      texts.push_back(std::string(token) + other);
    }
  }
  for (const std::string& a : texts) {
    // Each text serves as the base against "g", and as the reference against a base with a
    // net_loc, a path, params and a query.
    ASSERT_TRUE(CheckPair(a, "g")) << Printable(a);
    ASSERT_TRUE(CheckPair("s://n/b/c/d;p?q", a)) << Printable(a);
  }
}

}  // namespace
}  // namespace quarn

#endif  // QUARN_URL_LIBFUZZER
