#include "invalidations/secret_masking.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

// The key is the whole quoted key or, in form shape, everything back to the
// previous separator: "token" anywhere in it counts.
TEST(MaskSecretsInReplyTest, MasksEveryKeyHoldingTheWord) {
  struct Case {
    std::string reply;
    std::string masked;
  } cases[] = {
      {R"({"token.value":"S"})", R"({"token.value":"<redacted>"})"},
      {"token.value=S", "token.value=<redacted>"},
      {"a=1&x.token.y=S&b=2", "a=1&x.token.y=<redacted>&b=2"},
      // White space inside the key.
      {R"({"my token": "S"})", R"({"my token": "<redacted>"})"},
      {"the token value=S", "the token value=<redacted>"},
      {"error: bad token: S", "error: bad token: <redacted>"},
      // A non-ASCII or a control byte inside the key.
      {"{\"caf\xc3\xa9token\": \"S\"}",
       "{\"caf\xc3\xa9token\": \"<redacted>\"}"},
      {"\xfftoken\xfe=S", "\xfftoken\xfe=<redacted>"},
      {"{\"to\x01token\x02\": \"S\"}", "{\"to\x01token\x02\": \"<redacted>\"}"},
      {"x\x01token=S", "x\x01token=<redacted>"},
      // A second "token" after the first one.
      {"token token=S", "token token=<redacted>"},
      {"token.a token=S", "token.a token=<redacted>"},
      {"tokens, token=S", "tokens, token=<redacted>"},
      {"tokentoken.x=S", "tokentoken.x=<redacted>"},
      // Escaped quotes (and backslashes) inside quoted keys.
      {R"({"a\"token": "S"})", R"({"a\"token": "<redacted>"})"},
      {R"({'it\'s a token': 'S'})", R"({'it\'s a token': '<redacted>'})"},
      {R"({"\"token\"": "S"})", R"({"\"token\"": "<redacted>"})"},
      {R"({"token\\": "S", "a\\": "b"})",
       R"({"token\\": "<redacted>", "a\\": "b"})"},
      {R"({"x\"": "S", "token": "T"})",
       R"({"x\"": "S", "token": "<redacted>"})"},
      // Separators inside a quoted key belong to it; a pair they make there
      // is read like any other.
      {R"({"a:token": "S"})", R"({"a:token": "<redacted>"})"},
      {R"({"token:x": "S", "b": 1})",
       R"({"token:<redacted>": "<redacted>", "b": 1})"},
      {R"({"a=b": "S", "c": "token"})", R"({"a=b": "S", "c": "token"})"},
      // A form or JSON text standing in a key: its token is masked as well as
      // the key's value.
      {R"({"x&token=SECRETSECRETSECR":1})",
       R"({"x&token=<redacted>":<redacted>})"},
      {R"("x&token=SECRETSECRETSECR"=y)", R"("x&token=<redacted>"=<redacted>)"},
      {R"('x"&token=SECRETSECRETSECR"=y)",
       R"('x"&token=<redacted>"=<redacted>)"},
      {R"({"grant_type=x&refresh_token=SECRETSECRETSECR":""})",
       R"({"grant_type=x&refresh_token=<redacted>":""})"},
      {R"({"a=1&token=S": "v", "b": "w"})",
       R"({"a=1&token=<redacted>": "<redacted>", "b": "w"})"},
      // Quoted text nested in a key, in both kinds of quote.
      {R"({"{'token': 'S'}": 1, "n": {"'x=1&token=T'": 2}})",
       R"({"{'token': '<redacted>'}": <redacted>, )"
       R"("n": {"'x=1&token=<redacted>'": <redacted>}})"},
      // A form or JSON text quoted inside a string value: masked, and the
      // value ends with the string.
      {R"({"error": "bad body: a=1&token=S"})",
       R"({"error": "bad body: a=1&token=<redacted>"})"},
      {R"({"error": "{\"token\": \"S\"}"})",
       R"({"error": "{\"token\": <redacted>}"})"},
      {R"({"error": "got {'token': 'S',message_id: 'm'}"})",
       R"({"error": "got {'token': '<redacted>',message_id: 'm'}"})"},
      // Words that are no key stay.
      {R"({"error": "token expired", "code": 1})",
       R"({"error": "token expired", "code": 1})"},
      {R"(["token", "x"])", R"(["token", "x"])"},
      {"it's a token", "it's a token"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecretsInReply(c.reply), c.masked) << c.reply;
  }
}

