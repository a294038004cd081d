/*
 * Checks the generated code for status.proto against its expected declaration and behaviour. The
 * reflection tests look the file up by path through the schema helpers and pin the header,
 * imports, top-level types, the ExtendedStatus fields, the Status values in declaration order, the
 * file options and the deprecation flags. The remaining tests use the generated Status_* functions
 * and the ExtendedStatus message directly to cover range checks, names, defaults, Clear, exact
 * wire bytes, and how numbers outside the enum survive a parse and re-serialize round trip. Each
 * test stands alone and shares no state beyond the path constant.
 */
#include <climits>
#include <string>
#include <vector>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/status.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "logs/proto/logs_annotations/logs_annotations.pb.h"
#include "testing/schema_test_util.h"

namespace zelto {
namespace ds {
namespace {

using quarn::testing::FromHex;
using quarn::testing::ToHex;

// The path must match the one the schema registry holds; otherwise the lookup in each test that
// uses it yields null and the ASSERT_NE after it ends that test.
constexpr char kFile[] = "dataservice/proto/status.proto";

TEST(DataserviceStatus, FileMatchesItsDeclaration) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  // Stopping here keeps the helpers below from ever receiving a null descriptor.
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"apps/lumo/lumo.proto",
       "logs/proto/logs_annotations/logs_annotations.proto"});
  // Only the status field has a declared default, GENERIC_ERROR, so an empty ExtendedStatus reads
  // as an error rather than as the first enum value.
  quarn::testing::ExpectTopLevelTypes(file, {"ExtendedStatus"}, {"Status"});
  quarn::testing::ExpectFields(
      ExtendedStatus::descriptor(),
      {
          {1, "status", "optional", "zelto.ds.Status", "GENERIC_ERROR"},
          {2, "http_code", "optional", "int32"},
          {3, "reason", "optional", "string"},
          {4, "message", "optional", "string"},
          {5, "sqlite_extended_error_code", "optional", "int32"},
          {6, "system_error_code", "optional", "int32"},
      });
}

