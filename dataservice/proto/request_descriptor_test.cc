// The common request descriptor and the reduced one that data-service requests
// carry. The common file lives in common/data, which holds no code; its tests
// sit here beside the reduced descriptor that shares its enumerations.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apps/lumo/lumo.pb.h"
#include "common/data/request_descriptor.pb.h"
#include "dataservice/proto/dataservice_request_descriptor.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/text_format.h"
#include "gtest/gtest.h"
#include "logs/proto/logs_annotations/logs_annotations.pb.h"
#include "testing/schema_test_util.h"

// The deprecated fields are exercised on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace apps {
namespace zelto {
namespace common {
namespace data {
namespace {

using quarn::testing::FromHex;
using quarn::testing::ToHex;
using ::zelto::ds::DataserviceRequestDescriptor;

// Inclusive number ranges, as a validity test should accept them.
using Ranges = std::vector<std::pair<int, int>>;

bool InRanges(const Ranges& ranges, int n) {
  for (const auto& range : ranges) {
    if (n >= range.first && n <= range.second) return true;
  }
  return false;
}

// Checks `is_valid` against `ranges` over every number from -2 to 50001 and at
// the ends of the int32 range.
template <typename IsValid>
void ExpectValidExactlyIn(IsValid is_valid, const Ranges& ranges) {
  // The sweep runs from -2 to 50001, so it passes below zero and one past ALL_ORIGINATOR_APPS at
  // 50000, the largest number any enumeration in this file declares.
  for (int n = -2; n <= 50001; ++n) {
    // ASSERT stops at the first mismatch and returns from this helper only, so one wrong number
    // reports once instead of thousands of times; the streamed n names it.
    ASSERT_EQ(is_valid(n), InRanges(ranges, n)) << n;
  }
  // The int32 extremes lie far outside the sweep, so they are checked on their own; no enumeration
  // here declares either.
  EXPECT_FALSE(is_valid(INT32_MIN));
  EXPECT_FALSE(is_valid(INT32_MAX));
}

// Compares the common file's package, syntax, imports and top-level types, then each field of the
// message with its number, label, type and default, in declaration order.
TEST(RequestDescriptor, FileMatchesItsDeclaration) {
  const auto* file =
      quarn::testing::FindSchemaFile("common/data/request_descriptor.proto");
  // ASSERT ends the test here, since every later call would read through a null file.
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "apps.zelto.common.data", "proto2",
      {"apps/lumo/lumo.proto",
       "logs/proto/logs_annotations/logs_annotations.proto"});
  quarn::testing::ExpectTopLevelTypes(file, {"RequestDescriptor"}, {});

