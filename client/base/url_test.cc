/*
 * Tests the URL helpers through their public functions: escaping with a fixed or caller-given byte
 * predicate, unescaping into a caller's string, splitting a spec into components, decoding its
 * query into key/value pairs, joining path pieces and resolving a reference against a base. Table
 * tests loop over local case arrays, while the parsing, query and resolving tests are
 * parameterised suites whose PrintTo overloads show each case through Escaped. No test depends on
 * another or on shared state.
 */
#include "client/base/url.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace quarn {
namespace {

// The 18 reserved characters of RFC 3986 plus '%'.
constexpr char kReservedAndPercent[] = "!#$&'()*+,/:;=?@[]%";
// Characters that RFC 3986 allows nowhere but the escaper lets through.
constexpr char kPassedUnsafe[] = "\"<>\\^`{|}";

// Bytes 0 to 255 in increasing order, NUL included, so the result's size is 256.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Bytes outside printable ASCII as \xNN, so that a case prints (and is named
// by the test runner) the same way on every run.
std::string Escaped(const std::string& text) {
  // Indexed by each nibble: byte 0xC3 gives kHex[12] = 'C' and kHex[3] = '3', printed as \xC3.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Space (0x20) is printable here, although IsUnprintable counts it as unprintable.
    if (byte < 0x20 || byte > 0x7E) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct EscapeCase {
  std::string input;
  std::string expected;
};

TEST(UrlEscapeTest, EscapesReservedPercentAndUnprintableBytes) {
  // Escapes use uppercase hex, and '-', '_', '.', '~' and alphanumerics pass unchanged; the
  // five-byte case is built with an explicit length because its literal holds a NUL.
  const EscapeCase kCases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"!", "%21"},
      {"%", "%25"},
      {"&", "%26"},
      {"+", "%2B"},
      {"/", "%2F"},
      {":", "%3A"},
      {"=", "%3D"},
      {"?", "%3F"},
      {"@", "%40"},
      {"[", "%5B"},
      {"]", "%5D"},
      {"#$'()*,;", "%23%24%27%28%29%2A%2C%3B"},
      {"A-Z_a.z~0", "A-Z_a.z~0"},
      {kPassedUnsafe, kPassedUnsafe},
      {std::string("\x00\x01\x7F\x80\xFF", 5), "%00%01%7F%80%FF"},
      {"tok/en+x==", "tok%2Fen%2Bx%3D%3D"},
  };
  for (const EscapeCase& c : kCases) {
    EXPECT_EQ(UrlEscape(c.input), c.expected) << "input: " << c.input;
  }
}

// Checks both predicates against all 256 byte values, so a byte added to or missing from either
// set fails by its number.
TEST(UrlEscapeTest, PredicatesMatchTheirByteSetsExactly) {
  const std::string reserved = kReservedAndPercent;
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    // Unprintable covers everything up to and including space, plus DEL and every byte with the
    // high bit set.
    const bool unprintable = b <= 0x20 || b >= 0x7F;
    // `reserved` is built from a C string, so it holds no NUL and byte 0 counts only as
    // unprintable.
    const bool reserved_or_percent =
        reserved.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(IsReservedOrUnprintable(byte), unprintable || reserved_or_percent)
        << "byte " << b;
    EXPECT_EQ(IsUnprintable(byte), unprintable) << "byte " << b;
  }
}

TEST(UrlEscapeTest, EscapeOfEveryByteDecodesBackAndLeavesInputAlone) {
  const std::string bytes = AllBytes();
  // Kept to show that UrlEscape leaves its argument unchanged.
  const std::string copy = bytes;
  const std::string escaped = UrlEscape(bytes);
  EXPECT_EQ(bytes, copy);
  // '%' is itself reserved, so it is allowed explicitly as the start of an escape.
  for (char c : escaped) {
    // Only unreserved and the passed-through characters, or an escape.
    EXPECT_TRUE(c == '%' || !IsReservedOrUnprintable(c)) << int{c};
  }
  std::string decoded;
  // ASSERT so that a failed decode does not go on to compare a partial result.
  ASSERT_TRUE(UrlUnescape(escaped, &decoded));
  EXPECT_EQ(decoded, bytes);
}

