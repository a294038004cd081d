#include "invalidations/parse_json.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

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
  EXPECT_FALSE(ParseJson(std::string(5000, '['), &value));
  EXPECT_FALSE(
      ParseJson(std::string(2000, '[') + std::string(2000, ']'), &value));
  EXPECT_TRUE(ParseJson(std::string(100, '[') + std::string(100, ']'), &value));
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
