/*
 * Checks the client's options schema: the file header, the set of messages and enumerations, every
 * field's number, name, label, type and declared default, and which fields are deprecated. Later
 * tests exercise generated code and reflection on those messages: default reads on fresh and
 * cleared messages, exact wire bytes for chosen settings, undeclared numbers, mistyped fields and
 * non-member enum values, the required check that reaches into nested queries, and merging. Two
 * local helpers, ValueText and ExpectDefaults, render any singular field as text, so one map of
 * non-zero defaults can check a whole message by reflection.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/proto/options.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/message.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace quarn {
namespace options {
namespace {

using quarn::testing::FromHex;
using quarn::testing::ToHex;

// Copies the float's bytes into an integer so tests can compare exact single-precision bit
// patterns; memcpy is the defined way to reinterpret the bytes.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// No field of `message` is present.
void ExpectNothingPresent(const google::protobuf::Message& message) {
  std::vector<const google::protobuf::FieldDescriptor*> present;
  // ListFields reports only set singular fields and non-empty repeated ones, so an empty list
  // means nothing would be serialized.
  message.GetReflection()->ListFields(message, &present);
  EXPECT_TRUE(present.empty()) << message.GetTypeName();
}

TEST(ClientOptions, FileMatchesItsDeclaration) {
  const auto* file =
      quarn::testing::FindSchemaFile("client/proto/options.proto");
  ASSERT_NE(file, nullptr);
  // The four imports supply the quarn.CachedCorpusType, quarn.ZeltoApiOptions and zelto.ds types
  // that fields further down refer to.
  quarn::testing::ExpectFileHeader(
      file, "quarn.options", "proto2",
      {"client/proto/cache_type.proto", "client/proto/zelto_api_options.proto",
       "dataservice/proto/item.proto", "dataservice/proto/query.proto"});
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"TokenBucketOptions", "ContentCacheOptions", "BackfillOptions",
       "ExponentialBackoffOptions", "TestingOptions", "InitializeOptions"},
      {"LogLevel", "SchemaGroup"});
  quarn::testing::ExpectEnumValues(
      LogLevel_descriptor(),
      {{"LOG_FINE", 1}, {"LOG_INFO", 2}, {"LOG_ERROR", 3}});
  // SchemaGroup skips 3, so the validity test below must treat 3 as a non-member even though 4 is
  // declared.
  quarn::testing::ExpectEnumValues(
      SchemaGroup_descriptor(),
      {{"UNKNOWN_SCHEMA_GROUP", 0}, {"NONE", 1}, {"IOS", 2}, {"FS", 4}});
  // The fifth entry, where given, is the declared default as text; for floats it is written the
  // way the descriptor renders it, such as 0.1 and 30.
  quarn::testing::ExpectFields(
      TokenBucketOptions::descriptor(),
      {
          {1, "min_qps", "optional", "float", "0.1"},
          {2, "max_qps", "optional", "float", "30"},
          {3, "min_capacity_reached_count", "optional", "int32", "10"},
          {4, "increase_frequency_threshold_ms", "optional", "int32", "60000"},
          {5, "decrease_frequency_threshold_ms", "optional", "int32", "5000"},
      });
  quarn::testing::ExpectFields(
      ContentCacheOptions::descriptor(),
      {
          {1, "root_directory", "optional", "string"},
          {2, "capacity_kbytes", "optional", "int64", "1048576"},
          {3, "min_duration_msec_between_evictions", "optional", "int64",
           "1000"},
          {4, "primary_folder_count", "optional", "int32", "11"},
          {5, "secondary_folder_count", "optional", "int32", "17"},
          {6, "range_db_base_path", "optional", "string"},
          {7, "get_free_space_interval_msec", "optional", "int64", "500"},
          {8, "min_free_space_for_writes_kbytes", "optional", "int64",
           "512000"},
          {9, "min_delay_before_initial_scan_ms", "optional", "int64",
           "120000"},
          {10, "max_written_kbytes_allowed_before_forcing_initial_scan",
           "optional", "int64", "51200"},
          {11, "flag_evictable_files", "optional", "bool", "false"},
      });
  quarn::testing::ExpectFields(
      ExponentialBackoffOptions::descriptor(),
      {
          {1, "start_ms", "optional", "int32", "200"},
          {2, "limit_ms", "optional", "int32", "3600000"},
          {3, "multiplier", "optional", "int32", "2"},
      });
  quarn::testing::ExpectFields(
      TestingOptions::descriptor(),
      {
          {1, "force_data_deletion_on_startup", "optional", "bool", "false"},
          {2, "skip_parent_stable_id_validation", "optional", "bool", "false"},
          {3, "skip_db_corruption_recovery", "optional", "bool", "false"},
          {4, "skip_quarn_assert", "optional", "bool", "false"},
          {5, "ignore_quick_integrity_check_on_corruption", "optional", "bool",
           "false"},
      });
  // The float defaults are single precision in the descriptor too.
  EXPECT_EQ(FloatBits(TokenBucketOptions::descriptor()
                          ->FindFieldByName("min_qps")
                          ->default_value_float()),
            0x3DCCCCCDu);
  // No message reserves anything (InitializeOptions leaves its unused numbers
  // unreserved); three fields are deprecated.
  std::set<std::string> deprecated;
  // Walks every top-level message to prove the file is flat (no nested types, enums, oneofs,
  // reservations or extension ranges) and collects deprecated fields by full name along the way.
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* message = file->message_type(i);
    SCOPED_TRACE(message->full_name());
    EXPECT_EQ(message->nested_type_count(), 0);
    EXPECT_EQ(message->enum_type_count(), 0);
    EXPECT_EQ(message->oneof_decl_count(), 0);
    EXPECT_EQ(message->reserved_range_count(), 0);
    EXPECT_EQ(message->reserved_name_count(), 0);
    EXPECT_EQ(message->extension_range_count(), 0);
    for (int f = 0; f < message->field_count(); ++f) {
      // Deprecation is a field option, so it is read from each field's options rather than from
      // the message.
      if (message->field(f)->options().deprecated()) {
        deprecated.insert(message->field(f)->full_name());
      }
    }
  }
  // Comparing sets makes the collection order irrelevant; a field deprecated or undeprecated
  // anywhere in the file changes this expectation.
  EXPECT_EQ(deprecated,
            (std::set<std::string>{
                "quarn.options.BackfillOptions.cached_corpus_type_override",
                "quarn.options.BackfillOptions.always_fetch_dump_stats",
                "quarn.options.InitializeOptions.extra_fs_query_fields"}));
}

TEST(ClientOptions, EnumValidityTests) {
  // The range -2..6 spans both enumerations with margin: LogLevel has no 0, and SchemaGroup lacks
  // 3, 5 and 6.
  for (int n = -2; n <= 6; ++n) {
    EXPECT_EQ(LogLevel_IsValid(n), n >= 1 && n <= 3) << n;
    EXPECT_EQ(SchemaGroup_IsValid(n), n == 0 || n == 1 || n == 2 || n == 4)
        << n;
  }
}

TEST(ClientOptions, FreshMessagesReadTheirDefaults) {
  TokenBucketOptions token_bucket;
  // 0x3DCCCCCD is the same pattern the descriptor check expects, so the generated accessor and
  // reflection agree on the rounded default.
  EXPECT_EQ(FloatBits(token_bucket.min_qps()), 0x3DCCCCCDu);
  EXPECT_EQ(token_bucket.min_qps(), 0.1f);
  EXPECT_EQ(token_bucket.max_qps(), 30.0f);
  EXPECT_EQ(token_bucket.min_capacity_reached_count(), 10);
  EXPECT_EQ(token_bucket.increase_frequency_threshold_ms(), 60000);
  EXPECT_EQ(token_bucket.decrease_frequency_threshold_ms(), 5000);

  ContentCacheOptions cache;
  EXPECT_EQ(cache.root_directory(), "");
  EXPECT_EQ(cache.capacity_kbytes(), 1048576);
  EXPECT_EQ(cache.min_duration_msec_between_evictions(), 1000);
  EXPECT_EQ(cache.primary_folder_count(), 11);
  EXPECT_EQ(cache.secondary_folder_count(), 17);
  EXPECT_EQ(cache.range_db_base_path(), "");
  EXPECT_EQ(cache.get_free_space_interval_msec(), 500);
  EXPECT_EQ(cache.min_free_space_for_writes_kbytes(), 512000);
  EXPECT_EQ(cache.min_delay_before_initial_scan_ms(), 120000);
  EXPECT_EQ(cache.max_written_kbytes_allowed_before_forcing_initial_scan(),
            51200);
  EXPECT_FALSE(cache.flag_evictable_files());

  ExponentialBackoffOptions backoff;
  EXPECT_EQ(backoff.start_ms(), 200);
  EXPECT_EQ(backoff.limit_ms(), 3600000);
  EXPECT_EQ(backoff.multiplier(), 2);

  TestingOptions testing_options;
  EXPECT_FALSE(testing_options.force_data_deletion_on_startup());
  EXPECT_FALSE(testing_options.skip_parent_stable_id_validation());
  EXPECT_FALSE(testing_options.skip_db_corruption_recovery());
  EXPECT_FALSE(testing_options.skip_quarn_assert());
  EXPECT_FALSE(testing_options.ignore_quick_integrity_check_on_corruption());

  // Reading defaults must not make any field present: each message still lists no fields, passes
  // the required check and serializes to nothing.
  const google::protobuf::Message* fresh[] = {&token_bucket, &cache, &backoff,
                                              &testing_options};
  for (const auto* message : fresh) {
    SCOPED_TRACE(message->GetTypeName());
    ExpectNothingPresent(*message);
    EXPECT_TRUE(message->IsInitialized());
    EXPECT_EQ(message->SerializeAsString(), "");
  }
}

// The settings the push-notification code uses: two fields present, the
// others read their defaults.
TEST(ClientOptions, PushSettingsBytes) {
  TokenBucketOptions options;
  // Neither 0.09 nor 0.11 is exact in binary; the bit patterns checked after parsing pin the
  // rounded values carried on the wire.
  options.set_min_qps(0.09f);
  options.set_max_qps(0.11f);
  // Two fixed32 fields: tag 0x0d for field 1 and 0x15 for field 2, each followed by four
  // little-endian bytes. The last three fields are absent and not written, yet they still read
  // their defaults.
  const std::string kHex = "0dec51b83d15ae47e13d";
  EXPECT_EQ(ToHex(options.SerializeAsString()), kHex);
  EXPECT_EQ(options.min_capacity_reached_count(), 10);
  EXPECT_EQ(options.increase_frequency_threshold_ms(), 60000);
  EXPECT_EQ(options.decrease_frequency_threshold_ms(), 5000);

  TokenBucketOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_TRUE(parsed.has_min_qps());
  EXPECT_TRUE(parsed.has_max_qps());
  // has_ is false for field 3 because the bytes did not contain it, not because of its value.
  EXPECT_FALSE(parsed.has_min_capacity_reached_count());
  EXPECT_EQ(FloatBits(parsed.min_qps()), 0x3DB851ECu);
  EXPECT_EQ(FloatBits(parsed.max_qps()), 0x3DE147AEu);
}

TEST(ClientOptions, NegativeInt32IsTenByteVarint) {
  TokenBucketOptions options;
  // An int32 of -1 is sign-extended to 64 bits before varint encoding, so it takes ten bytes after
  // tag 0x28 (field 5); parsing truncates it back to -1.
  options.set_decrease_frequency_threshold_ms(-1);
  const std::string kHex = "28ffffffffffffffffff01";
  EXPECT_EQ(ToHex(options.SerializeAsString()), kHex);
  TokenBucketOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.decrease_frequency_threshold_ms(), -1);
}

TEST(ClientOptions, ClearRestoresDefaultsAndDropsUnknownFields) {
  TokenBucketOptions options;
  // Field 6 is not declared; it lands among the unknown fields.
  ASSERT_TRUE(options.ParseFromString(FromHex("3007")));
  options.set_min_qps(0.5f);
  options.set_max_qps(2.0f);
  options.set_min_capacity_reached_count(1);
  options.set_increase_frequency_threshold_ms(2);
  options.set_decrease_frequency_threshold_ms(3);
  // Setting every declared field leaves the unknown field 6 from the earlier parse in place.
  ASSERT_EQ(options.unknown_fields().field_count(), 1);

  // Clear() empties both the declared fields and the unknown-field set; getters then fall back to
  // the declared defaults, not to zeros.
  options.Clear();
  ExpectNothingPresent(options);
  EXPECT_EQ(options.unknown_fields().field_count(), 0);
  EXPECT_EQ(options.min_qps(), 0.1f);
  EXPECT_EQ(options.max_qps(), 30.0f);
  EXPECT_EQ(options.min_capacity_reached_count(), 10);
  EXPECT_EQ(options.increase_frequency_threshold_ms(), 60000);
  EXPECT_EQ(options.decrease_frequency_threshold_ms(), 5000);
  EXPECT_EQ(options.SerializeAsString(), "");

  ContentCacheOptions cache;
  // The same holds for a message with a string field: the string reads empty again and the int64
  // returns to its declared default.
  cache.set_root_directory("/tmp/c");
  cache.set_capacity_kbytes(1);
  cache.set_flag_evictable_files(true);
  cache.Clear();
  ExpectNothingPresent(cache);
  EXPECT_EQ(cache.root_directory(), "");
  EXPECT_EQ(cache.capacity_kbytes(), 1048576);
  EXPECT_FALSE(cache.flag_evictable_files());
}

// What the parser keeps aside: undeclared numbers and declared numbers with
// the wrong wire type. Both go back out after the known fields.
TEST(ClientOptions, UnknownAndMistypedFieldsAreWrittenBack) {
  struct Case {
    const google::protobuf::Message* prototype;
    const char* input;
    const char* written_back;
  };
  // A tag byte is number * 8 + wire type. 0x08 is field 1 as a varint where min_qps expects
  // fixed32 (0x0d), and 0x30 and 0x60 are the undeclared fields 6 and 12. Every case must leave
  // exactly one unknown field.
  const Case kCases[] = {
      // min_qps as a varint instead of a 32-bit value.
      {&TokenBucketOptions::default_instance(), "0805", "0805"},
      // Field 6 ahead of min_qps = 0.1.
      {&TokenBucketOptions::default_instance(), "3007 0dcdcccc3d",
       "0dcdcccc3d 3007"},
      // Field 12 ahead of capacity_kbytes = 16.
      {&ContentCacheOptions::default_instance(), "6001 1010", "1010 6001"},
      // root_directory as a varint.
      {&ContentCacheOptions::default_instance(), "0801", "0801"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<google::protobuf::Message> message(c.prototype->New());
    ASSERT_TRUE(message->ParseFromString(FromHex(c.input)));
    EXPECT_EQ(
        message->GetReflection()->GetUnknownFields(*message).field_count(), 1);
    // Known fields go out first and unknowns after them, which reorders the second and third cases
    // while the mistyped ones come back unchanged.
    EXPECT_EQ(ToHex(message->SerializeAsString()),
              ToHex(FromHex(c.written_back)));
  }

  // The mistyped value leaves min_qps unset rather than being converted to a float, so the getter
  // still reads 0.1.
  TokenBucketOptions mistyped;
  ASSERT_TRUE(mistyped.ParseFromString(FromHex("0805")));
  EXPECT_FALSE(mistyped.has_min_qps());
  EXPECT_EQ(mistyped.min_qps(), 0.1f);
}

TEST(ClientOptions, BoolReadsAnyNonzeroVarintAsTrue) {
  ContentCacheOptions cache;
  // Tag 0x58 is field 11 as a varint. The value 2 reads as true and is re-encoded as the canonical
  // 1, so these bytes do not round-trip unchanged.
  ASSERT_TRUE(cache.ParseFromString(FromHex("5802")));
  EXPECT_TRUE(cache.has_flag_evictable_files());
  EXPECT_TRUE(cache.flag_evictable_files());
  EXPECT_EQ(ToHex(cache.SerializeAsString()), "5801");
}

// Declaration order is what reflection and text output show; unused numbers
// of InitializeOptions are simply absent.
TEST(ClientOptions, BackfillAndInitializeOptionsFields) {
  // Entries follow declaration order, which matches number order here. Gaps in the
  // InitializeOptions numbering, such as 7, 14 and 18, are neither declared nor reserved.
  quarn::testing::ExpectFields(
      BackfillOptions::descriptor(),
      {
          {1, "backfill_queries", "repeated", "zelto.ds.ItemQueryRequest"},
          {2, "home_view_query", "optional", "zelto.ds.ItemQueryRequest"},
          {3, "page_size", "optional", "int32"},
          {4, "cached_corpus_type_override", "optional",
           "quarn.CachedCorpusType"},
          {5, "max_initial_cached_items", "optional", "int32", "10000"},
          {6, "always_fetch_dump_stats", "optional", "bool", "false"},
          {7, "allow_backfill", "optional", "bool", "true"},
          {8, "allow_linked_backfill", "optional", "bool", "true"},
          {9, "skip_shared_zeltos_with_missing_stats", "optional", "bool",
           "false"},
      });
  quarn::testing::ExpectFields(
      InitializeOptions::descriptor(),
      {
          {1, "skip_sync_on_startup", "optional", "bool", "false"},
          {2, "default_field", "repeated", "zelto.ds.Field"},
          {3, "log_level", "optional", "quarn.options.LogLevel", "LOG_INFO"},
          {4, "optimistic_mutations", "optional", "bool"},
          {5, "exponential_backoff_options", "optional",
           "quarn.options.ExponentialBackoffOptions"},
          {6, "fetch_task_exponential_backoff_options", "optional",
           "quarn.options.ExponentialBackoffOptions"},
          {8, "async_local_store", "optional", "bool", "false"},
          {9, "async_disk_io", "optional", "bool", "false"},
          {10, "event_tracing", "optional", "bool", "false"},
          {11, "field_event_recording", "optional", "bool", "false"},
          {12, "content_cache_options", "optional",
           "quarn.options.ContentCacheOptions"},
          {13, "thumbnail_cache_options", "optional",
           "quarn.options.ContentCacheOptions"},
          {15, "schema_group", "optional", "quarn.options.SchemaGroup", "IOS"},
          {16, "zelto_api_options", "optional", "quarn.ZeltoApiOptions"},
          {17, "db_path", "optional", "string"},
          {19, "backfill_options", "optional", "quarn.options.BackfillOptions"},
          {22, "async_transaction_commits", "optional", "bool", "false"},
          {23, "changelog_too_deep_threshold", "optional", "int64", "2000"},
          {27, "file_name_uniqueness", "optional", "bool", "false"},
          {28, "enable_corvane_lumeny", "optional", "bool", "true"},
          {29, "corpus_filter", "optional", "zelto.ds.ItemQueryRequest"},
          {30, "enable_file_dance", "optional", "bool", "false"},
          {31, "upload_idle_delay_msec", "optional", "int64", "0"},
          {33, "enable_resumable_uploads", "optional", "bool", "false"},
          {34, "enable_sql_logging", "optional", "bool", "false"},
          {36, "changelog_too_deep_for_team_zelto", "optional", "int64",
           "1000"},
          {37, "num_team_zeltos_to_backfill", "optional", "uint32", "0"},
          {40, "read_token_bucket_options", "optional",
           "quarn.options.TokenBucketOptions"},
          {41, "write_token_bucket_options", "optional",
           "quarn.options.TokenBucketOptions"},
          {42, "thumbnail_token_bucket_options", "optional",
           "quarn.options.TokenBucketOptions"},
          {43, "create_trash_collapse_threshold_msec", "optional", "int64",
           "0"},
          {44, "force_nonblocking_resync", "optional", "bool", "false"},
          {45, "max_concurrent_downloads", "optional", "int32", "10"},
          {46, "max_thumbnail_concurrent_downloads", "optional", "int32", "30"},
          {47, "schedule_push_task_interval_msec", "optional", "int64"},
          {48, "recursive_delete_idle_threshold_msec", "optional", "int64"},
          {49, "collapse_recursive_deletes", "optional", "bool", "false"},
          {50, "resumable_upload_minimum_size_bytes", "optional", "int64",
           "104857600"},
          {51, "send_change_notifications_for_queries", "optional", "bool",
           "false"},
          {52, "unsafe_network", "optional", "bool", "false"},
          {53, "max_operation_batch_size", "optional", "int32", "64"},
          {54, "max_changelog_result_size", "optional", "int32", "1000"},
          {55, "reschedule_poll_for_changes_when_online", "optional", "bool",
           "false"},
          {56, "poll_for_changes_token_bucket_options", "optional",
           "quarn.options.TokenBucketOptions"},
          {57, "trusted_root_certs_file", "optional", "string"},
          {58, "lost_and_found_path", "optional", "string"},
          {59, "fetch_task_throttle_time_ms", "optional", "int64", "0"},
          {60, "language_code", "optional", "string"},
          {61, "max_kbytes_per_push_task_instance", "optional", "int64",
           "204800"},
          {63, "max_changelog_changes_per_fetch", "optional", "int64"},
          {64, "proxy_config", "optional", "string"},
          {65, "max_query_page_size", "optional", "int64", "1000"},
          {67, "enable_do_not_upload_folders", "optional", "bool", "false"},
          {68, "disable_crl_check", "optional", "bool", "false"},
          {69, "account_update_delay_msec", "optional", "int64", "0"},
          {70, "update_app_list", "optional", "bool", "false"},
          {71, "app_list_update_delay_msec", "optional", "int64", "0"},
          {72, "account_setting_namespace", "repeated", "string"},
          {73, "delete_data_on_schema_downgrade", "optional", "bool", "false"},
          {74, "testing_options", "optional", "quarn.options.TestingOptions"},
          {75, "allow_pessimistic_task", "optional", "bool", "true"},
          {76, "include_permissions_for_view", "optional", "string"},
          {77, "set_all_properties", "optional", "bool", "false"},
          {78, "proxy_exceptions", "optional", "string"},
          {79, "content_download_http_416_workaround", "optional", "bool",
           "false"},
          {80, "feature_label", "optional", "string"},
          {81, "max_parallel_downloads_per_file", "optional", "int64", "1"},
          {82, "fetch_content_bytes_before_cancel_multiplier", "optional",
           "float", "1"},
          {83, "stale_fetch_threshold_msec", "optional", "int64", "2500"},
          {84, "max_parallel_push_task_instances", "optional", "int32", "1"},
          {85, "use_file_organizer_capabilities", "optional", "bool", "false"},
          {86, "backfill_machine_roots", "optional", "bool", "false"},
          {87, "default_team_zelto_field", "repeated", "zelto.ds.Field"},
          {88, "delete_data_on_db_open_error", "optional", "bool", "false"},
          {89, "extra_fs_query_fields", "optional", "bool", "false"},
          {90, "delete_db_on_corruption", "optional", "bool", "false"},
          {91, "capability_propagation_page_size", "optional", "int64", "1000"},
          {92, "pessimistic_copy", "optional", "bool", "false"},
          {93, "compute_do_not_upload_automatically", "optional", "bool",
           "false"},
          {94, "fetch_account_settings_during_initialization", "optional",
           "bool", "false"},
          {95, "min_bytes_saved_to_split_request", "optional", "int64",
           "9223372036854775807"},
          {96, "detect_stable_id_reuse", "optional", "bool", "false"},
          {97, "initialization_cloud_queries_max_retry_count", "optional",
           "int32", "1"},
          {98, "resync_when_default_fields_change", "optional", "bool",
           "false"},
          {99, "sqlite_normal_transaction_sync", "optional", "bool", "false"},
          {100, "sqlite_autocheckpoint_page_count", "optional", "int32",
           "1000"},
          {101, "enable_periodic_account_settings_fetch", "optional", "bool",
           "true"},
          {102, "use_shared_zeltos_api", "optional", "bool", "false"},
          {103, "return_shortcut_target_items", "optional", "bool", "false"},
          {104, "enable_concurrent_merged_read_optimization", "optional",
           "bool", "false"},
          {105, "open_output_stream_during_flush", "optional", "bool", "true"},
          {106, "force_cloud_recreate_order", "optional", "bool", "false"},
          {107, "allow_subscription_task", "optional", "bool", "false"},
          {108, "resubscribe_retry_interval_msec", "optional", "int64",
           "3600000"},
      });
}

// The text of the current value of a singular scalar, string or enum field.
std::string ValueText(const google::protobuf::Message& message,
                      const google::protobuf::FieldDescriptor* field) {
  using google::protobuf::FieldDescriptor;
  // Dispatches on the C++ type because each type needs its own reflection getter. Types with no
  // case here, such as double or uint64, record a test failure and give an empty string.
  const auto* reflection = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(reflection->GetInt32(message, field));
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(reflection->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(reflection->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_BOOL:
      // Spelled like the declared defaults, so the text compares directly with entries such as
      // allow_backfill's true.
      return reflection->GetBool(message, field) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
      // Enums compare by value name, so an unset log_level renders as LOG_INFO, its declared
      // default, not as the number 2.
      return reflection->GetEnum(message, field)->name();
    case FieldDescriptor::CPPTYPE_STRING:
      return reflection->GetString(message, field);
    // The stream prints six significant digits without trailing zeros, so 1.0f gives "1" and 0.1f
    // gives "0.1", matching the text in the defaults map.
    case FieldDescriptor::CPPTYPE_FLOAT: {
      std::ostringstream text;
      text << reflection->GetFloat(message, field);
      return text.str();
    }
    default:
      ADD_FAILURE() << "unexpected type of " << field->full_name();
      return "";
  }
}

// Every field of `message` is absent and reads `non_zero[name]`, or else
// false, 0, empty or its enumeration's first member; a message-typed field
// reads an empty message, and its type's default instance when `fresh`.
void ExpectDefaults(const google::protobuf::Message& message,
                    const std::map<std::string, std::string>& non_zero,
                    bool fresh) {
  using google::protobuf::FieldDescriptor;
  // Works entirely through reflection, so it can check any message type against a map keyed by
  // field name.
  const auto* reflection = message.GetReflection();
  const auto* descriptor = message.GetDescriptor();
  // Guards the map itself: a misspelled name would never be looked up, and its expectation would
  // silently not apply.
  for (const auto& entry : non_zero) {
    EXPECT_NE(descriptor->FindFieldByName(entry.first), nullptr) << entry.first;
  }
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    SCOPED_TRACE(field->full_name());
    // Repeated fields have no presence or default, only a size, which must be zero.
    if (field->is_repeated()) {
      EXPECT_EQ(reflection->FieldSize(message, field), 0);
      continue;
    }
    // Every singular field must be absent, whatever value it reads.
    EXPECT_FALSE(reflection->HasField(message, field));
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      const auto& held = reflection->GetMessage(message, field);
      // GetMessage on an absent field returns a message with nothing set, and a byte size of zero
      // confirms that.
      EXPECT_EQ(held.ByteSizeLong(), 0u);
      // Only on a never-touched parent is the returned object the generated default instance.
      // After Clear() it is the kept, emptied sub-message, so identity is checked only when fresh.
      if (fresh) {
        EXPECT_EQ(&held, google::protobuf::MessageFactory::generated_factory()
                             ->GetPrototype(field->message_type()));
      }
      continue;
    }
    // Example: max_concurrent_downloads is in the map and expects "10", skip_sync_on_startup is a
    // bool outside it and expects "false", and db_path is a string and keeps the empty expected
    // text.
    auto it = non_zero.find(field->name());
    std::string expected;
    if (it != non_zero.end()) {
      expected = it->second;
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) {
      expected = "false";
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      // The first declared value is what proto2 returns for an unset enum field with no explicit
      // default.
      expected = field->enum_type()->value(0)->name();
    } else if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) {
      expected = "0";
    }
    EXPECT_EQ(ValueText(message, field), expected);
  }
  // An all-absent message serializes to nothing, which ties the per-field checks to the wire form.
  EXPECT_EQ(message.SerializeAsString(), "");
}

// The declared defaults of InitializeOptions that are not false, 0 or empty.
std::map<std::string, std::string> InitializeOptionsDefaults() {
  // Must list every non-zero declared default of InitializeOptions. An entry missing here fails
  // ExpectDefaults on that field, which would then expect false, 0 or the enum's first value.
  return {
      {"log_level", "LOG_INFO"},
      {"schema_group", "IOS"},
      {"changelog_too_deep_threshold", "2000"},
      {"enable_corvane_lumeny", "true"},
      {"changelog_too_deep_for_team_zelto", "1000"},
      {"max_concurrent_downloads", "10"},
      {"max_thumbnail_concurrent_downloads", "30"},
      {"resumable_upload_minimum_size_bytes", "104857600"},
      {"max_operation_batch_size", "64"},
      {"max_changelog_result_size", "1000"},
      {"max_kbytes_per_push_task_instance", "204800"},
      {"max_query_page_size", "1000"},
      {"allow_pessimistic_task", "true"},
      {"max_parallel_downloads_per_file", "1"},
      {"fetch_content_bytes_before_cancel_multiplier", "1"},
      {"stale_fetch_threshold_msec", "2500"},
      {"max_parallel_push_task_instances", "1"},
      {"capability_propagation_page_size", "1000"},
      {"min_bytes_saved_to_split_request", "9223372036854775807"},
      {"initialization_cloud_queries_max_retry_count", "1"},
      {"sqlite_autocheckpoint_page_count", "1000"},
      {"enable_periodic_account_settings_fetch", "true"},
      {"open_output_stream_during_flush", "true"},
      {"resubscribe_retry_interval_msec", "3600000"},
  };
}

TEST(ClientOptions, FreshBackfillAndInitializeOptionsReadTheirDefaults) {
  BackfillOptions backfill;
  ExpectDefaults(backfill,
                 {
                     {"max_initial_cached_items", "10000"},
                     {"allow_backfill", "true"},
                     {"allow_linked_backfill", "true"},
                 },
                 /*fresh=*/true);
  // The query was never set, so limit 50 comes from the defaults of the query type, read through
  // the absent sub-message.
  EXPECT_EQ(backfill.home_view_query().limit(), 50);
  EXPECT_TRUE(backfill.IsInitialized());

  InitializeOptions options;
  ExpectDefaults(options, InitializeOptionsDefaults(), /*fresh=*/true);
  EXPECT_EQ(options.log_level(), LOG_INFO);
  EXPECT_EQ(options.schema_group(), IOS);
  // INT64_MAX is the value behind the text 9223372036854775807 in the defaults map.
  EXPECT_EQ(options.min_bytes_saved_to_split_request(), INT64_MAX);
  EXPECT_EQ(options.fetch_content_bytes_before_cancel_multiplier(), 1.0f);
  EXPECT_TRUE(options.IsInitialized());

  // Reading a sub-message gives its type's defaults and creates nothing.
  const TokenBucketOptions& bucket = options.read_token_bucket_options();
  EXPECT_EQ(bucket.min_qps(), 0.1f);
  EXPECT_EQ(bucket.max_qps(), 30.0f);
  EXPECT_EQ(bucket.min_capacity_reached_count(), 10);
  EXPECT_EQ(bucket.increase_frequency_threshold_ms(), 60000);
  EXPECT_EQ(bucket.decrease_frequency_threshold_ms(), 5000);
  // Reads reach two levels down, through BackfillOptions and ItemQueryRequest, without creating
  // either.
  EXPECT_EQ(options.backfill_options().max_initial_cached_items(), 10000);
  EXPECT_EQ(options.corpus_filter().corpora(),
            zelto::ds::ItemQueryRequest::SUBSCRIBED);
  EXPECT_EQ(options.exponential_backoff_options().limit_ms(), 3600000);
  // The accessors above returned default instances, so neither sub-message became present.
  EXPECT_FALSE(options.has_read_token_bucket_options());
  EXPECT_FALSE(options.has_backfill_options());
}