// This variant escapes only bytes up to 0x20 and from 0x7F, so reserved characters and '%' come
// back as given.
TEST(UrlEscapeTest, UnprintableVariantKeepsReservedAndPercent) {
  EXPECT_EQ(UrlEscapeUnprintable(kReservedAndPercent), kReservedAndPercent);
  EXPECT_EQ(UrlEscapeUnprintable("a b"), "a%20b");
  EXPECT_EQ(UrlEscapeUnprintable(std::string("\x00~\x7F", 3)), "%00~%7F");
}

// Only bytes for which the predicate returns true are escaped: each 'a' (0x61) becomes %61, and
// '/' stays.
TEST(UrlEscapeTest, EscapeIfUsesTheGivenPredicate) {
  auto only_a = [](unsigned char byte) { return byte == 'a'; };
  EXPECT_EQ(UrlEscapeIf("banana/", only_a), "b%61n%61n%61/");
}

struct UnescapeCase {
  std::string input;
  std::string expected;
  bool ok;
};

// Hex digits decode in either case, '+' is not turned into a space, and "%2525" is decoded once.
// On a bad or cut-off escape the call returns false with the output holding what was decoded
// before it: "a%20%g0b" yields "a ".
TEST(UrlUnescapeTest, DecodesWellFormedEscapesAndStopsAtBadOnes) {
  const UnescapeCase kCases[] = {
      {"", "", true},
      {"%41%4a%6A", "AJj", true},
      {"x%20y+z", "x y+z", true},
      {"%ff%00x", std::string("\xFF\x00x", 3), true},
      {"%2525", "%25", true},
      {"a%2", "a", false},
      {"a%", "a", false},
      {"%", "", false},
      {"ab%zzcd", "ab", false},
      {"ab%4zcd", "ab", false},
      {"a%20%g0b", "a ", false},
  };
  for (const UnescapeCase& c : kCases) {
    // Starting from "stale" shows that the output is replaced rather than appended to, for empty
    // input and failures too.
    std::string out = "stale";
    EXPECT_EQ(UrlUnescape(c.input, &out), c.ok) << "input: " << c.input;
    EXPECT_EQ(out, c.expected) << "input: " << c.input;
  }
}

// The output may alias the input; on failure it is left holding the decoded prefix, here "x".
TEST(UrlUnescapeTest, OutputMayBeTheInput) {
  std::string text = "a%20b";
  EXPECT_TRUE(UrlUnescape(text, &text));
  EXPECT_EQ(text, "a b");

  text = "x%2";
  EXPECT_FALSE(UrlUnescape(text, &text));
  EXPECT_EQ(text, "x");
}

struct ParseCase {
  std::string spec;
  std::string scheme;
  std::string net_loc;
  std::string path;
  std::string params;
  std::string query;
  std::string fragment;
};

// googletest finds this overload by argument-dependent lookup and prints a case as its escaped
// spec.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "'" << Escaped(c.spec) << "'";
}

class UrlParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, SplitsComponents) {
  const ParseCase& c = GetParam();
  SCOPED_TRACE("spec: " + c.spec);
  const Url url(c.spec);
  // The spec is kept exactly as given.
  EXPECT_EQ(url.spec(), c.spec);
  EXPECT_EQ(url.scheme(), c.scheme);
  EXPECT_EQ(url.net_loc(), c.net_loc);
  EXPECT_EQ(url.path(), c.path);
  EXPECT_EQ(url.params(), c.params);
  EXPECT_EQ(url.query(), c.query);
  EXPECT_EQ(url.fragment(), c.fragment);
}

