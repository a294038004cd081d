/*
 * Checks the schema of api/annotations.proto and how its http method option behaves on
 * MethodOptions. The descriptor test reads the file through FindSchemaFile and compares its
 * package, syntax, imports, types and extension with fixed tables. The wire test sets http
 * together with method_visibility on one MethodOptions, compares the exact bytes, parses them back
 * and checks that both decode as known extensions. The last test checks what an unset http reads
 * as.
 */
#include <string>

#include "api/annotations.pb.h"
#include "api/visibility.pb.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace corvane {
namespace api {
namespace {

using ::google::protobuf::MethodOptions;
using ::quarn::testing::ExpectExtensions;
using ::quarn::testing::ExpectFileHeader;
using ::quarn::testing::ExpectTopLevelTypes;
using ::quarn::testing::FindSchemaFile;
using ::quarn::testing::ToHex;

TEST(AnnotationsSchema, FileDeclaresOnlyTheHttpOption) {
  const auto* file = FindSchemaFile("api/annotations.proto");
  ASSERT_NE(file, nullptr);
  ExpectFileHeader(file, "corvane.api", "proto3",
                   {"api/http.proto", "google/protobuf/descriptor.proto"});
  // Empty message and enum lists: the file declares no types of its own, only the extension below.
  ExpectTopLevelTypes(file, {}, {});
  EXPECT_EQ(file->service_count(), 0);
  // Each entry gives number, name, extended message, label and value type, in that order.
  ExpectExtensions(file, {{72295728, "http", "google.protobuf.MethodOptions",
                           "optional", "corvane.api.HttpRule"}});
}

TEST(AnnotationsSchema, HttpAndMethodVisibilityAreDistinctOptions) {
  MethodOptions options;
  options.MutableExtension(http)->set_post("/p");
  // method_visibility comes from visibility.proto; both extensions are set on one MethodOptions to
  // show that their numbers do not collide.
  options.MutableExtension(method_visibility)->set_restriction("R");
  // 72295727 (visibility) is written before 72295728 (http).
  const std::string bytes = options.SerializeAsString();
  EXPECT_EQ(ToHex(bytes),
            "fad2e49302"
            "03"
            "120152"
            "82d3e49302"
            "04"
            "22022f70");

  MethodOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  ASSERT_TRUE(parsed.HasExtension(http));
  ASSERT_TRUE(parsed.HasExtension(method_visibility));
  EXPECT_EQ(parsed.GetExtension(http).post(), "/p");
  EXPECT_EQ(parsed.GetExtension(method_visibility).restriction(), "R");
  // Zero unknown fields means both numbers were decoded by registered extensions rather than kept
  // as raw bytes.
  EXPECT_EQ(parsed.unknown_fields().field_count(), 0);

  // Clearing one extension must leave the other in place, since they are separate fields.
  parsed.ClearExtension(method_visibility);
  EXPECT_TRUE(parsed.HasExtension(http));
}

TEST(AnnotationsSchema, UnsetHttpOptionReadsAsAnEmptyRule) {
  const MethodOptions options;
  EXPECT_FALSE(options.HasExtension(http));
  // An unset message-typed extension reads as the shared default instance, compared here by
  // address, not as a fresh object.
  EXPECT_EQ(&options.GetExtension(http), &HttpRule::default_instance());
}

}  // namespace
}  // namespace api
}  // namespace corvane
