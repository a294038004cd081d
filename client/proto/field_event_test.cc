/*
 * Pins the field-event enumeration to its declared names and numbers, and checks that its schema
 * file carries exactly one file option: the logging marker from the imported annotations file. The
 * first test compares the whole name-number list, so adding, renaming or renumbering a value means
 * updating that list. Validity, name lookup and the zero default are then checked around the gap
 * at 1, where no value is declared.
 */
#include <vector>

#include "client/proto/field_event.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "logs/proto/logs_annotations/logs_annotations.pb.h"
#include "testing/schema_test_util.h"

namespace quarn {
namespace {

// Shared by both tests that look the schema file up by path.
constexpr char kFile[] = "client/proto/field_event.proto";

TEST(ClientFieldEvent, FileMatchesItsDeclaration) {
  const auto* file = testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  testing::ExpectFileHeader(
      file, "quarn", "proto2",
      {"logs/proto/logs_annotations/logs_annotations.proto"});
  testing::ExpectTopLevelTypes(file, {}, {"FieldEvent"});
  // The file defines no extensions of its own; the marker it uses is an extension declared in the
  // imported annotations file.
  EXPECT_EQ(file->extension_count(), 0);
  testing::ExpectEnumValues(
      FieldEvent_descriptor(),
      {
          {"UNKNOWN_FIELD_EVENT", 0},
          {"VARNEL_FILES_GET", 2},
          {"VARNEL_FILES_UPDATE", 3},
          {"VARNEL_FILES_INSERT", 4},
          {"VARNEL_FILES_COPY", 5},
          {"VARNEL_FILES_REMOVE", 6},
          {"VARNEL_FILES_DELETE", 7},
          {"VARNEL_FILES_GENERATEID", 8},
          {"VARNEL_FILES_LIST", 9},
          {"VARNEL_CHANGES_GET_LARGEST_ID", 10},
          {"VARNEL_CHANGES_LIST", 11},
          {"VARNEL_REVISIONS_GET", 12},
          {"VARNEL_REVISIONS_UPDATE", 13},
          {"VARNEL_REVISIONS_LIST", 14},
          {"VARNEL_GET_ROOT_ID", 15},
          {"VARNEL_BATCH_REQUEST", 16},
          {"VARNEL_FILES_GENERATEIDS", 17},
          {"TOTAL_SYNC_TIME", 18},
          {"VARNEL_SETTINGS_LIST", 19},
          {"VARNEL_TEAM_ZELTOS_LIST", 20},
          {"VARNEL_TEAM_ZELTO_GET", 21},
          {"INITIALIZE_COMPLETE", 22},
          {"CONTENT_READ_CACHE_HIT", 23},
          {"CONTENT_READ_CACHE_MISS", 24},
          {"DATABASE_CORRUPTION", 25},
          {"VARNEL_OUT_OF_ORDER_BATCH_RESPONSES", 26},
          {"BACKFILL_DOWNLOAD_TIME", 27},
          {"CONTENT_CACHE_DATABASE_CORRUPTION", 28},
          {"DATABASE_CORRUPTION_RECOVERY_DROP_INDEXES", 29},
          {"SQLITE_IO_ERROR", 30},
          {"METADATA_DATABASE_CORRUPTION", 31},
          {"PREFETCHED_EXISTING_CLOUD_ID", 32},
          {"CHANGE_LOG_FETCH_TIME", 33},
          {"LIST_CHANGES_REQUEST", 34},
          {"LIST_CHANGES_REQUEST_TEAM_ZELTO", 35},
          {"VARNEL_WORKSPACES_LIST", 36},
          {"VARNEL_WORKSPACES_UPDATE", 37},
          {"VARNEL_WORKSPACES_INSERT", 38},
          {"VARNEL_WORKSPACES_DELETE", 39},
          {"VARNEL_WORKSPACES_GET", 40},
          {"PROXY_FOR_URL_RESOLUTION", 41},
          {"VARNEL_APPROVALS_LIST", 42},
          {"VARNEL_APPROVALS_GET", 43},
          {"VARNEL_APPROVAL_EVENTS_LIST", 44},
          {"VARNEL_APPROVALS_INSERT", 45},
          {"VARNEL_APPROVALS_CANCEL", 46},
          {"VARNEL_APPROVALS_COMMENT", 47},
          {"VARNEL_APPROVALS_APPROVE", 48},
          {"VARNEL_APPROVALS_DECLINE", 49},
          {"VARNEL_APPROVALS_RECORD_DECISION", 50},
          {"VARNEL_APPROVALS_SET_DUE_TIME", 51},
          {"VARNEL_APPROVALS_CHANGE_REVIEWERS", 52},
      });
}

TEST(ClientFieldEvent, FileSetsOnlyTheLoggingMarker) {
  const auto* file = testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  // File options are a message, so the marker is read as an extension of FileOptions through the
  // generated extension identifier.
  const google::protobuf::FileOptions& options = file->options();
  EXPECT_TRUE(
      options.GetExtension(logs_proto::file_not_used_for_logging_except_enums));
  std::vector<const google::protobuf::FieldDescriptor*> set;
  // ListFields returns only fields that are set, known extensions included, so a size of one
  // proves the marker is the sole file option.
  options.GetReflection()->ListFields(options, &set);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]->full_name(),
            "logs_proto.file_not_used_for_logging_except_enums");
  // An option the linked code could not name would land among the unknown fields, so zero here
  // rules out options beyond the one listed.
  EXPECT_EQ(options.unknown_fields().field_count(), 0);
}

TEST(ClientFieldEvent, IsValidForZeroAndTwoTo52) {
  // The loop runs past both ends and through the hole at 1, which IsValid rejects even though it
  // lies between 0 and 2.
  for (int n = -2; n <= 54; ++n) {
    EXPECT_EQ(FieldEvent_IsValid(n), n == 0 || (n >= 2 && n <= 52)) << n;
  }
}

// Traces are named after the value; 1 has no name, and UNKNOWN_FIELD_EVENT is
// what an unset field of this type reads.
TEST(ClientFieldEvent, NamesComeFromTheDescriptor) {
  // Name() of a number with no declared value gives an empty string rather than failing, and the
  // descriptor lookup agrees by returning null.
  EXPECT_EQ(FieldEvent_Name(1), "");
  EXPECT_EQ(FieldEvent_descriptor()->FindValueByNumber(1), nullptr);
  EXPECT_EQ(FieldEvent_Name(VARNEL_FILES_GET), "VARNEL_FILES_GET");
  EXPECT_EQ(FieldEvent_Name(VARNEL_APPROVALS_CHANGE_REVIEWERS),
            "VARNEL_APPROVALS_CHANGE_REVIEWERS");
  // value(0) is the first declared value, which is what an unset field of this type reads; here it
  // also carries number 0.
  EXPECT_EQ(FieldEvent_descriptor()->value(0)->name(), "UNKNOWN_FIELD_EVENT");
  EXPECT_EQ(FieldEvent_descriptor()->value(0)->number(), 0);
}

}  // namespace
}  // namespace quarn