TEST(ClientOptions, InitializeOptionsBytes) {
  struct Case {
    const char* name;
    std::function<void(InitializeOptions*)> set;
    const char* hex;
  };
  // Each case sets fields on a fresh message and checks the full encoding. Tags of numbers above
  // 15 take two bytes: field 37 as a varint is 37 * 8 = 296, written a8 02.
  const Case kCases[] = {
      // Present at its default: written all the same.
      {"int64 maximum",
       [](InitializeOptions* m) {
         // Field 95 takes tag f8 05, then nine value bytes because INT64_MAX has 63 significant
         // bits.
         m->set_min_bytes_saved_to_split_request(INT64_MAX);
       },
       "f805ffffffffffffffff7f"},
      // Unsigned: five bytes of value, not ten.
      {"uint32 maximum",
       [](InitializeOptions* m) {
         // Unsigned 2^32 - 1 needs 32 bits, so five seven-bit groups suffice, where a negative
         // int32 needed ten.
         m->set_num_team_zeltos_to_backfill(4294967295u);
       },
       "a802ffffffff0f"},
      {"log level at its default",
       [](InitializeOptions* m) { m->set_log_level(LOG_INFO); }, "1802"},
      {"float multiplier",
       [](InitializeOptions* m) {
         // Field 82 as fixed32 (tag 95 05), then 1.5f in little-endian byte order.
         m->set_fetch_content_bytes_before_cancel_multiplier(1.5f);
       },
       "95050000c03f"},
      {"default fields go out one tag each",
       [](InitializeOptions* m) {
         // These repeated fields are written unpacked, one tag per element, and 1002 needs two
         // varint bytes (ea 07).
         m->add_default_field(static_cast<zelto::ds::Field>(2));
         m->add_default_field(static_cast<zelto::ds::Field>(1002));
         m->add_default_team_zelto_field(static_cast<zelto::ds::Field>(83));
       },
       "1002 10ea07 b80553"},
      {"account setting namespaces",
       [](InitializeOptions* m) {
         // The empty string is still an element and goes out as a tag with length 0.
         m->add_account_setting_namespace("a");
         m->add_account_setting_namespace("");
       },
       "c2040161 c20400"},
      // Deprecated, still written like any other field.
      {"extra fs query fields",
       [](InitializeOptions* m) {
         // Set through reflection by name; the expected bytes show that deprecation leaves the
         // encoding unchanged.
         m->GetReflection()->SetBool(
             m, m->GetDescriptor()->FindFieldByName("extra_fs_query_fields"),
             true);
       },
       "c80501"},
      {"back-fill switches, deprecated ones included",
       [](InitializeOptions* m) {
         // mutable_backfill_options makes the sub-message present. Its six bytes hold field 4 = 1,
         // field 6 = true and field 7 = false; the last is written because it was set, even though
         // it is false.
         BackfillOptions* backfill = m->mutable_backfill_options();
         const auto* d = backfill->GetDescriptor();
         backfill->GetReflection()->SetEnumValue(
             backfill, d->FindFieldByName("cached_corpus_type_override"), 1);
         backfill->GetReflection()->SetBool(
             backfill, d->FindFieldByName("always_fetch_dump_stats"), true);
         backfill->set_allow_backfill(false);
       },
       "9a0106 2001 3001 3800"},
      {"an untouched sub-message, once accessed, is present and empty",
       [](InitializeOptions* m) { m->mutable_testing_options(); }, "d20400"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InitializeOptions options;
    c.set(&options);
    // Nothing set here is incomplete, so each case keeps the message initialized.
    EXPECT_TRUE(options.IsInitialized());
    quarn::testing::ExpectEncodesAs(options, c.hex);
  }

  InitializeOptions parsed;
  // Parsing the five-byte form back gives the full unsigned maximum rather than a negative number.
  ASSERT_TRUE(parsed.ParseFromString(FromHex("a802ffffffff0f")));
  EXPECT_EQ(parsed.num_team_zeltos_to_backfill(), 4294967295u);
}

// Non-members of an enumeration are not stored; the whole value is written
// back after the known fields.
TEST(ClientOptions, EnumNonMembersGoToUnknownFields) {
  // The first case puts 0 in log_level (tag 18), where LogLevel starts at 1. log_level therefore
  // stays at LOG_INFO, and 1800 is written after the known 0801.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&InitializeOptions::default_instance(), "1800 0801", "log_level",
       LOG_INFO, "0801 1800"},
      {&InitializeOptions::default_instance(), "1804", "log_level", LOG_INFO,
       "1804"},
      {&InitializeOptions::default_instance(), "7803", "schema_group", IOS,
       "7803"},
      {&InitializeOptions::default_instance(), "18ffffffffffffffffff01",
       "log_level", LOG_INFO, "18ffffffffffffffffff01"},
      {&BackfillOptions::default_instance(), "2004 1805",
       "cached_corpus_type_override", quarn::FENCE_ONLY, "1805 2004"},
  };
  for (const auto& c : kCases)
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);

  InitializeOptions options;
  // ParseFromString replaces earlier contents, so each parse is judged from defaults, and the
  // rejected value never overrides the declared default.
  ASSERT_TRUE(options.ParseFromString(FromHex("1800")));
  EXPECT_EQ(options.log_level(), LOG_INFO);
  ASSERT_TRUE(options.ParseFromString(FromHex("7803")));
  EXPECT_EQ(options.schema_group(), IOS);

  // A packed run of default_field: a member, 0, a member.
  ASSERT_TRUE(options.ParseFromString(FromHex("1203 020003")));
  // Tag 12 is field 2, length-delimited with three bytes. Of the packed values 2, 0 and 3, the
  // members 2 and 3 are kept and 0 goes to the unknown fields.
  ASSERT_EQ(options.default_field_size(), 2);
  EXPECT_EQ(options.default_field(0), 2);
  EXPECT_EQ(options.default_field(1), 3);
  // The known elements are written unpacked, then the kept non-member 0 follows as its own varint
  // under the same tag.
  EXPECT_EQ(ToHex(options.SerializeAsString()), "100210031000");
  // The same for the team-folder list, mixed with an unpacked element.
  ASSERT_TRUE(options.ParseFromString(FromHex("b80502 ba0503 0f00 05")));
  // The unpacked 2 and the packed 5 are kept. 15 and 0 go to the unknowns in read order and come
  // out after the known elements.
  ASSERT_EQ(options.default_team_zelto_field_size(), 2);
  EXPECT_EQ(options.default_team_zelto_field(1), 5);
  EXPECT_EQ(ToHex(options.SerializeAsString()), "b80502b80505b8050fb80500");
}