// Declaration order, which reflection follows; it is not numeric.
TEST(DataserviceStatus, StatusValuesInDeclarationOrder) {
  // The list follows declaration order, so the numbers jump. After 76 come the SQLite values
  // numbered 106 and 126 to 197, then 77 to 125 with 193 placed among them, and finally 198 to
  // 221. Moving a value in the .proto fails this test even if its number stays the same.
  quarn::testing::ExpectEnumValues(
      Status_descriptor(),
      {
          {"SUCCESS", 1},
          {"UNAVAILABLE_WHILE_OFFLINE", 2},
          {"GENERIC_ERROR", 3},
          {"AUTH_ERROR", 4},
          {"UNSUPPORTED", 5},
          {"PARTIAL_RESULTS", 6},
          {"OPTIMISTIC_SUCCESS", 7},
          {"CANCELLED", 8},
          {"SYNC_OPERATION_ERROR", 9},
          {"TEMPORARILY_UNAVAILABLE", 10},
          {"UNAVAILABLE_RESOURCE", 11},
          {"DELETED_RESOURCE", 12},
          {"CYCLE_DETECTED", 13},
          {"INVALID_ARGUMENT", 14},
          {"FILE_EXISTS", 15},
          {"DATABASE_ERROR", 16},
          {"DATABASE_CORRUPT", 17},
          {"DATABASE_OPERATION_INTERRUPTED", 18},
          {"DATABASE_IO_ERROR", 19},
          {"DATABASE_MEMORY_ERROR", 20},
          {"TOO_MANY_OPEN_FILES", 21},
          {"UNKNOWN_STATUS", 22},
          {"PRECONDITION_FAILED", 23},
          {"NO_OP", 24},
          {"CACHE_FULL_FOR_PRECACHING", 25},
          {"PERMISSION_DENIED", 26},
          {"MISSING_ATTRIBUTE", 27},
          {"CANT_MOVE_UNOWNED_ITEM_INTO_TQ", 28},
          {"CANT_MOVE_FOLDER_INTO_TQ", 29},
          {"INTERRUPTED", 30},
          {"QUOTA_EXCEEDED", 31},
          {"RESPONSE_TOO_LARGE_ERROR", 32},
          {"DIRTY_CONTENT_CACHE_ENTRY_LOST", 33},
          {"DLP_CANT_MOVE_OUTSIDE_DOMAIN", 34},
          {"TQ_FILE_LIMIT_EXCEEDED", 35},
          {"DOMAIN_POLICY_DISABLED", 36},
          {"FILE_IO_ERROR", 37},
          {"DISK_FULL", 38},
          {"OPERATION_VALIDATION_ERROR", 39},
          {"COMMIT_OPERATION_VALIDATION_ERROR", 40},
          {"PUSH_OPERATION_VALIDATION_ERROR", 41},
          {"REVERT_OPERATION_VALIDATION_ERROR", 42},
          {"SYNC_ENGINE_ERROR", 43},
          {"CLOSE_TASK_ERROR", 44},
          {"COMMIT_FLOW_ERROR", 45},
          {"FETCH_THUMBNAIL_TASK_ERROR", 46},
          {"MERGE_TASK_ERROR", 47},
          {"OPEN_TASK_ERROR", 48},
          {"PESSIMISTIC_TASK_ERROR", 49},
          {"PUSH_TASK_ERROR", 50},
          {"SWAP_FLOW_ERROR", 51},
          {"DANCE_CARD_MANAGER_ERROR", 52},
          {"SYNC_LOCAL_STORE_ERROR", 53},
          {"SYNC_CLOUD_STORE_ERROR", 54},
          {"CLOUD_QUERY_PAGE_ERROR", 55},
          {"CLOUD_DATA_SOURCE_ERROR", 56},
          {"ZELTO_CLOUD_STORE_ERROR", 57},
          {"NETWORK_TRANSPORT_ERROR", 58},
          {"QUERY_PAGE_ERROR", 59},
          {"LOAD_CONTENT_ENTRY_ERROR", 60},
          {"SQLITE_API_ERROR", 61},
          {"SQLITE_LOCAL_STORE_ERROR", 62},
          {"SQLITE_UTIL_ERROR", 63},
          {"ITEM_ID_LOOKUP_ERROR", 64},
          {"NO_PERMISSION_TO_CREATE_FILE", 65},
          {"UNSUPPORTED_SCHEMA_DOWNGRADE", 66},
          {"DOWNLOAD_PAUSED", 67},
          {"FILE_IS_NOT_A_DIRECTORY", 68},
          {"UNAVAILABLE_RANGE", 69},
          {"ITEM_WITHOUT_LOCAL_TITLE_ERROR", 70},
          {"CANT_MOVE_CLOUD_ITEM_INTO_DO_NOT_UPLOAD_FOLDER", 71},
          {"CHECK_MOUNTED_ZELTO_ERROR", 72},
          {"SQLITE_PRAGMA_ERROR", 73},
          {"SQLITE_WAL_ERROR", 74},
          {"SQLITE_UNKNOWN_ERROR", 75},
          {"SQLITE_TRANSACTION_NOT_STARTED", 76},
          {"SQLITE_FULL_ERROR", 190},
          {"SQLITE_TOOBIG_ERROR", 191},
          {"SQLITE_PROTOCOL_ERROR", 192},
          {"SQLITE_READONLY_ERROR", 126},
          {"SQLITE_READONLY_CANTINIT_ERROR", 128},
          {"SQLITE_READONLY_CANTLOCK_ERROR", 129},
          {"SQLITE_READONLY_DBMOVED_ERROR", 130},
          {"SQLITE_READONLY_DIRECTORY_ERROR", 131},
          {"SQLITE_READONLY_RECOVERY_ERROR", 132},
          {"SQLITE_READONLY_ROLLBACK_ERROR", 133},
          {"SQLITE_CANTOPEN_ERROR", 127},
          {"SQLITE_CANTOPEN_CONVPATH_ERROR", 134},
          {"SQLITE_CANTOPEN_DIRTYWAL_ERROR", 135},
          {"SQLITE_CANTOPEN_FULLPATH_ERROR", 136},
          {"SQLITE_CANTOPEN_ISDIR_ERROR", 137},
          {"SQLITE_CANTOPEN_NOTEMPDIR_ERROR", 138},
          {"SQLITE_CANTOPEN_ENABLE_WAL_ERROR", 194},
          {"SQLITE_CANTOPEN_FOREIGN_KEY_ERROR", 195},
          {"SQLITE_CANTOPEN_REGEX_MATCHING_ERROR", 196},
          {"SQLITE_CANTOPEN_COLLATION_ERROR", 197},
          {"SQLITE_IO_ERROR", 189},
          {"SQLITE_ACCESS_IO_ERROR", 139},
          {"SQLITE_BLOCKED_IO_ERROR", 140},
          {"SQLITE_CHECKRESERVEDLOCK_IO_ERROR", 141},
          {"SQLITE_CLOSE_IO_ERROR", 142},
          {"SQLITE_CONVPATH_IO_ERROR", 143},
          {"SQLITE_DELETE_IO_ERROR", 144},
          {"SQLITE_DELETE_NOENT_IO_ERROR", 145},
          {"SQLITE_DIR_CLOSE_IO_ERROR", 146},
          {"SQLITE_DIR_FSYNC_IO_ERROR", 147},
          {"SQLITE_FSTAT_IO_ERROR", 148},
          {"SQLITE_FSYNC_IO_ERROR", 149},
          {"SQLITE_GETTEMPPATH_IO_ERROR", 150},
          {"SQLITE_LOCK_IO_ERROR", 151},
          {"SQLITE_MMAP_IO_ERROR", 152},
          {"SQLITE_NOMEM_IO_ERROR", 153},
          {"SQLITE_RDLOCK_IO_ERROR", 154},
          {"SQLITE_READ_IO_ERROR", 155},
          {"SQLITE_SEEK_IO_ERROR", 156},
          {"SQLITE_SHMLOCK_IO_ERROR", 157},
          {"SQLITE_SHMMAP_IO_ERROR", 158},
          {"SQLITE_SHMOPEN_IO_ERROR", 159},
          {"SQLITE_SHMSIZE_IO_ERROR", 160},
          {"SQLITE_SHORT_READ_IO_ERROR", 161},
          {"SQLITE_TRUNCATE_IO_ERROR", 162},
          {"SQLITE_UNLOCK_IO_ERROR", 163},
          {"SQLITE_WRITE_IO_ERROR", 164},
          {"SQLITE_BUSY_ERROR", 165},
          {"SQLITE_BUSY_RECOVERY_ERROR", 166},
          {"SQLITE_BUSY_SNAPSHOT_ERROR", 167},
          {"SQLITE_ABORT_ERROR", 168},
          {"SQLITE_ABORT_ROLLBACK_ERROR", 169},
          {"SQLITE_CONSTRAINT_ERROR", 170},
          {"SQLITE_CONSTRAINT_CHECK_ERROR", 171},
          {"SQLITE_CONSTRAINT_COMMITHOOK_ERROR", 172},
          {"SQLITE_CONSTRAINT_FOREIGNKEY_ERROR", 173},
          {"SQLITE_CONSTRAINT_FUNCTION_ERROR", 174},
          {"SQLITE_CONSTRAINT_NOTNULL_ERROR", 175},
          {"SQLITE_CONSTRAINT_PRIMARYKEY_ERROR", 176},
          {"SQLITE_CONSTRAINT_ROWID_ERROR", 177},
          {"SQLITE_CONSTRAINT_TRIGGER_ERROR", 178},
          {"SQLITE_CONSTRAINT_UNIQUE_ERROR", 179},
          {"SQLITE_CONSTRAINT_VTAB_ERROR", 180},
          {"SQLITE_CORRUPT_SEQUENCE_ERROR", 181},
          {"SQLITE_CORRUPT_VTAB_ERROR", 182},
          {"SQLITE_GENERIC_ERROR", 106},
          {"SQLITE_MISSING_COLLSEQ_ERROR", 183},
          {"SQLITE_RETRY_ERROR", 184},
          {"SQLITE_SNAPSHOT_ERROR", 185},
          {"SQLITE_LOCKED_ERROR", 186},
          {"SQLITE_LOCKED_SHAREDCACHE_ERROR", 187},
          {"SQLITE_LOCKED_VTAB_ERROR", 188},
          {"PROTO_DESERIALZIATION_ERROR", 77},
          {"UNEXPECTED_EMPTY_RESULT", 78},
          {"UNKNOWN_SCHEMA_VERSION", 79},
          {"MULTIPLE_STABLE_IDS_FOUND", 80},
          {"INVALID_LOCAL_TITLE", 81},
          {"INVALID_STABLE_ID", 82},
          {"ZELTO_CLOUD_STORE_CREATE_ERROR", 83},
          {"FETCH_TASK_ASSERTION_ERROR", 84},
          {"MISSING_STABLE_ID", 85},
          {"TIMEOUT_EXCEEDED", 86},
          {"DISK_FREE_SPACE_TOO_LOW", 87},
          {"ITEM_WITHOUT_TITLE_ERROR", 88},
          {"ITEM_WITHOUT_MIME_TYPE_ERROR", 89},
          {"STABLE_ID_LOCAL_ID_MAPPING_ERROR", 90},
          {"STABLE_ID_CLOUD_ID_MAPPING_ERROR", 91},
          {"STABLE_ID_EMPTY_ID_MAPPING_ERROR", 92},
          {"UNEXPECTED_FORMAT", 93},
          {"FALLMAT_USE_HANDLER_ERROR", 94},
          {"FALLMAT_IPC_PIPE_ERROR", 95},
          {"FALLMAT_DB_INIT_ERROR", 96},
          {"FALLMAT_HANDLE_START_ERROR", 97},
          {"FALLMAT_GET_REPORTS_ERROR", 98},
          {"UNSUPPORTED_FOR_SPOTLIGHT", 99},
          {"SIGNED_IN_WITH_WRONG_ACCOUNT", 100},
          {"DATABASE_TEMPORARILY_UNAVAILABLE", 101},
          {"DATABASE_INVALID_ARGUMENT", 102},
          {"DATABASE_OUT_OF_MEMORY", 103},
          {"DATABASE_MISUSE", 104},
          {"DATABASE_PERMISSION_DENIED", 105},
          {"FILE_SHARING_VIOLATION_ERROR", 107},
          {"TEAM_ZELTO_QUOTA_EXCEEDED", 108},
          {"SHARED_QUOTA_EXCEEDED", 109},
          {"TRANSPORT_NOT_SET", 110},
          {"FILE_TRASH_UNKNOWN_ERROR", 111},
          {"FILE_TRASH_SHORT_PATH_ERROR", 112},
          {"LOCAL_GRAPH_CREATE_FAILED", 113},
          {"LOCAL_WRITER_UNKNOWN_ERROR", 114},
          {"ROOT_MANAGER_ERROR", 115},
          {"CLOUD_STORE_CONSTRUCTION_ERROR", 116},
          {"MALFORMED_CLOUD_ID", 117},
          {"EMPTY_ITEM_ID", 118},
          {"UNEXPECTED_ITEM_ID", 119},
          {"OUT_OF_SYNC_ITEM_ID", 120},
          {"OUT_OF_SYNC_STABLE_ID", 121},
          {"INVALID_CORVANE_DOCUMENT", 193},
          {"DATABASE_CONSTRAINT", 122},
          {"DETECTED_ITEM_ID_REUSE", 123},
          {"INVALID_LOCAL_COUNTER_MUTATION", 124},
          {"NOT_IN_SYNCED_ROOT", 125},
          {"ITEM_WITH_SAME_STABLE_ID_EXISTS", 198},
          {"READ_AFTER_EOF", 199},
          {"ITEM_ALREADY_UPLOADED", 200},
          {"APPLICATION_DEPRECATED", 201},
          {"ITEM_UPLOAD_ALREADY_IN_PROGRESS", 202},
          {"ITEM_RECONSTRUCTED", 203},
          {"CANT_WRITE_ON_READ_ONLY_MODE", 204},
          {"WAITING_ON_UI", 205},
          {"MEDIA_EXISTS", 206},
          {"CONTENT_METADATA_MISMATCH", 207},
          {"ORIGINAL_FILE_NOT_EXPECTED", 208},
          {"RETRY_PENDING", 209},
          {"SHOULD_PROMPT", 210},
          {"BAD_RELOCATION_PATH", 211},
          {"LOCAL_CONTENT_NOT_UPLOADED", 212},
          {"MACHINE_ROOT_EXISTS", 213},
          {"SYNC_ROOT_REMOVED", 214},
          {"SYNC_ROOT_ALREADY_EXISTS", 215},
          {"ITEM_DOWNLOAD_CANCELLED", 216},
          {"INTERRUPTED_BY_CACHE_RESET", 217},
          {"ITEM_DOWNLOAD_ALREADY_IN_PROGRESS", 218},
          {"DOWNLOAD_RETRIES_EXCEEDED", 219},
          {"TERMINATE_WALK", 220},
          {"DO_NOT_PROMPT", 221},
      });
}

