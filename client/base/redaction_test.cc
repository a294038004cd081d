#include "client/base/redaction.h"

#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace quarn {
namespace {

std::string Redacted(std::string text) {
  RedactSecrets(&text[0]);
  return text;
}

// Up to `max_pieces` pieces drawn at random and joined.
std::string RandomText(const std::vector<std::string>& pieces, int max_pieces,
                       std::mt19937* random) {
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::string text;
  for (int n = std::uniform_int_distribution<int>(0, max_pieces)(*random);
       n > 0; --n) {
    text += pieces[piece(*random)];
  }
  return text;
}

struct RedactionCase {
  const char* name;
  std::string input;
  std::string expected;
};

class RedactSecretsTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactSecretsTest, OverwritesValuesInPlace) {
  const RedactionCase& c = GetParam();
  const std::string result = Redacted(c.input);
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(result.size(), c.input.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactSecretsTest,
    ::testing::ValuesIn(std::vector<RedactionCase>{
        {"ShortValueIsCut", "access_token=abc", "access_token=<Re"},
        {"TenCharactersFitExactly", "refresh_token=0123456789 x",
         "refresh_token=<Redacted> x"},
        {"LongValueIsPadded", "Authorization: Bearer 0123456789abcdef",
         "Authorization: Bearer <Redacted>      "},
        {"BlankAfterValueStays", "client_secret=s3cret and more",
         "client_secret=<Redac and more"},
        {"AmpersandEndsValue", "client_id=12345&next=x",
         "client_id=<Reda&next=x"},
        {"EmptyValueBeforeAmpersand",
         "access_token=&client_id=", "access_token=&client_id="},
        {"EmptyValueAtEnd", "access_token=   ", "access_token=   "},
        {"WhiteSpaceAfterKeyIsSkipped", "access_token= \t abcd",
         "access_token= \t <Red"},
        {"LineBreakAfterKeyIsSkipped", "access_token=\r\nabcd e",
         "access_token=\r\n<Red e"},
        {"LineBreakEndsValue", "access_token=abcd\nnext",
         "access_token=<Red\nnext"},
        {"OtherWhiteSpaceEndsValue", "client_id=ab\vcd\fef",
         "client_id=<R\vcd\fef"},
        {"TwoKeys", "client_id=abc&client_secret=0123456789ab x",
         "client_id=<Re&client_secret=<Redacted>   x"},
        {"KeyInsideAWord", "xaccess_token=abcdef", "xaccess_token=<Redac"},
        {"KeyInsideAValueIsPartOfIt", "access_token=a_client_id=b c",
         "access_token=<Redacted>    c"},
        {"BareTokenIsNotAKey", "token=abcdef&xtoken=abc",
         "token=abcdef&xtoken=abc"},
        {"OtherKeysAreNotSecrets", "user_id=42&scope=all",
         "user_id=42&scope=all"},
        {"LowerCaseHeader", "authorization:bearer abcdef",
         "authorization:bearer <Redac"},
        {"HeaderWithoutBlanks", "Authorization:Bearerabcdef",
         "Authorization:Bearer<Redac"},
        {"HeaderOverLineBreak", "Authorization:\n\tBearer abc",
         "Authorization:\n\tBearer <Re"},
        {"BasicSchemeIsNotRedacted", "Authorization: Basic dXNlcjpwYXNz",
         "Authorization: Basic dXNlcjpwYXNz"},
        {"UpperCaseKeyIsNotAKey", "AUTHORIZATION: Bearer abc ACCESS_TOKEN=x",
         "AUTHORIZATION: Bearer abc ACCESS_TOKEN=x"},
        {"BearerWithoutHeader", "Bearer abcdef", "Bearer abcdef"},
        {"HeaderThenOtherKey", "Authorization: xBearer access_token=abc",
         "Authorization: xBearer access_token=<Re"},
        {"NonAsciiBytesBelongToTheValue", "client_id=\xc2\xa0\xe2\x80\xa8z y",
         "client_id=<Redac y"},
        {"Empty", "", ""},
    }),
    [](const ::testing::TestParamInfo<RedactionCase>& info) {
      return info.param.name;
    });

// The scanner must not recurse or backtrack: a regular-expression engine that
// recurses per character overflows the stack on values this long.
TEST(RedactSecretsLongText, HandlesAMegabyteValue) {
  const size_t kLength = 1 << 20;
  std::string text =
      "Authorization: Bearer " + std::string(kLength, 'v') + "&x";
  const std::string result = Redacted(text);
  const std::string expected = "Authorization: Bearer <Redacted>" +
                               std::string(kLength - 10, ' ') + "&x";
  EXPECT_EQ(result, expected);
}

// The scan runs in blocks of 16 or 32 bytes: each test below runs with both.
class RedactSecretsScanTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { internal::AllowWideRedactionScan(GetParam()); }
  void TearDown() override { internal::AllowWideRedactionScan(true); }
};