// InitializeOptions -> BackfillOptions -> ItemQueryRequest -> SortSpec: a
// required field missing four levels down fails the whole, and a partial parse
// keeps everything it read.
TEST(ClientOptions, InitializationCheckReachesTheSortOrderOfBackfillQueries) {
  InitializeOptions options;
  options.set_db_path("/db");
  EXPECT_TRUE(options.IsInitialized());

  // Creating the nested sort spec is what introduces a required field; before it the options
  // passed the check.
  zelto::ds::SortSpec* sort = options.mutable_backfill_options()
                                  ->add_backfill_queries()
                                  ->mutable_sort();
  sort->set_type(zelto::ds::SortSpec::RECENT);
  // Only the type is set, so the sort spec still lacks a required field, and the failure shows at
  // every enclosing level.
  EXPECT_FALSE(options.backfill_options().backfill_queries(0).IsInitialized());
  EXPECT_FALSE(options.backfill_options().IsInitialized());
  EXPECT_FALSE(options.IsInitialized());

  // SerializePartialAsString skips the required check, so the incomplete message can still be
  // written.
  const std::string bytes = options.SerializePartialAsString();
  InitializeOptions strict;
  // ParseFromString checks required fields after reading and reports failure, while
  // ParsePartialFromString skips that check and keeps every field it read.
  EXPECT_FALSE(strict.ParseFromString(bytes));
  InitializeOptions partial;
  ASSERT_TRUE(partial.ParsePartialFromString(bytes));
  EXPECT_EQ(partial.db_path(), "/db");
  EXPECT_EQ(partial.backfill_options().backfill_queries(0).sort().type(),
            zelto::ds::SortSpec::RECENT);
  // The partial round trip reproduces the exact bytes.
  EXPECT_EQ(partial.SerializePartialAsString(), bytes);

  // sort still points into options, so setting the direction there completes the spec; the check
  // and a strict parse then pass.
  sort->set_direction(zelto::ds::SortSpec::ASCENDING);
  EXPECT_TRUE(options.IsInitialized());
  ASSERT_TRUE(strict.ParseFromString(options.SerializeAsString()));

  // The home-view query and the corpus filter count as well.
  InitializeOptions home;
  // A freshly added title element already fails the check, so the home-view query is also checked
  // through backfill_options.
  home.mutable_backfill_options()->mutable_home_view_query()->add_title();
  EXPECT_FALSE(home.IsInitialized());
  InitializeOptions filter;
  // An owner element with only invert set stays incomplete until its value is set below.
  filter.mutable_corpus_filter()->add_owner()->set_invert(true);
  EXPECT_FALSE(filter.IsInitialized());
  filter.mutable_corpus_filter()->mutable_owner(0)->set_value("me");
  EXPECT_TRUE(filter.IsInitialized());
}