// The file sets exactly two options, its script-side namespace and the logging
// marker; every other option of the two imported annotation files stays unset.
TEST(DataserviceStatus, FileSetsOnlyItsNamespaceAndLoggingMarker) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  // Custom file options are read as extensions of FileOptions, which is why the two annotation
  // headers are included.
  const google::protobuf::FileOptions& options = file->options();
  // The script-side namespace must equal the package checked in FileMatchesItsDeclaration.
  EXPECT_EQ(options.GetExtension(lumo::js_namespace), "zelto.ds");
  EXPECT_TRUE(
      options.GetExtension(logs_proto::file_not_used_for_logging_except_enums));

  // ListFields reports only the fields that are set, extensions included, sorted by field number.
  // The expected order therefore follows the two extensions' numbers, not their order in the
  // .proto.
  std::vector<const google::protobuf::FieldDescriptor*> set;
  options.GetReflection()->ListFields(options, &set);
  std::vector<std::string> names;
  for (const auto* field : set) names.push_back(field->full_name());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "lumo.js_namespace",
                       "logs_proto.file_not_used_for_logging_except_enums"}));
  // An option that this binary cannot resolve would sit in the unknown fields and escape
  // ListFields; this check makes sure no such option exists.
  EXPECT_EQ(options.unknown_fields().field_count(), 0);
}

