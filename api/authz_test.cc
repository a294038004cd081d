/*
 * Checks api/authz.proto by comparing its header, the AuthorizationRule message and the authz
 * extension of FieldOptions with fixed tables. A rule set through authz is then serialized to
 * exact bytes and parsed back from hex as a typed extension. The last test walks the top-level
 * messages of four api schema files, authz.proto among them, and checks that none of their fields
 * carries the authz option. Every test reads descriptors through FindSchemaFile and asserts that
 * the file was found before using it.
 */
#include <string>

#include "api/authz.pb.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace corvane {
namespace api {
namespace {

using ::google::protobuf::FieldOptions;
using ::quarn::testing::ExpectExtensions;
using ::quarn::testing::ExpectFields;
using ::quarn::testing::ExpectFileHeader;
using ::quarn::testing::ExpectTopLevelTypes;
using ::quarn::testing::FindSchemaFile;
using ::quarn::testing::FromHex;
using ::quarn::testing::ToHex;

TEST(AuthzSchema, FileMessageAndExtensionMatchTheirTables) {
  const auto* file = FindSchemaFile("api/authz.proto");
  ASSERT_NE(file, nullptr);
  ExpectFileHeader(file, "corvane.api", "proto3",
                   {"google/protobuf/descriptor.proto"});
  ExpectTopLevelTypes(file, {"AuthorizationRule"}, {});
  // Each entry gives number, name, label and type, listed in declaration order.
  ExpectFields(AuthorizationRule::descriptor(),
               {{1, "selector", "optional", "string"},
                {2, "permissions", "optional", "string"}});
  ExpectExtensions(file, {{119718449, "authz", "google.protobuf.FieldOptions",
                           "optional", "corvane.api.AuthorizationRule"}});
}

TEST(AuthzSchema, OptionRoundTripsThroughFieldOptions) {
  // Typed reads after a parse work only for an extension registered at load.
  FieldOptions options;
  AuthorizationRule* rule = options.MutableExtension(authz);
  rule->set_selector("s");
  rule->set_permissions("p");
  // Tag of field 119718449, length 6, then the rule.
  EXPECT_EQ(ToHex(options.SerializeAsString()),
            "8aa3d8c803"
            "06"
            "0a0173"
            "120170");

  FieldOptions parsed;
  // Parsing a hex literal instead of the bytes just written checks the decoder apart from the
  // encoder.
  ASSERT_TRUE(parsed.ParseFromString(FromHex("8aa3d8c803 06 0a0173 120170")));
  ASSERT_TRUE(parsed.HasExtension(authz));
  EXPECT_EQ(parsed.GetExtension(authz).selector(), "s");
  EXPECT_EQ(parsed.GetExtension(authz).permissions(), "p");
  // No unknown fields: the rule was recognized as the authz extension on parse.
  EXPECT_EQ(parsed.unknown_fields().field_count(), 0);
}

// Only top-level messages of these files are walked; nested messages are not checked.
TEST(AuthzSchema, OptionIsSetOnNoFieldOfTheMappingSchemas) {
  for (const char* name : {"api/http.proto", "api/media.proto",
                           "api/visibility.proto", "api/authz.proto"}) {
    const auto* file = FindSchemaFile(name);
    ASSERT_NE(file, nullptr);
    for (int m = 0; m < file->message_type_count(); ++m) {
      const auto* message = file->message_type(m);
      for (int f = 0; f < message->field_count(); ++f) {
        // The stream names the offending field, so a failure points straight at it.
        EXPECT_FALSE(message->field(f)->options().HasExtension(authz))
            << message->field(f)->full_name();
      }
    }
  }
}

}  // namespace
}  // namespace api
}  // namespace corvane