INSTANTIATE_TEST_SUITE_P(
    Components, UrlParseTest,
    testing::Values(
        ParseCase{"s://n/a/b;p?x#y", "s", "n", "/a/b", "p", "x", "y"},
        ParseCase{"s://n:80", "s", "n:80", "", "", "", ""},
        // The scheme is whatever precedes the first ':'.
        ParseCase{"//n:80/x", "//n", "", "80/x", "", "", ""},
        // '/' is looked for first, so an earlier '?' stays in the net_loc.
        ParseCase{"s://n?q/x", "s", "n?q", "/x", "", "", ""},
        ParseCase{"s://n;p/x?q", "s", "n;p", "/x", "", "q", ""},
        ParseCase{"s://n;p?q", "s", "n", "", "p", "q", ""},
        ParseCase{"s://n?q", "s", "n", "", "", "q", ""},
        ParseCase{"s://n/a;b;c?d?e#f#g", "s", "n", "/a", "b;c", "d?e", "f#g"},
        // The net_loc search starts at index 3.
        ParseCase{"///x", "", "/x", "", "", "", ""},
        // A '#' that is the last byte separates nothing.
        ParseCase{"a/b#", "", "", "a/b#", "", "", ""},
        ParseCase{"//ab#", "", "ab", "#", "", "", ""},
        ParseCase{"a:b:c", "a", "", "b:c", "", "", ""},
        ParseCase{"", "", "", "", "", "", ""},
        ParseCase{"//", "", "", "", "", "", ""},
        ParseCase{"//a", "", "a", "", "", "", ""},
        ParseCase{"#", "", "", "#", "", "", ""},
        ParseCase{"s:?#f", "s", "", "", "", "", "f"},
        ParseCase{std::string("a\0:\xFF;\x80", 6), std::string("a\0", 2), "",
                  "\xFF", "\x80", "", ""}));

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct QueryCase {
  std::string query;
  Pairs expected;
  bool valid;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << "'" << Escaped(c.query) << "'";
}

class UrlQueryTest : public testing::TestWithParam<QueryCase> {};

TEST_P(UrlQueryTest, SplitsPairsAndDecodesValuesOnly) {
  const QueryCase& c = GetParam();
  Url url("s://n/p?" + c.query);
  EXPECT_EQ(url.QueryParameters(), c.expected) << "query: " << c.query;
  EXPECT_EQ(url.IsValid(), c.valid) << "query: " << c.query;
  // A second request returns the same list, not a second copy.
  EXPECT_EQ(url.QueryParameters(), c.expected);
}

// Pairs split at '&' and at the first '='. Empty pieces give ("", ""), except that a piece after
// the final '&' is dropped, so "&" gives one pair. Keys stay escaped while values are decoded
// without '+' becoming a space, duplicates keep their order, and a bad value escape keeps its
// decoded prefix, marks the URL invalid and does not stop the later pairs.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UrlQueryTest,
    testing::Values(QueryCase{"", {}, true},
                    QueryCase{"a=1&b=2", {{"a", "1"}, {"b", "2"}}, true},
                    QueryCase{
                        "a=1&&b", {{"a", "1"}, {"", ""}, {"b", ""}}, true},
                    QueryCase{"&a", {{"", ""}, {"a", ""}}, true},
                    QueryCase{"a&", {{"a", ""}}, true},
                    QueryCase{"&", {{"", ""}}, true},
                    QueryCase{"a%20b=c%20d", {{"a%20b", "c d"}}, true},
                    QueryCase{"k=a+b", {{"k", "a+b"}}, true},
                    QueryCase{"a=b=c", {{"a", "b=c"}}, true},
                    QueryCase{"=v", {{"", "v"}}, true},
                    QueryCase{"a=1&a=2", {{"a", "1"}, {"a", "2"}}, true},
                    QueryCase{"k=%zz&j=2", {{"k", ""}, {"j", "2"}}, false},
                    QueryCase{"k=ab%4", {{"k", "ab"}}, false},
                    // Escapes outside values are not checked.
                    QueryCase{"%zz", {{"%zz", ""}}, true}));

