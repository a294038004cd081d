/*
 * Checks api/http.proto. The file header and the three messages Http, HttpRule and
 * CustomHttpPattern are compared with fixed field tables, and the test checks which HttpRule
 * fields carry field_visibility. Later tests exercise the generated code: the pattern oneof holds
 * one member at a time, and among fields set to empty values only oneof members and message fields
 * are written. They also check that unknown fields survive a round trip, that invalid UTF-8 in a
 * string fails the parse, and that additional_bindings nest up to the parser's recursion limit.
 * NestedBindings builds the nested rules that the last test serializes and parses.
 */
#include <set>
#include <string>

#include "api/http.pb.h"
#include "api/visibility.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace corvane {
namespace api {
namespace {

using ::quarn::testing::ExpectFields;
using ::quarn::testing::ExpectFileHeader;
using ::quarn::testing::ExpectTopLevelTypes;
using ::quarn::testing::FindSchemaFile;
using ::quarn::testing::FromHex;
using ::quarn::testing::ProtobufLogCapture;
using ::quarn::testing::ToHex;

TEST(HttpSchema, FileAndMessagesMatchTheirTables) {
  const auto* file = FindSchemaFile("api/http.proto");
  ASSERT_NE(file, nullptr);
  ExpectFileHeader(
      file, "corvane.api", "proto3",
      {"api/authz.proto", "api/media.proto", "api/visibility.proto"});
  ExpectTopLevelTypes(file, {"Http", "HttpRule", "CustomHttpPattern"}, {});
  // The file declares only messages; the http option that uses HttpRule is declared in
  // annotations.proto.
  EXPECT_EQ(file->extension_count(), 0);

  ExpectFields(Http::descriptor(),
               {{1, "rules", "repeated", "corvane.api.HttpRule"},
                {2, "fully_decode_reserved_expansion", "optional", "bool"}});
  // Declaration order, not number order: `custom` (8) precedes `body` (7).
  ExpectFields(
      HttpRule::descriptor(),
      {{1, "selector", "optional", "string"},
       {2, "get", "optional", "string", "", "pattern"},
       {3, "put", "optional", "string", "", "pattern"},
       {4, "post", "optional", "string", "", "pattern"},
       {5, "delete", "optional", "string", "", "pattern"},
       {6, "patch", "optional", "string", "", "pattern"},
       {8, "custom", "optional", "corvane.api.CustomHttpPattern", "",
        "pattern"},
       {7, "body", "optional", "string"},
       {12, "response_body", "optional", "string"},
       {9, "media_upload", "optional", "corvane.api.MediaUpload"},
       {10, "media_download", "optional", "corvane.api.MediaDownload"},
       {11, "additional_bindings", "repeated", "corvane.api.HttpRule"},
       {13, "rest_collection", "optional", "string"},
       {14, "rest_method_name", "optional", "string"},
       {15, "authorizations", "repeated", "corvane.api.AuthorizationRule"}});
  // One oneof, `pattern`, holding the six entries tagged with it above: get, put, post, delete,
  // patch and custom; body and the rest sit outside it.
  ASSERT_EQ(HttpRule::descriptor()->oneof_decl_count(), 1);
  EXPECT_EQ(HttpRule::descriptor()->oneof_decl(0)->field_count(), 6);
  ExpectFields(
      CustomHttpPattern::descriptor(),
      {{1, "kind", "optional", "string"}, {2, "path", "optional", "string"}});
}

TEST(HttpSchema, InternalFieldsCarryTheirVisibility) {
  // HttpRule fields that must carry field_visibility; every other field of the message must carry
  // none.
  const std::set<std::string> kInternal = {
      "media_upload", "media_download", "rest_collection", "rest_method_name",
      "authorizations"};
  const auto* rule = HttpRule::descriptor();
  for (int i = 0; i < rule->field_count(); ++i) {
    const auto* field = rule->field(i);
    SCOPED_TRACE(field->name());
    const bool internal = kInternal.count(field->name()) > 0;
    EXPECT_EQ(field->options().HasExtension(field_visibility), internal);
    // An unset option reads as the default rule, so for public fields the two checks below see
    // empty strings.
    const VisibilityRule& visibility =
        field->options().GetExtension(field_visibility);
    EXPECT_EQ(visibility.restriction(), internal ? "CORVANE_INTERNAL" : "");
    EXPECT_EQ(visibility.selector(), "");
  }
}

TEST(HttpSchema, PatternHoldsOneMemberAtATime) {
  HttpRule rule;
  EXPECT_EQ(rule.pattern_case(), HttpRule::PATTERN_NOT_SET);
  EXPECT_EQ(rule.get(), "");
  // The field `delete` is reached as delete_() because delete is a C++ keyword.
  EXPECT_EQ(rule.delete_(), "");
  // An unset message member of the oneof reads as an empty default, which serializes to no bytes.
  EXPECT_EQ(rule.custom().SerializeAsString(), "");

  rule.set_get("/a");
  // Setting post replaces get in the oneof, so get reads empty afterwards.
  rule.set_post("/b");
  EXPECT_EQ(rule.pattern_case(), HttpRule::kPost);
  EXPECT_EQ(rule.get(), "");
  EXPECT_EQ(rule.post(), "/b");
  // mutable_custom alone switches the oneof to custom and clears post, before any field of the
  // pattern matters.
  rule.mutable_custom()->set_kind("HEAD");
  EXPECT_EQ(rule.pattern_case(), HttpRule::kCustom);
  EXPECT_EQ(rule.post(), "");
  rule.clear_pattern();
  EXPECT_EQ(rule.pattern_case(), HttpRule::PATTERN_NOT_SET);
  // With the oneof cleared and nothing else set, the rule encodes to no bytes at all.
  EXPECT_EQ(rule.SerializeAsString(), "");

  // `get` then `post` on the wire: the last one wins.
  ASSERT_TRUE(rule.ParseFromString(FromHex("12022f61 22022f62")));
  EXPECT_EQ(rule.pattern_case(), HttpRule::kPost);
  EXPECT_EQ(rule.post(), "/b");
  // Only the winning member is written back; the bytes for get are gone.
  EXPECT_EQ(ToHex(rule.SerializeAsString()), "22022f62");
}

TEST(HttpSchema, OnlyOneofMembersAndMessagesHavePresence) {
  struct Case {
    const char* label;
    HttpRule rule;
    const char* hex;
  };
  // Rules start empty and are filled in below; each hex string is the full expected encoding of
  // its case.
  Case cases[] = {
      {"empty scalars are not written", {}, ""},
      {"empty oneof string is written", {}, "1200"},
      {"empty media upload is written", {}, "4a00"},
      {"empty media download is written", {}, "5200"},
      {"empty custom pattern is written", {}, "4200"},
      {"fields in number order", {}, "0a0173 2a0178 3a012a 62017a"},
  };
  // Proto3 scalars set to empty have no presence, so case 0 still writes nothing.
  cases[0].rule.set_selector("");
  cases[0].rule.set_body("");
  cases[0].rule.set_response_body("");
  cases[0].rule.set_rest_collection("");
  cases[0].rule.set_rest_method_name("");
  // A oneof member has presence, so even an empty get is written.
  cases[1].rule.set_get("");
  cases[2].rule.mutable_media_upload();
  cases[3].rule.mutable_media_download();
  cases[4].rule.mutable_custom();
  // Setters run in reverse number order to show that the encoding follows field numbers, not the
  // order of the calls.
  cases[5].rule.set_response_body("z");
  cases[5].rule.set_body("*");
  cases[5].rule.set_delete_("x");
  cases[5].rule.set_selector("s");
  for (const Case& c : cases) {
    // Both sides pass through FromHex and ToHex, so spaces in the expected hex do not affect the
    // comparison.
    EXPECT_EQ(ToHex(c.rule.SerializeAsString()), ToHex(FromHex(c.hex)))
        << c.label;
  }

  Http http;
  // False is the proto3 default for this bool and is not written.
  http.set_fully_decode_reserved_expansion(false);
  EXPECT_EQ(http.SerializeAsString(), "");
  http.set_fully_decode_reserved_expansion(true);
  // An added but empty rule is still written as one element of the repeated field, ahead of the
  // bool by number order.
  http.add_rules();
  EXPECT_EQ(ToHex(http.SerializeAsString()),
            "0a00"
            "1001");
}

TEST(HttpSchema, UnknownFieldsAreKeptAndWrittenBack) {
  HttpRule rule;
  // Field 16 (varint 5) before the selector.
  ASSERT_TRUE(rule.ParseFromString(FromHex("8001 05 0a0173")));
  EXPECT_EQ(rule.selector(), "s");
  // Known fields are written first and the kept unknown field after them, so the byte order
  // differs from the input.
  EXPECT_EQ(ToHex(rule.SerializeAsString()),
            "0a0173"
            "800105");
}

TEST(HttpSchema, InvalidUtf8FailsTheParseNamingTheField) {
  ProtobufLogCapture log;
  HttpRule rule;
  // A proto3 string field rejects invalid UTF-8 on parse, and the log names the field in full.
  EXPECT_FALSE(rule.ParseFromString(FromHex("0a01ff")));
  EXPECT_NE(log.text().find("corvane.api.HttpRule.selector"), std::string::npos)
      << log.text();
}

// Builds a chain of `depth` nested rules, each the only additional binding of its parent, with get
// set only on the innermost one; depth 0 gives a root with just get.
HttpRule NestedBindings(int depth) {
  HttpRule root;
  HttpRule* rule = &root;
  for (int i = 0; i < depth; ++i) {
    rule = rule->add_additional_bindings();
  }
  rule->set_get("/leaf");
  return root;
}

TEST(HttpSchema, AdditionalBindingsNestUpToTheRecursionLimit) {
  // Fifty levels is well under the limit, so the parse must succeed and re-serialize to identical
  // bytes.
  const HttpRule shallow = NestedBindings(50);
  HttpRule parsed;
  ASSERT_TRUE(parsed.ParseFromString(shallow.SerializeAsString()));
  EXPECT_EQ(parsed.SerializeAsString(), shallow.SerializeAsString());
  const HttpRule* leaf = &parsed;
  // Follows the first binding down to the innermost rule, which must hold the leaf path.
  while (leaf->additional_bindings_size() > 0) {
    leaf = &leaf->additional_bindings(0);
  }
  EXPECT_EQ(leaf->get(), "/leaf");

  // Deeper than the parser's default limit of 100: refused, not a crash.
  ProtobufLogCapture log;
  // Only the returned false is checked; the same message object is reused for this refused parse.
  EXPECT_FALSE(parsed.ParseFromString(NestedBindings(150).SerializeAsString()));
}

}  // namespace
}  // namespace api
}  // namespace corvane