INSTANTIATE_TEST_SUITE_P(Widths, RedactSecretsScanTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WideBlocksAllowed"
                                             : "NarrowBlocksOnly";
                         });

// The search looks at blocks of the text; keys and values must be found
// wherever they fall relative to the blocks, the text's start and its end.
TEST_P(RedactSecretsScanTest, FindsEveryKeyAtEveryOffset) {
  const char* const kKeys[] = {
      "access_token=", "refresh_token=", "client_secret=", "client_id=",
      "Authorization: Bearer "};
  for (const char* key : kKeys) {
    for (size_t before = 0; before < 140; ++before) {
      for (size_t after : {size_t{0}, size_t{1}, size_t{17}, size_t{70}}) {
        const std::string head = std::string(before, 'x') + key;
        const std::string tail =
            after == 0 ? "" : "&" + std::string(after - 1, 'y');
        ASSERT_EQ(Redacted(head + "0123456789abc" + tail),
                  head + "<Redacted>   " + tail)
            << key << " after " << before << " bytes, " << after << " after";
      }
    }
  }
}

TEST(RedactSecretsLongText, HandlesAMegabyteLineWithoutKeys) {
  std::string text;
  while (text.size() < (1u << 20)) {
    text += "token=value&key:word Authorization: Basic x acces_token= ";
  }
  EXPECT_EQ(Redacted(text), text);
}

TEST(RedactSecretsLongText, HandlesManyHeadersWithoutBearer) {
  std::string text;
  while (text.size() < (1u << 20))
    text += "Authorization:" + std::string(50, ' ');
  EXPECT_EQ(Redacted(text), text);
}

// The reference: the key pattern searched with an ECMAScript engine, as the
// logger's redaction is defined. Only for short texts (the engine recurses per
// character).
std::string RedactedByPattern(std::string text) {
  static const std::regex pattern(
      "(?:access_token=|refresh_token=|client_secret=|client_id=|"
      "[Aa]uthorization:\\s*[Bb]earer)\\s*(.*?)(?:[&\\s]|$)",
      std::regex::ECMAScript | std::regex::optimize);
  size_t position = 0;
  std::smatch match;
  while (std::regex_search(text.cbegin() + position, text.cend(), match,
                           pattern)) {
    const size_t value = static_cast<size_t>(match[1].first - text.cbegin());
    const size_t length = static_cast<size_t>(match[1].length());
    std::string replacement = "<Redacted>";
    replacement.resize(length, ' ');
    text.replace(value, length, replacement);
    position = value + length;
  }
  return text;
}

// Short texts take the scanner's byte-by-byte path, right at the start of the
// buffer. Each text lies in a heap block of exactly its size (a string's inline
// buffer would hide a read outside it from the address checker).
TEST(RedactSecretsAgreesWithPattern, OnEveryShortLength) {
  const std::vector<std::string> kKeys = {
      "access_token=",          "refresh_token=",
      "client_secret=",         "client_id=",
      "Authorization: Bearer ", "authorization:bearer",
      "Authorization:",         "token="};
  for (size_t length = 0; length <= 24; ++length) {
    std::vector<std::string> texts = {
        std::string(length, 'x'),
        // Every byte a candidate's neighbour, no key.
        std::string("n=d:t=n:=tn=d=:nt=d:n=t=").substr(0, length),
        std::string("  &\t\n=").substr(0, length < 6 ? length : 6) +
            std::string(length < 6 ? 0 : length - 6, ' '),
    };
    for (const std::string& key : kKeys) {
      for (size_t before = 0; before + key.size() <= length; ++before) {
        std::string text = std::string(before, 'x') + key;
        text += std::string(length - text.size(), 'v');
        texts.push_back(text);
        // The value ended by '&' where there is room for one.
        if (text.size() > before + key.size() + 1) {
          text[before + key.size() + 1] = '&';
          texts.push_back(text);
        }
      }
    }
    for (const std::string& text : texts) {
      ASSERT_EQ(text.size(), length);
      std::unique_ptr<char[]> buffer(new char[length + 1]);
      std::memcpy(buffer.get(), text.c_str(), length + 1);
      RedactSecrets(buffer.get());
      EXPECT_EQ(std::string(buffer.get(), length), RedactedByPattern(text))
          << "input: " << ::testing::PrintToString(text);
    }
  }
}

