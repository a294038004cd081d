#include "invalidations/secret_masking.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn {
namespace invalidations {
namespace {

TEST(MaskSecretTest, KeepsAShortPrefixOfLongSecretsOnly) {
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("abc"), "<redacted>");
  EXPECT_EQ(MaskSecret("0123456789abcde"), "<redacted>");  // 15 bytes
  EXPECT_EQ(MaskSecret("0123456789abcdef"), "0123...<redacted>");
}

TEST(MaskSecretsInReplyTest, MasksTheValueOfEveryTokenKey) {
  struct Case {
    std::string reply;
    std::string masked;
  } cases[] = {
      {R"({"token": "s3cr3t"})", R"({"token": "<redacted>"})"},
      {R"({"token":"a\"b","x":1})", R"({"token":"<redacted>","x":1})"},
      {"{'token': 's3cr3t', 'message_id': 'm'}",
       "{'token': '<redacted>', 'message_id': 'm'}"},
      {R"({"Token": 12345, "a": 1})", R"({"Token": <redacted>, "a": 1})"},
      {R"({"access_token":"abc","subscriber_token":"def"})",
       R"({"access_token":"<redacted>","subscriber_token":"<redacted>"})"},
      {R"({"token": {"value": "s", "n": [1, "]"]}, "b": 2})",
       R"({"token": <redacted>, "b": 2})"},
      {R"({"token": ["s"]})", R"({"token": <redacted>})"},
      {"authorized_entity=e&token=s3cr3t&ttl=5",
       "authorized_entity=e&token=<redacted>&ttl=5"},
      // Truncated replies are masked to their end.
      {R"({"token": "s3cr)", R"({"token": "<redacted>")"},
      {R"({"token": {"v": "s3)", R"({"token": <redacted>)"},
      // No separator after the word: not a key.
      {R"({"error": "invalid token"})", R"({"error": "invalid token"})"},
      {"token", "token"},
      {"token=", "token="},
      {"token=&a=1", "token=&a=1"},
      {R"({"token": "", "b": null})", R"({"token": "", "b": null})"},
      {R"({"token": null})", R"({"token": null})"},
      {"", ""},
      {"no secrets here", "no secrets here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecretsInReply(c.reply), c.masked) << c.reply;
  }
}

TEST(MaskSentSecretsTest, HidesEveryOccurrenceOfEachValueInOrder) {
  EXPECT_EQ(MaskSentSecrets("a dev:sec-1 b sec-1 c sec-1",
                            {"dev:sec-1", "", "sec-1"}),
            "a <redacted> b <redacted> c <redacted>");
  EXPECT_EQ(MaskSentSecrets("nothing here", {"sec-1"}), "nothing here");
  // A secret that the mask itself contains does not loop.
  EXPECT_EQ(MaskSentSecrets("red red", {"red"}), "<redacted> <redacted>");
}

TEST(CutForLogTest, CutsLongTextAndSaysHowLongItWas) {
  EXPECT_EQ(CutForLog("short"), "short");
  const std::string exact(kMaxLoggedReplyBytes, 'x');
  EXPECT_EQ(CutForLog(exact), exact);
  EXPECT_EQ(CutForLog(exact + "yz"),
            exact + " ... (" + std::to_string(exact.size() + 2) + " bytes)");
}

}  // namespace
}  // namespace invalidations
}  // namespace quarn
