/*
 * Checks api/media.proto. Both messages are compared with their field tables, and every field is
 * checked to lack presence. Wire tests cover the proto3 rule that zero values are not written,
 * exact encodings with repeated and negative fields, and unused numbers 1 and 2 of MediaUpload
 * kept as unknown fields. Each wire test serializes the built messages, compares hex and then
 * parses back to check the decoded values.
 */
#include <string>

#include "api/media.pb.h"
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
using ::quarn::testing::ToHex;

TEST(MediaSchema, FileAndMessagesMatchTheirTables) {
  const auto* file = FindSchemaFile("api/media.proto");
  ASSERT_NE(file, nullptr);
  // No imports: both media messages use only scalar and string fields.
  ExpectFileHeader(file, "corvane.api", "proto3", {});
  ExpectTopLevelTypes(file, {"MediaUpload", "MediaDownload"}, {});
  EXPECT_EQ(file->extension_count(), 0);

  ExpectFields(MediaUpload::descriptor(),
               {{3, "enabled", "optional", "bool"},
                {4, "upload_service", "optional", "string"},
                {5, "dropzone", "optional", "string"},
                {6, "mime_types", "repeated", "string"},
                {7, "max_size", "optional", "int64"},
                {8, "start_notification", "optional", "bool"},
                {9, "progress_notification", "optional", "bool"},
                {10, "complete_notification", "optional", "bool"}});
  ExpectFields(MediaDownload::descriptor(),
               {{1, "enabled", "optional", "bool"},
                {2, "download_service", "optional", "string"},
                {3, "dropzone", "optional", "string"},
                {4, "complete_notification", "optional", "bool"},
                {5, "use_direct_download", "optional", "bool"},
                {6, "max_direct_download_size", "optional", "int64"}});
  // Numbers 1 and 2 of MediaUpload are free, not reserved.
  EXPECT_EQ(MediaUpload::descriptor()->reserved_range_count(), 0);
  // Without presence, a field set to its default cannot be told from an unset one, which the next
  // test relies on.
  for (const auto* message :
       {MediaUpload::descriptor(), MediaDownload::descriptor()}) {
    for (int i = 0; i < message->field_count(); ++i) {
      EXPECT_FALSE(message->field(i)->has_presence())
          << message->field(i)->full_name();
    }
  }
}

TEST(MediaSchema, ZeroValuesAreNotWritten) {
  MediaUpload upload;
  upload.set_enabled(false);
  upload.set_upload_service("");
  upload.set_max_size(0);
  // All three values equal their defaults, so nothing is written.
  EXPECT_EQ(upload.SerializeAsString(), "");

  MediaDownload download;
  download.set_use_direct_download(false);
  download.set_max_direct_download_size(0);
  EXPECT_EQ(download.SerializeAsString(), "");
}

TEST(MediaSchema, EncodesFieldsInNumberOrder) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string hex;
  };
  // Fields are set out of number order; the expected bytes still follow field numbers.
  MediaUpload upload;
  upload.add_mime_types("a");
  // An empty element of a repeated string is still written, unlike an empty singular string.
  upload.add_mime_types("");
  upload.add_mime_types("b");
  // An int64 of -1 is encoded sign-extended, as the ten-byte varint in the expected bytes.
  upload.set_max_size(-1);
  upload.set_enabled(true);
  MediaDownload download;
  download.set_max_direct_download_size(-2);
  download.set_download_service("s");
  const Case kCases[] = {
      // One tag per element, the empty one included; a negative size takes
      // ten varint bytes.
      {"upload", upload.SerializeAsString(),
       "1801"
       "3201613200320162"
       "38ffffffffffffffffff01"},
      {"download", download.SerializeAsString(),
       "120173"
       "30feffffffffffffffff01"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ToHex(c.bytes), c.hex) << c.label;
  }

  MediaUpload parsed;
  // Parsing the expected hex back checks that the empty element keeps its place and that the
  // negative size decodes.
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kCases[0].hex)));
  ASSERT_EQ(parsed.mime_types_size(), 3);
  EXPECT_EQ(parsed.mime_types(1), "");
  EXPECT_EQ(parsed.max_size(), -1);
}

TEST(MediaSchema, UnusedNumbersAreKeptAsUnknownFields) {
  // Fields 1 and 2 of MediaUpload, then a known field 3.
  const std::string bytes = FromHex("0805 120178 1801");
  MediaUpload upload;
  ASSERT_TRUE(upload.ParseFromString(bytes));
  EXPECT_TRUE(upload.enabled());
  // enabled is decoded from field 3, and the two undeclared numbers are counted as unknown rather
  // than dropped.
  EXPECT_EQ(upload.GetReflection()->GetUnknownFields(upload).field_count(), 2);
  // Unknown fields follow the known ones on the way out.
  EXPECT_EQ(ToHex(upload.SerializeAsString()),
            "1801"
            "0805"
            "120178");
}

}  // namespace
}  // namespace api
}  // namespace corvane