TEST(RedactSecretsAgreesWithPattern, OnRandomTexts) {
  const std::vector<std::string> kPieces = {
      "access_token=",
      "refresh_token=",
      "client_secret=",
      "client_id=",
      "Authorization:",
      "authorization:",
      "Bearer",
      "bearer",
      "Basic",
      "token=",
      "access_",
      "client_",
      "Authorization",
      "=",
      ":",
      "&",
      " ",
      "\t",
      "\n",
      "\r",
      "\v",
      "\f",
      "x",
      "abc",
      "0123456789ab",
      "\xa0",
  };
  std::mt19937 random(20240517);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(kPieces, 30, &random);
    const std::string expected = RedactedByPattern(text);
    ASSERT_EQ(Redacted(text), expected)
        << "input: " << ::testing::PrintToString(text);
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The length of the key that starts at text[start] (its '=', or the blanks
// and "Bearer" after its colon, included), or 0.
size_t KeyAt(const std::string& text, size_t start) {
  for (const std::string key :
       {"access_token=", "refresh_token=", "client_secret=", "client_id="}) {
    if (text.compare(start, key.size(), key) == 0) return key.size();
  }
  if ((text[start] == 'A' || text[start] == 'a') &&
      text.compare(start + 1, 13, "uthorization:") == 0) {
    size_t scheme = start + 14;
    while (scheme < text.size() && IsBlank(text[scheme])) ++scheme;
    if (scheme < text.size() && (text[scheme] == 'B' || text[scheme] == 'b') &&
        text.compare(scheme + 1, 5, "earer") == 0) {
      return scheme + 6 - start;
    }
  }
  return 0;
}

// The reference for texts of any length: the rules applied byte by byte, to
// the text up to its first NUL; what follows the NUL stays as it is.
std::string RedactedByRules(std::string text) {
  const std::string head = text.substr(0, text.find('\0'));
  for (size_t start = 0; start < head.size(); ++start) {
    const size_t key = KeyAt(head, start);
    if (key == 0) continue;
    size_t value = start + key;
    while (value < head.size() && IsBlank(head[value])) ++value;
    size_t value_end = value;
    while (value_end < head.size() && head[value_end] != '&' &&
           !IsBlank(head[value_end])) {
      ++value_end;
    }
    std::string replacement = "<Redacted>";
    replacement.resize(value_end - value, ' ');
    text.replace(value, value_end - value, replacement);
    // The search goes on after the value (the loop's step adds one).
    start = value_end > start ? value_end - 1 : start;
  }
  return text;
}

// Long random texts of keys, parts of keys, separators, values of every
// length and NUL bytes, so that keys and values fall across the scanner's
// blocks, and texts end at every offset of one. Each lies in a heap block of
// exactly its size.
TEST_P(RedactSecretsScanTest, AgreesWithRulesOnLongRandomTexts) {
  const std::vector<std::string> kPieces = {"access_token=",
                                            "refresh_token=",
                                            "client_secret=",
                                            "client_id=",
                                            "Authorization:",
                                            "authorization: ",
                                            "Bearer ",
                                            "bearer",
                                            "Basic",
                                            "access_tok",
                                            "en=",
                                            "client_",
                                            "secret=",
                                            "id=",
                                            "token=",
                                            "n=",
                                            "t:",
                                            "d=",
                                            "=",
                                            ":",
                                            "&",
                                            " ",
                                            "\t",
                                            "\n",
                                            "\r\n",
                                            "\v",
                                            "\f",
                                            "x",
                                            "abc",
                                            "0123456789abcdef",
                                            "0123456789abcdef0123456789",
                                            "\xa0",
                                            "\xff",
                                            "\x01",
                                            "\x08",
                                            "\x0e",
                                            "\x1f",
                                            std::string(1, '\0'),
                                            std::string(40, 'v'),
                                            std::string(100, ' ')};
  std::mt19937 random(20261214);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(kPieces, 60, &random);
    const std::string expected = RedactedByRules(text);
    // Up to the first NUL, as the logger's callers pass a C string...
    std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    RedactSecrets(buffer.get());
    ASSERT_EQ(std::string(buffer.get(), text.size()), expected)
        << "input: " << ::testing::PrintToString(text);
    // ...and with the length the formatter measured, NUL bytes and all.
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    RedactSecretsOfLength(buffer.get(), text.size());
    ASSERT_EQ(std::string(buffer.get(), text.size()), expected)
        << "input with its length: " << ::testing::PrintToString(text);
  }
}

// The regular expression that defines the rules agrees with the reference
// on the short texts it can handle.
TEST(RedactSecretsAgreesWithRules, RulesAgreeWithPattern) {
  const std::vector<std::string> kPieces = {"access_token=",
                                            "client_id=",
                                            "Authorization:",
                                            "authorization:",
                                            "Bearer",
                                            "bearer",
                                            "&",
                                            " ",
                                            "\n",
                                            "\r",
                                            "x",
                                            "0123456789ab"};
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomText(kPieces, 20, &random);
    ASSERT_EQ(RedactedByRules(text), RedactedByPattern(text))
        << "input: " << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quarn