TEST(ClientOptions, ClearOnInitializeOptionsKeepsNothing) {
  InitializeOptions options;
  // This unknown field must be dropped by Clear() along with the declared ones.
  ASSERT_TRUE(options.ParseFromString(FromHex("e80e01")));  // field 221
  options.set_max_concurrent_downloads(2);
  options.set_db_path("/db");
  options.add_default_field(static_cast<zelto::ds::Field>(2));
  options.add_account_setting_namespace("n");
  options.mutable_read_token_bucket_options()->set_min_qps(3.0f);
  options.mutable_backfill_options()->add_backfill_queries();
  // The address is taken before Clear() to show afterwards that the sub-message object is reused
  // rather than replaced.
  const TokenBucketOptions* held = &options.read_token_bucket_options();

  options.Clear();
  // fresh is false because the kept sub-message is no longer the default instance, although it is
  // empty.
  ExpectDefaults(options, InitializeOptionsDefaults(), /*fresh=*/false);
  EXPECT_EQ(options.max_concurrent_downloads(), 10);
  EXPECT_EQ(options.unknown_fields().field_count(), 0);
  // The held sub-message is kept for reuse, cleared.
  EXPECT_EQ(&options.read_token_bucket_options(), held);
  EXPECT_EQ(held->min_qps(), 0.1f);
}