// Keys match case-sensitively and the first match wins, and a miss clears `value`.
TEST(UrlTest, GetQueryParameterFindsTheFirstMatchingKey) {
  Url url("s://n/p?a=1&a=2&k=%zz&j=2");
  std::string value;
  EXPECT_TRUE(url.GetQueryParameter("a", &value));
  EXPECT_EQ(value, "1");
  EXPECT_TRUE(url.GetQueryParameter("j", &value));
  EXPECT_EQ(value, "2");
  // A failed decode still yields the key, with what was decoded.
  EXPECT_TRUE(url.GetQueryParameter("k", &value));
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_FALSE(url.GetQueryParameter("A", &value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(url.IsValid());
}

// A bad escape stays invalid on repeated calls, and text after '#' is not parsed as a query, so
// such a URL stays valid.
TEST(UrlTest, IsValidParsesTheQueryOnFirstUse) {
  Url bad("s://n/p?k=%zz");
  EXPECT_FALSE(bad.IsValid());
  EXPECT_FALSE(bad.IsValid());
  EXPECT_EQ(bad.QueryParameters(), (Pairs{{"k", ""}}));

  Url no_query("s://n/p#k=%zz");
  EXPECT_TRUE(no_query.IsValid());
  std::string value = "stale";
  EXPECT_FALSE(no_query.GetQueryParameter("k", &value));
  EXPECT_EQ(value, "");
}

struct JoinCase {
  std::string first;
  std::string second;
  std::string expected;
};

// One slash joins the pieces: a missing one is added, a doubled pair across the boundary loses one
// ("a//" + "//b" gives "a///b"), and an empty piece returns the other unchanged.
TEST(JoinUrlPathTest, PutsOneSlashBetweenPieces) {
  const JoinCase kCases[] = {
      {"a", "b", "a/b"},  {"a/", "/b", "a/b"},
      {"a", "/b", "a/b"}, {"a/", "b", "a/b"},
      {"", "x", "x"},     {"x", "", "x"},
      {"", "", ""},       {"a//", "//b", "a///b"},
      {"/", "/", "/"},    {"s://n", "p", "s://n/p"},
  };
  for (const JoinCase& c : kCases) {
    EXPECT_EQ(JoinUrlPath(c.first, c.second), c.expected)
        << c.first << " + " << c.second;
  }
}

// If JoinUrlPath read past the two viewed bytes it would find the '/' and add none, giving "abx".
TEST(JoinUrlPathTest, ReadsOnlyTheViewedBytes) {
  const std::string backing = "ab/cd";
  // The view ends before the '/' that follows it in memory.
  EXPECT_EQ(JoinUrlPath(std::string_view(backing.data(), 2), "x"), "ab/x");
}

struct ResolveCase {
  std::string base;
  std::string reference;
  std::string expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
  *os << "'" << Escaped(c.base) << "' + '" << Escaped(c.reference) << "'";
}

class ResolveUrlTest : public testing::TestWithParam<ResolveCase> {};

// An empty expected string marks a reference that cannot be resolved, such as ".." climbing above
// the root.
TEST_P(ResolveUrlTest, Resolves) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected)
      << "base: " << c.base << " reference: " << c.reference;
}

// Every reference in the first suite resolves against this base, with path "/b/c/d", params "p"
// and query "q".
constexpr char kBase[] = "s://n/b/c/d;p?q";