TEST(DataserviceStatus, IsValidAcceptsExactlyOneTo221) {
  // The loop covers 0, the two negatives below it and the three numbers just past 221, so an
  // off-by-one at either bound shows up. INT_MIN and INT_MAX then test the extremes.
  for (int n = -2; n <= 224; ++n) {
    EXPECT_EQ(Status_IsValid(n), n >= 1 && n <= 221) << n;
  }
  EXPECT_FALSE(Status_IsValid(INT_MIN));
  EXPECT_FALSE(Status_IsValid(INT_MAX));
  // Status_MIN and Status_MAX are the lowest and highest numbers, not the first and last declared.
  // Here they happen to coincide: SUCCESS is 1 and first, and DO_NOT_PROMPT is 221 and last.
  EXPECT_EQ(Status_MIN, SUCCESS);
  EXPECT_EQ(Status_MAX, DO_NOT_PROMPT);
}

TEST(DataserviceStatus, OnlyValues194To197AreDeprecated) {
  const auto* status = Status_descriptor();
  // With 221 values and IsValid accepting exactly 1 to 221, every number in the range has exactly
  // one value, with no gaps or aliases.
  ASSERT_EQ(status->value_count(), 221);
  for (int i = 0; i < status->value_count(); ++i) {
    const auto* value = status->value(i);
    // The comparison runs both ways: it fails if one of 194 to 197 lacks the deprecated option,
    // and also if any other value carries it.
    EXPECT_EQ(value->options().deprecated(),
              value->number() >= 194 && value->number() <= 197)
        << value->name();
  }
}