// Merging copies present scalars, appends repeated fields and merges held
// sub-messages.
TEST(ClientOptions, MergeOfInitializeOptions) {
  InitializeOptions target;
  target.add_default_field(static_cast<zelto::ds::Field>(1));
  target.mutable_backfill_options()->add_backfill_queries()->set_limit(1);
  target.mutable_read_token_bucket_options()->set_min_qps(2.0f);
  InitializeOptions source;
  source.add_default_field(static_cast<zelto::ds::Field>(2));
  source.mutable_backfill_options()->add_backfill_queries()->set_limit(2);
  source.mutable_read_token_bucket_options()->set_max_qps(5.0f);
  source.set_log_level(LOG_ERROR);
  // Example: default_field goes from [1] to [1, 2], backfill_queries grows to two with the
  // source's query second, the token bucket keeps min_qps 2 and gains max_qps 5, and log_level
  // takes LOG_ERROR.
  target.MergeFrom(source);
  EXPECT_EQ(target.default_field_size(), 2);
  ASSERT_EQ(target.backfill_options().backfill_queries_size(), 2);
  EXPECT_EQ(target.backfill_options().backfill_queries(1).limit(), 2);
  EXPECT_EQ(target.read_token_bucket_options().min_qps(), 2.0f);
  EXPECT_EQ(target.read_token_bucket_options().max_qps(), 5.0f);
  EXPECT_EQ(target.log_level(), LOG_ERROR);
}

}  // namespace
}  // namespace options
}  // namespace quarn