  // Fields 8 to 10 come before 5 to 7 in reflection and text output.
  quarn::testing::ExpectFields(
      RequestDescriptor::descriptor(),
      {
          {1, "reason", "optional",
           "apps.zelto.common.data.RequestDescriptor.Reason", "UNKNOWN_REASON"},
          {2, "originator_app", "optional",
           "apps.zelto.common.data.RequestDescriptor.OriginatorApp",
           "UNKNOWN_ORIGINATOR_APP"},
          {3, "user_type", "optional",
           "apps.zelto.common.data.RequestDescriptor.UserType",
           "UNKNOWN_USER_TYPE"},
          {4, "sync_type", "optional",
           "apps.zelto.common.data.RequestDescriptor.SyncType",
           "UNKNOWN_SYNC_TYPE"},
          {8, "open_zelto_enum", "optional",
           "apps.zelto.common.data.RequestDescriptor.BooleanValue",
           "UNKNOWN_VALUE"},
          {9, "mutation_precondition_enum", "optional",
           "apps.zelto.common.data.RequestDescriptor.BooleanValue",
           "UNKNOWN_VALUE"},
          {10, "error_recovery_enum", "optional",
           "apps.zelto.common.data.RequestDescriptor.BooleanValue",
           "UNKNOWN_VALUE"},
          {5, "open_zelto", "optional", "bool", "false"},
          {6, "mutation_precondition", "optional", "bool", "false"},
          {7, "error_recovery", "optional", "bool", "false"},
          {11, "feature_rollout_label", "optional", "string"},
          {12, "user_in_domainless_customer", "optional",
           "apps.zelto.common.data.RequestDescriptor.BooleanValue",
           "UNKNOWN_VALUE"},
      });
  const auto* message = RequestDescriptor::descriptor();
  // The check runs both ways: only fields 5 to 7 may carry the deprecated option, so marking field
  // 8 or unmarking field 6 fails, and the streamed number names the field.
  for (int i = 0; i < message->field_count(); ++i) {
    const int number = message->field(i)->number();
    EXPECT_EQ(message->field(i)->options().deprecated(),
              number >= 5 && number <= 7)
        << number;
  }
  // Nested enumeration names are gathered in declaration order and compared as one list, so an
  // added, missing or reordered enumeration fails.
  std::vector<std::string> enums;
  for (int i = 0; i < message->enum_type_count(); ++i) {
    enums.push_back(message->enum_type(i)->name());
  }
  EXPECT_EQ(enums,
            (std::vector<std::string>{"Reason", "OriginatorApp", "UserType",
                                      "SyncType", "BooleanValue"}));
}

// The reduced message's two enum fields use the common file's Reason and SyncType types, so both
// messages share one set of enum numbers.
TEST(RequestDescriptor, ReducedFileMatchesItsDeclaration) {
  const auto* file = quarn::testing::FindSchemaFile(
      "dataservice/proto/dataservice_request_descriptor.proto");
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"common/data/request_descriptor.proto", "apps/lumo/lumo.proto"});
  quarn::testing::ExpectTopLevelTypes(file, {"DataserviceRequestDescriptor"},
                                      {});
  quarn::testing::ExpectFields(
      DataserviceRequestDescriptor::descriptor(),
      {
          {1, "reason", "optional",
           "apps.zelto.common.data.RequestDescriptor.Reason"},
          {2, "open_zelto", "optional", "bool", "false"},
          {3, "sync_type", "optional",
           "apps.zelto.common.data.RequestDescriptor.SyncType"},
          {4, "error_recovery", "optional", "bool", "false"},
      });
}

// Each file names its own package as the script-side namespace; only the
// common file carries the logging marker.
TEST(RequestDescriptor, FileOptions) {
  // Both file checks go through a message's descriptor, so they read the options of the
  // compiled-in files.
  const auto* common = RequestDescriptor::descriptor()->file();
  EXPECT_EQ(common->options().GetExtension(lumo::js_namespace),
            "apps.zelto.common.data");
  EXPECT_TRUE(common->options().GetExtension(
      logs_proto::file_not_used_for_logging_except_enums));

  const auto* reduced = DataserviceRequestDescriptor::descriptor()->file();
  EXPECT_EQ(reduced->options().GetExtension(lumo::js_namespace), "zelto.ds");
  // HasExtension is used because an unset bool extension reads false through GetExtension and
  // could not tell absent from false.
  EXPECT_FALSE(reduced->options().HasExtension(
      logs_proto::file_not_used_for_logging_except_enums));
}

// The expected list follows declaration order, not numeric order: CREATE_SHORTCUT 1415 sits
// between CREATE_FILE 202 and CREATE_REVISION 203, and VIEW_OTHER 119 follows VIEW_BACKUPS 122.
TEST(RequestDescriptor, ReasonValuesInDeclarationOrder) {
  quarn::testing::ExpectEnumValues(
      RequestDescriptor_Reason_descriptor(),
      {
          {"UNKNOWN_REASON", 0},
          {"VIEW_MY_ZELTO", 101},
          {"VIEW_FOLDER", 102},
          {"VIEW_SHARED_WITH_ME", 103},
          {"VIEW_STARRED", 104},
          {"VIEW_TRASH", 105},
          {"VIEW_RECENT", 106},
          {"VIEW_QUOTA", 107},
          {"VIEW_LUMENY", 108},
          {"VIEW_ORGANIZE", 109},
          {"VIEW_ACTIVITY", 110},
          {"VIEW_SEARCH", 111},
          {"VIEW_SHARED_ZELTOS", 117},
          {"VIEW_DEVICES", 121},
          {"VIEW_BACKUPS", 122},
          {"VIEW_OTHER", 119},
          {"AUTHORIZE_OBJECT", 118},
          {"VIEW_APPROVALS", 123},
          {"VIEW_FOLDER_LINK", 124},
          {"VIEW_OFFLINE", 125},
          {"VIEW_ALL_DOCUMENTS", 126},
          {"VIEW_ALL_ITEMS", 127},
          {"VIEW_DOCUMENT_TYPE", 128},
          {"VIEW_DEVICE_FILES", 129},
          {"VIEW_METADATA", 112},
          {"VIEW_USER_METADATA", 120},
          {"VIEW_FOLDER_TREE", 113},
          {"PREVIEW_OBJECT", 114},
          {"OPEN_OBJECT", 115},
          {"LOCATE_OBJECT", 116},
          {"CREATE_PLASTER", 201},
          {"CREATE_FILE", 202},
          {"CREATE_SHORTCUT", 1415},
          {"CREATE_REVISION", 203},
          {"CREATE_FOLDER", 204},
          {"CREATE_APP_CONTENT", 205},
          {"CREATE_APP_DATA", 206},
          {"SYNC_INITIAL", 301},
          {"SYNC_POLL_FOR_CHANGES", 302},
          {"SYNC_PUSHED_CHANGES", 303},
          {"SYNC_OTHER", 304},
          {"SYNC_BACKFILL", 305},
          {"SYNC_REFRESH", 306},
          {"SYNC_EXTERNAL_APP_HINTS", 307},
          {"SYNC_REFRESH_STALE_SHORTCUTS", 308},
          {"POLL_FOR_CHANGES_FORCE_FOLDER_REFRESH", 1450},
          {"POLL_FOR_CHANGES_FOREGROUND_TIMER", 1451},
          {"POLL_FOR_CHANGES_BACKGROUND_TIMER", 1452},
          {"POLL_FOR_CHANGES_NOTIFICATION", 1453},
          {"POLL_FOR_CHANGES_APP_STARTUP", 1454},
          {"BACKUP", 401},
          {"RESTORE", 402},
          {"DELETE_BACKUP", 403},
          {"LIST_TEAM_ZELTOS", 501},
          {"VIEW_TEAM_ZELTO", 502},
          {"CREATE_TEAM_ZELTO", 503},
          {"UPDATE_TEAM_ZELTO_METADATA", 504},
          {"UPDATE_TEAM_ZELTO_SHARING", 505},
          {"DELETE_TEAM_ZELTO", 506},
          {"LIST_TEAM_ZELTO_TRASH", 507},
          {"EMPTY_TEAM_ZELTO_TRASH", 508},
          {"MOVE_INTO_TEAM_ZELTO", 509},
          {"MOVE_OUT_OF_TEAM_ZELTO", 510},
          {"MOVE_BETWEEN_TEAM_ZELTOS", 511},
          {"DELETE_TEAM_ZELTO_ITEMS", 512},
          {"TRASH_TEAM_ZELTO_ITEMS", 513},
          {"TEAM_ZELTO_PROTECTIONS_DIALOG", 11},
          {"UPDATE_CATEGORY_METADATA", 600},
          {"ADD_CATEGORY_TO_ITEM", 601},
          {"REMOVE_CATEGORY_FROM_ITEM", 602},
          {"FETCH_LINKED_CATEGORIES", 603},
          {"APPS_LIST", 700},
          {"APPS_GET", 701},
          {"APPS_DELETE_DATA", 702},
          {"APPS_AUTHORIZE", 703},
          {"APPS_INSTALL", 704},
          {"APPS_SET_AS_DEFAULT", 705},
          {"APPS_REMOVE", 706},
          {"LIST_WORKSPACES", 801},
          {"CREATE_WORKSPACE", 802},
          {"UPDATE_WORKSPACE_METADATA", 803},
          {"DELETE_WORKSPACES", 804},
          {"ADD_TO_WORKSPACE", 805},
          {"REMOVE_FROM_WORKSPACE", 806},
          {"VIEW_WORKSPACE", 807},
          {"COPY_OBJECT", 901},
          {"TRASH_OBJECT", 902},
          {"UNTRASH_OBJECT", 903},
          {"DELETE_OBJECT", 904},
          {"LIST_FILES_FOR_CONTENT_GC", 1414},
          {"UNSUBSCRIBE_OBJECT", 905},
          {"REPARENT_OBJECT", 906},
          {"ADD_TO_ZELTO", 907},
          {"SHARE_OBJECT", 908},
          {"DOWNLOAD_FILE", 909},
          {"EXPORT_FILE", 910},
          {"FULL_TEXT_SEARCH", 911},
          {"UPDATE_METADATA", 912},
          {"UPDATE_LAST_MODIFIED_DATE", 1350},
          {"UPDATE_LAST_VIEWED_DATE", 1351},
          {"UPDATE_STARRED_STATE", 1352},
          {"UPDATE_TITLE", 1353},
          {"UPDATE_COLOR", 1354},
          {"UPDATE_LOCAL_FIELD", 1355},
          {"UPDATE_USER_METADATA", 914},
          {"ON_DEMAND_UI", 913},
          {"ADMIN", 915},
          {"QUICK_ACCESS", 920},
          {"QUICK_ACCESS_BACKFILL", 921},
          {"OFFLINE_SYNC_VIEWED_BY_ME", 930},
          {"OFFLINE_SYNC_SHARED_WITH_ME", 931},
          {"OFFLINE_SYNC_OWNED_BY_ME", 932},
          {"OFFLINE_SYNC_SHADOW_DOCS_VIEWED_BY_ME", 933},
          {"OFFLINE_SYNC_SHADOW_DOCS_SHARED_WITH_ME", 934},
          {"OFFLINE_SYNC_SHADOW_DOCS_OWNED_BY_ME", 935},
          {"ACTIVITY_COLLECTION", 936},
          {"LIST_UNSUBSCRIBED_CHILDREN", 937},
          {"MESSENGER_DUAL_DELETE", 938},
          {"USER_ADDED", 939},
          {"MIXED_REASON", 1001},
          {"UNLOCK_DOCUMENT", 1002},
          {"LOCK_DOCUMENT", 1003},
          {"ABUSE_METADATA_FETCH", 1100},
          {"ABUSE_TAKEDOWN", 1101},
          {"GET_APPROVAL", 1200},
          {"LIST_APPROVALS", 1201},
          {"GET_APPROVAL_EVENT", 1202},
          {"LIST_APPROVAL_EVENTS", 1203},
          {"APPROVAL_DECISION", 1204},
          {"CANCEL_APPROVAL", 1205},
          {"CREATE_APPROVAL", 1206},
          {"REPLY_TO_APPROVAL", 1207},
          {"CHANGE_APPROVAL_REVIEWERS", 1410},
          {"SET_APPROVAL_DUE_DATE", 1411},
          {"PEOPLE_PREDICT_FALLBACK", 1300},
          {"PEOPLE_PREDICT_SHARE_WITH_ME", 1301},
          {"GET_FOLLOWING_ACL_FIXER", 1400},
          {"GET_ZELTO_INTELLIGENCE_ENTRY", 1401},
          {"GET_NOTIFICATION_GIVE_ACCESS", 1402},
          {"GET_NOTIFICATION_RENDER", 1403},
          {"GET_OPEN_URL", 1404},
          {"GET_SHARING_INFO", 1405},
          {"GET_CONTENT_SYNC", 1406},
          {"GET_CONTENT_UPLOAD", 1407},
          {"GET_CONTENT_DOWNLOAD", 1408},
          {"GET_THUMBNAIL_STATUS", 1409},
          {"GET_MY_ZELTO_ROOT", 1413},
          {"COMPANION_CONTEXT", 1412},
      });
}

// The twenty ranges cover 1+1+29+6+8+3+13+4+7+7+15+2+10+3+2+8+2+6+16+5 = 148 numbers. That equals
// the value count checked below, so no two names share a number and no valid number lacks a name.
TEST(RequestDescriptor, ReasonIsValidExactlyForItsNumbers) {
  ExpectValidExactlyIn(
      RequestDescriptor_Reason_IsValid,
      {{0, 0},       {11, 11},     {101, 129},   {201, 206},   {301, 308},
       {401, 403},   {501, 513},   {600, 603},   {700, 706},   {801, 807},
       {901, 915},   {920, 921},   {930, 939},   {1001, 1003}, {1100, 1101},
       {1200, 1207}, {1300, 1301}, {1350, 1355}, {1400, 1415}, {1450, 1454}});
  EXPECT_EQ(RequestDescriptor_Reason_descriptor()->value_count(), 148);
}

// The named values keep their relative order; the others are named by number
// and interleaved by hundreds.
TEST(RequestDescriptor, OriginatorAppNamedValuesInDeclarationOrder) {
  const auto* type = RequestDescriptor_OriginatorApp_descriptor();
  // ASSERT, since the counts below assume exactly 104 values: 53 named by number plus 51 with
  // their own names.
  ASSERT_EQ(type->value_count(), 104);
  std::vector<std::pair<std::string, int>> named;
  int numbered = 0;
  for (int i = 0; i < type->value_count(); ++i) {
    const auto* value = type->value(i);
    // rfind from position 0 can only match at the start, so this is a starts-with test;
    // UNKNOWN_ORIGINATOR_APP and MIXED_ORIGINATOR_APP contain the text but do not start with it,
    // so they go to the named list.
    if (value->name().rfind("ORIGINATOR_APP_", 0) == 0) {
      // A value named by number must spell its own number, e.g. 630 must be ORIGINATOR_APP_630; a
      // mismatch fails here but the value is still counted.
      EXPECT_EQ(value->name(),
                "ORIGINATOR_APP_" + std::to_string(value->number()));
      ++numbered;
    } else {
      named.emplace_back(value->name(), value->number());
    }
  }
  EXPECT_EQ(numbered, 53);
  // Compared as pairs in declaration order, so both the names and their relative order are fixed,
  // e.g. ZELTO_ABUSE_SERVER 645 before ZELTO_BATCH 618.
  EXPECT_EQ(named, (std::vector<std::pair<std::string, int>>{
                       {"UNKNOWN_ORIGINATOR_APP", 0},
                       {"ZELTO_PELLAM_API", 101},
                       {"ZELTO_PELLAM_APP", 102},
                       {"PELLAM_BACKUP", 103},
                       {"PELLAM_BACKUP_BATCH", 104},
                       {"ZELTO_IOS_APP", 201},
                       {"ZELTO_WEB_DESKTOP", 301},
                       {"ZELTO_WEB_MOBILE", 302},
                       {"ZELTO_WEB_FILE_VIEWER", 303},
                       {"ZELTO_WEB_BACKGROUND_SYNC", 310},
                       {"ZELTO_DESKTOP_SYNC_CLIENT", 401},
                       {"ZELTO_FS", 404},
                       {"MISC_FIRST_PARTY_APP", 601},
                       {"ZELTO_API", 607},
                       {"ZELTO_SERVICE", 609},
                       {"ZELTO_SERVICE_PUBSUB", 615},
                       {"ZELTO_STORAGE_SERVER", 616},
                       {"ZELTO_ABUSE_SERVER", 645},
                       {"ZELTO_BATCH", 618},
                       {"ZELTO_BATCH_BLOB_VERIFICATION", 619},
                       {"ZELTO_BATCH_CHECKSUMS", 628},
                       {"ZELTO_BATCH_CLEANUP", 621},
                       {"ZELTO_BATCH_DATA_LOCATION", 622},
                       {"ZELTO_BATCH_ORPHAN_BLOBS", 626},
                       {"ZELTO_BATCH_V1_MIGRATION", 625},
                       {"ZELTO_LUMENY_BACKUP", 610},
                       {"ZELTO_FRONTEND_WEB_SERVER", 608},
                       {"ACTIVITY", 611},
                       {"ZELTO_ACTIVITY_INTAKE", 623},
                       {"ZELTO_ACTIVITY_INTAKE_RETRY", 627},
                       {"ZELTO_ACTIVITY_QUERY", 624},
                       {"ZELTO_VALIDATORS", 653},
                       {"ZELTO_SHARING_SERVER", 654},
                       {"SHARING_WEB", 655},
                       {"ITEM_SUGGEST", 700},
                       {"DAMAGE_ESTIMATOR_PROBER", 800},
                       {"THIRD_PARTY_APP", 901},
                       {"MESSENGER_BACKUP_APP", 902},
                       {"CLOUD_SECURITY_APP", 903},
                       {"TEAM_CHAT_APP", 904},
                       {"COMMAND_LINE_SYNC_TOOL", 905},
                       {"ENTERPRISE_BACKUP_APP", 906},
                       {"CLOUD_BACKUP_SERVICE", 907},
                       {"WORKSPACE_BACKUP_APP", 908},
                       {"VIRTUAL_DISK_APP", 909},
                       {"MIXED_ORIGINATOR_APP", 1201},
                       {"LOAD_TEST", 1700},
                       {"PARTNER_CUSTOMER_MIGRATION", 1800},
                       {"MIGRATING_ORIGINATOR_APP", 1900},
                       {"ZELTO_VISIBILITY_TOOL", 2000},
                       {"ALL_ORIGINATOR_APPS", 50000},
                   }));
}

// The ranges total 104 numbers, equal to the value count asserted above, so each value has its own
// number; 50000 is why the shared sweep reaches 50001.
TEST(RequestDescriptor, OriginatorAppIsValidExactlyForItsNumbers) {
  ExpectValidExactlyIn(
      RequestDescriptor_OriginatorApp_IsValid,
      {{0, 0},       {101, 104},   {201, 208},   {301, 311},    {401, 404},
       {406, 410},   {501, 501},   {601, 628},   {630, 630},    {635, 637},
       {640, 646},   {650, 656},   {700, 700},   {800, 800},    {901, 909},
       {1201, 1201}, {1400, 1403}, {1500, 1500}, {1600, 1601},  {1700, 1700},
       {1800, 1800}, {1900, 1900}, {2000, 2000}, {50000, 50000}});
}

// UserType declares PROD 1 after PREMIUM 6; the expected list keeps that declaration order while
// the validity range below is numeric, so 0 to 6 forms one range.
TEST(RequestDescriptor, SmallEnumsInDeclarationOrder) {
  quarn::testing::ExpectEnumValues(RequestDescriptor_UserType_descriptor(),
                                   {{"UNKNOWN_USER_TYPE", 0},
                                    {"CORP", 2},
                                    {"CONSUMER", 3},
                                    {"BASIC", 4},
                                    {"EDUCATION", 5},
                                    {"PREMIUM", 6},
                                    {"PROD", 1},
                                    {"MIXED_USER_TYPE", 101}});
  quarn::testing::ExpectEnumValues(RequestDescriptor_SyncType_descriptor(),
                                   {{"UNKNOWN_SYNC_TYPE", 0},
                                    {"SYNCHRONOUS", 1},
                                    {"ASYNCHRONOUS", 2},
                                    {"MIXED_SYNC_TYPE", 101}});
  quarn::testing::ExpectEnumValues(RequestDescriptor_BooleanValue_descriptor(),
                                   {{"UNKNOWN_VALUE", 0},
                                    {"TRUE_VALUE", 1},
                                    {"FALSE_VALUE", 2},
                                    {"MIXED_VALUE", 3}});
  ExpectValidExactlyIn(RequestDescriptor_UserType_IsValid,
                       {{0, 6}, {101, 101}});
  ExpectValidExactlyIn(RequestDescriptor_SyncType_IsValid,
                       {{0, 2}, {101, 101}});
  ExpectValidExactlyIn(RequestDescriptor_BooleanValue_IsValid, {{0, 3}});
}

TEST(RequestDescriptor, UnsetFieldsReadTheirDefaults) {
  RequestDescriptor descriptor;
  // No field of either message is required, so an empty message is already initialized.
  EXPECT_TRUE(descriptor.IsInitialized());
  // Unset proto2 enum fields read their declared defaults, here the zero UNKNOWN values.
  EXPECT_EQ(descriptor.reason(), RequestDescriptor::UNKNOWN_REASON);
  EXPECT_EQ(descriptor.originator_app(),
            RequestDescriptor::UNKNOWN_ORIGINATOR_APP);
  EXPECT_EQ(descriptor.user_type(), RequestDescriptor::UNKNOWN_USER_TYPE);
  EXPECT_EQ(descriptor.sync_type(), RequestDescriptor::UNKNOWN_SYNC_TYPE);
  EXPECT_EQ(descriptor.open_zelto_enum(), RequestDescriptor::UNKNOWN_VALUE);
  EXPECT_EQ(descriptor.user_in_domainless_customer(),
            RequestDescriptor::UNKNOWN_VALUE);
  EXPECT_FALSE(descriptor.open_zelto());
  EXPECT_EQ(descriptor.feature_rollout_label(), "");
  // Reading a default never sets presence, so nothing is written and the encoding is empty.
  EXPECT_EQ(descriptor.SerializeAsString(), "");

  DataserviceRequestDescriptor reduced;
  EXPECT_TRUE(reduced.IsInitialized());
  // The reduced message's enum fields compare against RequestDescriptor constants because they use
  // the common enum types.
  EXPECT_EQ(reduced.reason(), RequestDescriptor::UNKNOWN_REASON);
  EXPECT_EQ(reduced.sync_type(), RequestDescriptor::UNKNOWN_SYNC_TYPE);
  EXPECT_FALSE(reduced.open_zelto());
  EXPECT_FALSE(reduced.error_recovery());
  EXPECT_EQ(reduced.SerializeAsString(), "");
}

// Only the descriptor keeps the declaration order: the binary encoding and the
// text output both list fields by number. The deprecated booleans are ordinary
// fields, independent of the enum fields that superseded them.
TEST(RequestDescriptor, EncodesAndPrintsInNumberOrder) {
  RequestDescriptor descriptor;
  descriptor.set_reason(RequestDescriptor::SYNC_PUSHED_CHANGES);
  descriptor.set_originator_app(RequestDescriptor::ALL_ORIGINATOR_APPS);
  descriptor.set_user_type(RequestDescriptor::MIXED_USER_TYPE);
  descriptor.set_sync_type(RequestDescriptor::ASYNCHRONOUS);
  descriptor.set_open_zelto(true);
  // Setting false, the default, still marks the field present, so it is encoded as 3000 below and
  // reads back as present.
  descriptor.set_mutation_precondition(false);
  descriptor.set_error_recovery(true);
  // The enum counterparts take values unrelated to their booleans, such as open_zelto true beside
  // open_zelto_enum FALSE_VALUE, so a wrong link between the two would show.
  descriptor.set_open_zelto_enum(RequestDescriptor::FALSE_VALUE);
  descriptor.set_mutation_precondition_enum(RequestDescriptor::MIXED_VALUE);
  descriptor.set_error_recovery_enum(RequestDescriptor::TRUE_VALUE);
  descriptor.set_feature_rollout_label("beta");
  descriptor.set_user_in_domainless_customer(RequestDescriptor::TRUE_VALUE);
  // Each field is a key byte, the field number shifted left by 3 ORed with the wire type, then a
  // base-128 varint with the low group first. For example 08 is field 1 as a varint and af 02 is
  // 0x2f + 2*128 = 47 + 256 = 303; d0 86 03 is 80 + 6*128 + 3*16384 = 50000; 5a is field 11
  // length-delimited, then length 4 and the bytes of beta.
  const std::string kHex =
      "08af02"          // reason 303
      "10d08603"        // originator_app 50000
      "1865"            // user_type 101
      "2002"            // sync_type 2
      "2801 3000 3801"  // the deprecated booleans 5 to 7
      "4002 4803 5001"  // their enum counterparts 8 to 10
      "5a0462657461"    // feature_rollout_label
      "6001";           // user_in_domainless_customer
  // Both sides pass through ToHex, so a mismatch prints as hex on each side.
  EXPECT_EQ(ToHex(descriptor.SerializeAsString()), ToHex(FromHex(kHex)));

  RequestDescriptor parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  // Every byte belongs to a declared field with a declared value, so nothing is left unknown.
  EXPECT_EQ(parsed.unknown_fields().field_count(), 0);
  // Presence survives the round trip even for false, because the key for field 6 was on the wire.
  EXPECT_TRUE(parsed.has_mutation_precondition());
  EXPECT_FALSE(parsed.mutation_precondition());
  EXPECT_EQ(parsed.mutation_precondition_enum(),
            RequestDescriptor::MIXED_VALUE);

  std::string text;
  ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(parsed, &text));
  // TextFormat also lists fields by number, so the deprecated booleans 5 to 7 print before the
  // enum fields 8 to 10 even though the descriptor declares them later; strings print quoted and
  // enums by name.
  EXPECT_EQ(text,
            "reason: SYNC_PUSHED_CHANGES\n"
            "originator_app: ALL_ORIGINATOR_APPS\n"
            "user_type: MIXED_USER_TYPE\n"
            "sync_type: ASYNCHRONOUS\n"
            "open_zelto: true\n"
            "mutation_precondition: false\n"
            "error_recovery: true\n"
            "open_zelto_enum: FALSE_VALUE\n"
            "mutation_precondition_enum: MIXED_VALUE\n"
            "error_recovery_enum: TRUE_VALUE\n"
            "feature_rollout_label: \"beta\"\n"
            "user_in_domainless_customer: TRUE_VALUE\n");
}