// Log lines print a status by its name; a number that is not a value has none.
TEST(DataserviceStatus, NamesComeFromTheDescriptor) {
  EXPECT_EQ(Status_Name(AUTH_ERROR), "AUTH_ERROR");
  EXPECT_EQ(Status_Name(197), "SQLITE_CANTOPEN_COLLATION_ERROR");
  // Numbers with no declared value yield an empty name rather than the number as text; 0 and 222
  // are just outside the range.
  EXPECT_EQ(Status_Name(0), "");
  EXPECT_EQ(Status_Name(222), "");
  EXPECT_EQ(Status_descriptor()->FindValueByNumber(0), nullptr);
  // Starting from SUCCESS lets the next check show that Status_Parse actually wrote
  // INVALID_ARGUMENT into the variable.
  Status parsed = SUCCESS;
  ASSERT_TRUE(Status_Parse("INVALID_ARGUMENT", &parsed));
  EXPECT_EQ(parsed, INVALID_ARGUMENT);
  EXPECT_FALSE(Status_Parse("NOT_A_STATUS", &parsed));
  // With no value 0, a Status field without a declared default reads as the
  // first declared value.
  EXPECT_EQ(Status_descriptor()->value(0)->number(), SUCCESS);
}

TEST(DataserviceStatus, ExtendedStatusDefaultsToGenericError) {
  ExtendedStatus status;
  EXPECT_FALSE(status.has_status());
  // An unset field reads as its declared default, GENERIC_ERROR, not as SUCCESS; callers must
  // check has_status to tell "unset" from a real error.
  EXPECT_EQ(status.status(), GENERIC_ERROR);
  // Every field is optional, so an empty message still counts as initialized.
  EXPECT_TRUE(status.IsInitialized());
  // Only fields that have been set are written, so a message with no fields set encodes to no
  // bytes at all.
  EXPECT_EQ(status.SerializeAsString(), "");

  status.set_status(SUCCESS);
  status.set_http_code(200);
  EXPECT_EQ(status.status(), SUCCESS);
  // Clear resets presence as well as values, so the status falls back to GENERIC_ERROR and
  // http_code to 0.
  status.Clear();
  EXPECT_FALSE(status.has_status());
  EXPECT_EQ(status.status(), GENERIC_ERROR);
  EXPECT_EQ(status.http_code(), 0);
}