// What a JSON reader takes for a member the masker takes too: letters of a
// key written as escapes, comments before a value.
TEST(MaskSecretsInReplyTest, ReadsKeysAndCommentsAsAJsonReaderDoes) {
  struct Case {
    std::string reply;
    std::string masked;
  } cases[] = {
      {R"({"\u0074oken": "S", "b": 1})",
       R"({"\u0074oken": "<redacted>", "b": 1})"},
      {R"({"access_\u0054\u004fKEN":"S"})",
       R"({"access_\u0054\u004fKEN":"<redacted>"})"},
      {R"({"tok\u00e9n": "S"})", R"({"tok\u00e9n": "S"})"},
      // Comments before the value are masked with it, whatever it is.
      {R"({"token": /* c */ "S", "b": 1})",
       R"({"token": "<redacted>", "b": 1})"},
      {"{\"token\": // c\n \"S\"}", R"({"token": "<redacted>"})"},
      {R"({"token": /* c */ null})", R"({"token": <redacted>})"},
      {"token=/*&token=S*/x&b=2", "token=<redacted>&b=2"},
      {R"({"token": /* "S"})", R"({"token": <redacted>)"},
      {R"({"token": // "S")", R"({"token": <redacted>)"},
      // A bracket in a comment closes nothing.
      {R"({"token": [/* ] */ "S"], "b": 1})",
       R"({"token": <redacted>, "b": 1})"},
      // A quote mark in a comment between members pairs with nothing.
      {R"({"a": /*": */ "x", "token": "S"})",
       R"({"a": /*": */ "x", "token": "<redacted>"})"},
      {"{\"a\": 1 // \"\n, \"token\": \"S\"}",
       "{\"a\": 1 // \"\n, \"token\": \"<redacted>\"}"},
      {R"({"a": "b" /* " */, "c": "d", "token": "S" /* "x */, "e": 1})",
       R"({"a": "b" /* " */, "c": "d", "token": "<redacted>" /* "x */, "e": 1})"},
      // A "//" in a form is no comment: what follows is read too.
      {R"(next=http://x/"a&token=S)", R"(next=http://x/"a&token=<redacted>)"},
      // No comment: as before.
      {R"({"token": null /* c */})", R"({"token": null /* c */})"},
      {R"({"token": "/* S */"})", R"({"token": "<redacted>"})"},
      {R"({"url": "http://x", "y": "/* z"})",
       R"({"url": "http://x", "y": "/* z"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskSecretsInReply(c.reply), c.masked) << c.reply;
  }
}

// Quotes that never close, and escaped ones, must not make the scan read the
// rest of the text again for each of them.
TEST(MaskSecretsInReplyTest, TakesLinearTimeOnUnclosedAndEscapedQuotes) {
  std::string escaped = "\"";
  for (int i = 0; i < 100000; ++i) escaped += "\\\"";
  EXPECT_EQ(MaskSecretsInReply(escaped + "token=S"),
            escaped + "token=<redacted>");
  // Unclosed values inside quoted text end with it.
  std::string brackets;
  std::string masked;
  for (int i = 0; i < 20000; ++i) {
    brackets += "\"token=[a\" ";
    masked += "\"token=<redacted>\" ";
  }
  EXPECT_EQ(MaskSecretsInReply(brackets), masked);
  const std::string quotes(200000, '\'');
  EXPECT_EQ(MaskSecretsInReply(quotes + "token=S"),
            quotes + "token=<redacted>");
  // Keys read inside, with quoted text nested in them, one after another.
  std::string keys = "{";
  std::string masked_keys = "{";
  for (int i = 0; i < 20000; ++i) {
    keys += R"("'a=1&token=T'": "v", )";
    masked_keys += R"("'a=1&token=<redacted>'": "<redacted>", )";
  }
  EXPECT_TRUE(MaskSecretsInReply(keys) == masked_keys);
  // Keys inside comments before a value: the comments are read once.
  std::string comments;
  for (int i = 0; i < 20000; ++i) comments += "token=/*";
  EXPECT_EQ(MaskSecretsInReply(comments + "*/null"), "token=<redacted>");
  EXPECT_EQ(MaskSecretsInReply(comments), "token=<redacted>");
  // Comment openers that never close, among quote marks.
  std::string openers;
  for (int i = 0; i < 20000; ++i) openers += "/*\" //' ";
  EXPECT_TRUE(MaskSecretsInReply(openers + "token=S") ==
              openers + "token=<redacted>");
}

TEST(MaskSentSecretsTest, HidesEveryOccurrenceOfEachValueInOrder) {
  EXPECT_EQ(MaskSentSecrets("a dev:sec-1 b sec-1 c sec-1",
                            {"dev:sec-1", "", "sec-1"}),
            "a <redacted> b <redacted> c <redacted>");
  EXPECT_EQ(MaskSentSecrets("nothing here", {"sec-1"}), "nothing here");
  // A secret that the mask itself contains does not loop.
  EXPECT_EQ(MaskSentSecrets("red red", {"red"}), "<redacted> <redacted>");
}

TEST(MaskSentSecretsTest, NeverSearchesAReplacementAgain) {
  // One-letter values that "<redacted>" itself holds.
  EXPECT_EQ(MaskSentSecrets("a-e-d", {"e", "d", "a"}),
            "<redacted>-<redacted>-<redacted>");
  // An occurrence overlapping an earlier secret's is that one's.
  EXPECT_EQ(MaskSentSecrets("xsecret-1x secret-1x t-1x", {"secret-1", "t-1x"}),
            "x<redacted>x <redacted>x <redacted>");
  // Every character of the mask a secret: each byte becomes one mask, once.
  const std::string reply(2048, 'e');
  const std::string masked =
      MaskSentSecrets(reply, {"<", "r", "e", "d", "a", "c", "t", ">"});
  EXPECT_EQ(masked.size(), reply.size() * 10);
}

TEST(MaskSentSecretsTest, AgreesWithReplacingInTurnWhereNoSecretMeetsTheMask) {
  // Replacing each secret in turn in the text so far gives the same result
  // when no secret can match in or across a mask: none holds '<', '>' or a
  // letter of "redacted".
  std::mt19937 random(19);
  const std::string alphabet = "xyz01-";
  const auto text_of = [&](size_t max_size) {
    std::string text(random() % (max_size + 1), ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string text = text_of(40);
    std::vector<std::string> secrets;
    for (size_t i = random() % 4; i > 0; --i) secrets.push_back(text_of(4));
    std::string expected = text;
    for (const std::string& secret : secrets) {
      if (secret.empty()) continue;
      for (size_t at = expected.find(secret); at != std::string::npos;
           at = expected.find(secret, at + 10)) {
        expected.replace(at, secret.size(), "<redacted>");
      }
    }
    ASSERT_EQ(MaskSentSecrets(text, secrets), expected) << text;
  }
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