TEST(RequestDescriptor, ReducedDescriptorEncodesEveryField) {
  DataserviceRequestDescriptor reduced;
  reduced.set_reason(RequestDescriptor::COMPANION_CONTEXT);
  reduced.set_open_zelto(false);
  reduced.set_sync_type(RequestDescriptor::MIXED_SYNC_TYPE);
  reduced.set_error_recovery(true);
  // 84 0b is 4 + 11*128 = 1412, COMPANION_CONTEXT; 1000 is field 2 holding false, written because
  // it was set; 1865 is sync_type 101, MIXED_SYNC_TYPE.
  const std::string kHex = "08840b 1000 1865 2001";
  EXPECT_EQ(ToHex(reduced.SerializeAsString()), ToHex(FromHex(kHex)));
  DataserviceRequestDescriptor parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.reason(), RequestDescriptor::COMPANION_CONTEXT);
  // open_zelto was encoded as false, yet it is present after parsing because its key was read.
  EXPECT_TRUE(parsed.has_open_zelto());
  EXPECT_EQ(parsed.sync_type(), RequestDescriptor::MIXED_SYNC_TYPE);
  EXPECT_TRUE(parsed.error_recovery());
}

// A number that is not a value of the field's enumeration leaves the field as
// it was and is kept among the unknown fields, which are written back after the
// known fields.
TEST(RequestDescriptor, UndeclaredEnumNumbersAreKeptAsUnknown) {
  // Each case gives a prototype, the input bytes, the enum field the number targets, and the bytes
  // expected after reserializing, with known fields first. As worked numbers, 82 01 is 2 + 128 =
  // 130, one past VIEW_DEVICE_FILES 129; 95 03 is 21 + 384 = 405, the gap between 401-404 and
  // 406-410. Ten bytes of ff..01 sign-extend -1 to 64 bits.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      // reason 12 and 130.
      {&RequestDescriptor::default_instance(), "080c", "reason", 0, "080c"},
      {&RequestDescriptor::default_instance(), "088201", "reason", 0, "088201"},
      // originator_app 405 and 629.
      {&RequestDescriptor::default_instance(), "109503", "originator_app", 0,
       "109503"},
      {&RequestDescriptor::default_instance(), "10f504", "originator_app", 0,
       "10f504"},
      // user_type 7, sync_type 3, a BooleanValue field 4.
      {&RequestDescriptor::default_instance(), "1807", "user_type", 0, "1807"},
      {&RequestDescriptor::default_instance(), "2003", "sync_type", 0, "2003"},
      {&RequestDescriptor::default_instance(), "4804",
       "mutation_precondition_enum", 0, "4804"},
      {&RequestDescriptor::default_instance(), "6004",
       "user_in_domainless_customer", 0, "6004"},
      // A negative number, ahead of a known field.
      {&RequestDescriptor::default_instance(), "50ffffffffffffffffff01 2801",
       "error_recovery_enum", 0, "2801 50ffffffffffffffffff01"},
      // The reduced descriptor shares both enumerations.
      {&DataserviceRequestDescriptor::default_instance(), "088201 1001",
       "reason", 0, "1001 088201"},
      {&DataserviceRequestDescriptor::default_instance(), "1803", "sync_type",
       0, "1803"},
      {&DataserviceRequestDescriptor::default_instance(),
       "18ffffffffffffffffff01", "sync_type", 0, "18ffffffffffffffffff01"},
  };
  // Each case is checked on its own, so one failing case does not hide the others.
  for (const auto& c : kCases) {
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  }
}