TEST(DataserviceStatus, ExtendedStatusEncodesEveryField) {
  ExtendedStatus status;
  status.set_status(AUTH_ERROR);
  status.set_http_code(401);
  status.set_reason("auth");
  status.set_message("expired");
  status.set_sqlite_extended_error_code(1034);
  status.set_system_error_code(-5);
  // A negative int32 is sign-extended to a ten-byte varint.
  const std::string kHex =
      "0804"
      "109103"
      "1a0461757468"
      "220765787069726564"
      "288a08"
      "30fbffffffffffffffff01";
  // The expected hex has one group per field, in field-number order, which is the order the
  // generated serializer writes. Any change in a value, an encoding or the field order alters the
  // exact string.
  EXPECT_EQ(ToHex(status.SerializeAsString()), kHex);

  ExtendedStatus parsed;
  // Parsing the same bytes back must restore all six values, including the negative
  // system_error_code.
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.status(), AUTH_ERROR);
  EXPECT_EQ(parsed.http_code(), 401);
  EXPECT_EQ(parsed.reason(), "auth");
  EXPECT_EQ(parsed.message(), "expired");
  EXPECT_EQ(parsed.sqlite_extended_error_code(), 1034);
  EXPECT_EQ(parsed.system_error_code(), -5);
}

// Deprecated values are ordinary values on the wire and in text.
TEST(DataserviceStatus, DeprecatedValuesParseSerializeAndPrint) {
  // The loop covers the four deprecated numbers, 194 to 197.
  for (int n = 194; n <= 197; ++n) {
    SCOPED_TRACE(n);
    ExtendedStatus status;
    // The cast is needed because the setter takes a Status, not an int.
    status.set_status(static_cast<Status>(n));
    const std::string bytes = status.SerializeAsString();
    ExtendedStatus parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_TRUE(parsed.has_status());
    // Unlike the out-of-range numbers in the next test, a deprecated value is still declared, so
    // the parser sets the field and leaves nothing in the unknown fields.
    EXPECT_EQ(parsed.status(), n);
    EXPECT_EQ(parsed.unknown_fields().field_count(), 0);

    std::string text;
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(parsed, &text));
    // Text format prints the value by its declared name, exactly as it would for any other value.
    EXPECT_EQ(text, "status: " + Status_Name(n) + "\n");
  }
  ExtendedStatus status;
  status.set_status(static_cast<Status>(194));
  // Pins one encoding: 194 is above 127, so after the one-byte tag its varint takes two bytes.
  EXPECT_EQ(ToHex(status.SerializeAsString()), "08c201");
}

// A number outside 1..221 does not set the field; it stays among the unknown
// fields and is written back, after the known fields.
TEST(DataserviceStatus, UndeclaredStatusNumbersAreKeptAsUnknown) {
  // Pairs an input in hex with the bytes expected from re-serializing the parsed message.
  struct Case {
    const char* input;
    const char* written_back;
  };
  // Each input carries a field-1 varint that is not a Status number; the last one also carries a
  // known field after it, which the write-back moves ahead of the unknown field.
  const Case kCases[] = {
      {"0800", "0800"},
      {"08de01", "08de01"},
      {"08ffffffffffffffffff01", "08ffffffffffffffffff01"},
      {"08de01 1001", "1001 08de01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    ExtendedStatus status;
    ASSERT_TRUE(status.ParseFromString(FromHex(c.input)));
    EXPECT_FALSE(status.has_status());
    EXPECT_EQ(status.status(), GENERIC_ERROR);
    // Exactly one unknown field is expected, the rejected status, under its original field number
    // 1.
    ASSERT_EQ(status.unknown_fields().field_count(), 1);
    EXPECT_EQ(status.unknown_fields().field(0).number(), 1);
    // Both sides go through hex conversion, so the spaces in written_back do not affect the
    // comparison.
    EXPECT_EQ(ToHex(status.SerializeAsString()),
              ToHex(FromHex(c.written_back)));
  }
}

}  // namespace
}  // namespace ds
}  // namespace zelto
