/*
 * Tests pin the parse helpers to JsonCpp's classic reader: which texts parse, that deep nesting
 * fails instead of throwing, and that a reused JsonParser matches a fresh ParseJson text by text.
 * They also check that FindMembers, FindMember and IsString agree on keys and strings compared by
 * their full bytes, an embedded NUL included.
 */
#include "invalidations/parse_json.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

// The last case has a raw NUL byte inside a JSON string; its length of 9 is given explicitly,
// since a C string would stop at the NUL.
TEST(ParseJsonTest, AcceptsWhatTheClassicReaderAccepts) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"", false},          {"{}", true},
      {"[1, 2]", true},     {"\"text\"", true},  // any value at the root
      {"12", true},         {"// comment\n{\"a\": 1}", true},
      {"{\"a\": }", false}, {"{\"a\": 1", false},
      {"garbage", false},   {std::string("{\"a\":\"\0\"}", 9), true},
  };
  for (const Case& c : cases) {
    Json::Value value;
    EXPECT_EQ(ParseJson(c.text, &value), c.ok) << c.text;
  }
}

TEST(ParseJsonTest, EmptyObjectParsesToAnEmptyObject) {
  Json::Value value;
  ASSERT_TRUE(ParseJson("{}", &value));
  EXPECT_TRUE(value.isObject());
  EXPECT_EQ(value.size(), 0u);
}

// The reader throws past its nesting limit; that must be a plain failure.
TEST(ParseJsonTest, NestingBeyondTheReaderLimitFailsWithoutThrowing) {
  Json::Value value;
  // 5000 open brackets make the reader throw, and 2000 balanced levels still exceed its limit of
  // 1000, while 100 balanced levels parse.
  EXPECT_FALSE(ParseJson(std::string(5000, '['), &value));
  EXPECT_FALSE(
      ParseJson(std::string(2000, '[') + std::string(2000, ']'), &value));
  EXPECT_TRUE(ParseJson(std::string(100, '[') + std::string(100, ']'), &value));
}

// One parser over a run of texts, failures and throws among them, must give
// what a fresh ParseJson gives for each.
TEST(JsonParserTest, ReusedParserGivesParseJsonsResults) {
  // A throwing text sits between ordinary ones, so any state a throw left in the reader would show
  // up in the next text's result.
  const std::string texts[] = {
      "[[1,[{\"message_id\":\"m\",\"data\":{\"version\":\"4\"}}]]]",
      "{\"a\": }",
      std::string(5000, '['),  // throws inside the reader
      "// comment\n{\"a\": [1, 2.5, true, null]}",
      "",
      "{\"a\": 1",
      "\"text\"",
      std::string(100, '[') + std::string(100, ']'),
      "{\"b\": {\"c\": \"d\"}} /* trailing */",
  };
  JsonParser parser;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    Json::Value fresh;
    Json::Value reused;
    const bool fresh_ok = ParseJson(text, &fresh);
    EXPECT_EQ(parser.Parse(text.data(), text.size(), &reused), fresh_ok);
    if (fresh_ok) {
      EXPECT_EQ(reused, fresh);
      // The styled text also covers the comments the reader attaches, which operator== does not
      // compare.
      EXPECT_EQ(reused.toStyledString(), fresh.toStyledString());
    }
  }
}

TEST(FindMembersTest, FindsWhatFindMemberFinds) {
  Json::Value object;
  ASSERT_TRUE(ParseJson(
      std::string("{\"from\": \"t\", \"data\": {}, \"id\\u0000x\": 1, "
                  "\"message_id\": null, \"message\": 2}"),
      &object));
  Json::Value array;
  ASSERT_TRUE(ParseJson("[\"from\"]", &array));
  // The keys catch prefix and length mistakes: "id" is a prefix of the NUL-bearing key, "message_"
  // lies between "message" and "message_id", and the empty key matches no member.
  static constexpr std::string_view kKeys[] = {
      "message_id", "from",    "data", "id", std::string_view("id\0x", 4),
      "message_",   "missing", ""};
  // An array and the null value have no members, so every key must come back null for them.
  const Json::Value* values[] = {&object, &array,
                                 &Json::Value::nullSingleton()};
  for (const Json::Value* value : values) {
    const Json::Value* found[std::size(kKeys)];
    FindMembers(*value, kKeys, found);
    for (size_t i = 0; i < std::size(kKeys); ++i) {
      SCOPED_TRACE(std::string(kKeys[i]));
      EXPECT_EQ(found[i], FindMember(*value, kKeys[i]));
    }
  }
  const Json::Value* found[std::size(kKeys)];
  FindMembers(object, kKeys, found);
  EXPECT_NE(found[0], nullptr);  // present, null
  EXPECT_NE(found[4], nullptr);  // the key with a NUL byte
  EXPECT_EQ(found[3], nullptr);  // only a prefix of that key
}

TEST(IsStringTest, OnlyTheSameStringMatches) {
  Json::Value object;
  ASSERT_TRUE(
      ParseJson("{\"s\": \"control\", \"n\": 7, \"z\": null, \"e\": \"\", "
                "\"u\": \"control\\u0000\"}",
                &object));
  struct Case {
    const char* member;
    std::string_view expected;
    bool match;
  } cases[] = {
      {"s", "control", true},  {"s", "Control", false},
      {"s", "contro", false},  {"n", "7", false},  // a number is no string
      {"z", "", false},        {"e", "", true},
      {"u", "control", false}, {"u", std::string_view("control\0", 8), true},
      {"missing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // The comparison goes by length as well as bytes, so "control" does not match "control\0", and
    // a null member is not the empty string.
    EXPECT_EQ(IsString(FindMember(object, c.member), c.expected), c.match);
  }
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