// An undeclared number does not undo an earlier valid occurrence.
TEST(RequestDescriptor, UndeclaredNumberKeepsTheEarlierValue) {
  RequestDescriptor descriptor;
  // 65 is 101, VIEW_MY_ZELTO, and 0c is 12, which is undeclared; fields are read in order, and the
  // later undeclared number goes to the unknown fields instead of overwriting the value.
  ASSERT_TRUE(descriptor.ParseFromString(FromHex("0865 080c")));
  EXPECT_EQ(descriptor.reason(), RequestDescriptor::VIEW_MY_ZELTO);
  // Reserializing writes the known reason and then the unknown 12; it matches the input only
  // because the unknown number came last.
  EXPECT_EQ(ToHex(descriptor.SerializeAsString()), "0865080c");

  DataserviceRequestDescriptor reduced;
  // sync_type 1 is followed by 3; since 3 is undeclared, SYNCHRONOUS stays and the 3 becomes the
  // single unknown field.
  ASSERT_TRUE(reduced.ParseFromString(FromHex("1801 1803")));
  EXPECT_EQ(reduced.sync_type(), RequestDescriptor::SYNCHRONOUS);
  EXPECT_EQ(reduced.unknown_fields().field_count(), 1);
}

}  // namespace
}  // namespace data
}  // namespace common
}  // namespace zelto
}  // namespace apps