// Dot segments are removed only in a relative reference's path, so "/./g" and anything after the
// reference's ';' or '?' stay as written. "g?" drops the empty query, "g#" keeps its trailing '#',
// and "//" returns the base unchanged.
INSTANTIATE_TEST_SUITE_P(
    AgainstOneBase, ResolveUrlTest,
    testing::Values(ResolveCase{kBase, "g:h", "g:h"},
                    ResolveCase{kBase, "g", "s://n/b/c/g"},
                    ResolveCase{kBase, "./g", "s://n/b/c/g"},
                    ResolveCase{kBase, "g/", "s://n/b/c/g/"},
                    ResolveCase{kBase, "/g", "s://n/g"},
                    ResolveCase{kBase, "//g", "s://g"},
                    ResolveCase{kBase, "?y", "s://n/b/c/d;p?y"},
                    ResolveCase{kBase, "g?y", "s://n/b/c/g?y"},
                    ResolveCase{kBase, "#s", "s://n/b/c/d;p?q#s"},
                    ResolveCase{kBase, ";x", "s://n/b/c/d;x"},
                    ResolveCase{kBase, "g;x?y#s", "s://n/b/c/g;x?y#s"},
                    ResolveCase{kBase, "", "s://n/b/c/d;p?q"},
                    ResolveCase{kBase, ".", "s://n/b/c/"},
                    ResolveCase{kBase, "..", "s://n/b/"},
                    ResolveCase{kBase, "../..", "s://n/"},
                    ResolveCase{kBase, "../../g", "s://n/g"},
                    ResolveCase{kBase, "../../../g", ""},
                    ResolveCase{kBase, "/./g", "s://n/./g"},
                    ResolveCase{kBase, "g;x=1/../y", "s://n/b/c/g;x=1/../y"},
                    ResolveCase{kBase, "g?y/../x", "s://n/b/c/g?y/../x"},
                    ResolveCase{kBase, "g/../h", "s://n/b/c/h"},
                    ResolveCase{kBase, "g?", "s://n/b/c/g"},
                    ResolveCase{kBase, "g#", "s://n/b/c/g#"},
                    ResolveCase{kBase, "././././g", "s://n/b/c/g"},
                    ResolveCase{kBase, "g/./.", "s://n/b/c/g/"},
                    ResolveCase{kBase, "?y#s", "s://n/b/c/d;p?y#s"},
                    ResolveCase{kBase, "//", "s://n/b/c/d;p?q"}));

// Empty segments survive merging (".//g" gives "b//g"), and a ".." may remove one ("a//.." gives
// "a/"). A base without "//" and a net_loc keeps "./g" and "../g" as written.
INSTANTIATE_TEST_SUITE_P(
    OtherBases, ResolveUrlTest,
    testing::Values(ResolveCase{"s://n/b#f", "", "s://n/b#f"},
                    ResolveCase{"s://n/b#f", "#g", "s://n/b#g"},
                    ResolveCase{"s://n/", "../g", ""},
                    ResolveCase{"s://n/", "..", "s://n/"},
                    ResolveCase{"s://n/x", "a/b/../../..", "s://n/"},
                    ResolveCase{"s://n/x", "a/b/../../../", ""},
                    ResolveCase{"s://n/b/c", "//g/../x", "s://g/../x"},
                    ResolveCase{"s://n/b/c", ".//g", "s://n/b//g"},
                    ResolveCase{"s://n/", "a//..", "s://n/a/"},
                    ResolveCase{"a", "./g", "./g"},
                    ResolveCase{"a", "../g", "../g"}, ResolveCase{"", "g", "g"},
                    ResolveCase{"", "", ""}, ResolveCase{"s:", "g", "s:g"}));

// A base with a net_loc and no '/' in its path: the merged path is written
// with its own leading '/' so that it cannot run into the host name.
INSTANTIATE_TEST_SUITE_P(
    HostOnlyBase, ResolveUrlTest,
    testing::Values(ResolveCase{"s://n", "g", "s://n/g"},
                    ResolveCase{"s://n", ".", "s://n/"},
                    ResolveCase{"s://n", "..", "s://n/"},
                    ResolveCase{"s://n", "g/../h", "s://n/h"},
                    ResolveCase{"s://n", "../g", ""},
                    ResolveCase{"s://n?q", "g", "s://n/g"},
                    ResolveCase{"s://n#", "g", "s://n/g"},
                    ResolveCase{"s://n", "?y", "s://n?y"}));

// Merged paths without a leading '/': a "/../" with no segment before it
// fails instead of reading before the start of the path.
INSTANTIATE_TEST_SUITE_P(RelativeBasePath, ResolveUrlTest,
                         testing::Values(ResolveCase{"a/", "../g", ""},
                                         ResolveCase{"a/b/", "../g", "a/g"},
                                         ResolveCase{"a/b/", "../../g", ""},
                                         ResolveCase{"a/b/", "..", "a/"},
                                         ResolveCase{"a/b", "..", ""},
                                         ResolveCase{"a/", "..", ""},
                                         ResolveCase{"a", ".", ""}));

}  // namespace
}  // namespace quarn
