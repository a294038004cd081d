#include <cstdint>
#include <cstring>
#include <memory>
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

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// No field of `message` is present.
void ExpectNothingPresent(const google::protobuf::Message& message) {
  std::vector<const google::protobuf::FieldDescriptor*> present;
  message.GetReflection()->ListFields(message, &present);
  EXPECT_TRUE(present.empty()) << message.GetTypeName();
}

TEST(ClientOptions, FileMatchesItsDeclaration) {
  const auto* file =
      quarn::testing::FindSchemaFile("client/proto/options.proto");
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(file, "quarn.options", "proto2", {});
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"TokenBucketOptions", "ContentCacheOptions", "ExponentialBackoffOptions",
       "TestingOptions"},
      {"LogLevel", "SchemaGroup"});
  quarn::testing::ExpectEnumValues(
      LogLevel_descriptor(),
      {{"LOG_FINE", 1}, {"LOG_INFO", 2}, {"LOG_ERROR", 3}});
  quarn::testing::ExpectEnumValues(
      SchemaGroup_descriptor(),
      {{"UNKNOWN_SCHEMA_GROUP", 0}, {"NONE", 1}, {"IOS", 2}, {"FS", 4}});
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
      EXPECT_FALSE(message->field(f)->options().deprecated())
          << message->field(f)->name();
    }
  }
}

TEST(ClientOptions, EnumValidityTests) {
  for (int n = -2; n <= 6; ++n) {
    EXPECT_EQ(LogLevel_IsValid(n), n >= 1 && n <= 3) << n;
    EXPECT_EQ(SchemaGroup_IsValid(n), n == 0 || n == 1 || n == 2 || n == 4)
        << n;
  }
}

TEST(ClientOptions, FreshMessagesReadTheirDefaults) {
  TokenBucketOptions token_bucket;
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
  options.set_min_qps(0.09f);
  options.set_max_qps(0.11f);
  const std::string kHex = "0dec51b83d15ae47e13d";
  EXPECT_EQ(ToHex(options.SerializeAsString()), kHex);
  EXPECT_EQ(options.min_capacity_reached_count(), 10);
  EXPECT_EQ(options.increase_frequency_threshold_ms(), 60000);
  EXPECT_EQ(options.decrease_frequency_threshold_ms(), 5000);

  TokenBucketOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_TRUE(parsed.has_min_qps());
  EXPECT_TRUE(parsed.has_max_qps());
  EXPECT_FALSE(parsed.has_min_capacity_reached_count());
  EXPECT_EQ(FloatBits(parsed.min_qps()), 0x3DB851ECu);
  EXPECT_EQ(FloatBits(parsed.max_qps()), 0x3DE147AEu);
}

TEST(ClientOptions, NegativeInt32IsTenByteVarint) {
  TokenBucketOptions options;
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
  ASSERT_EQ(options.unknown_fields().field_count(), 1);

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
    EXPECT_EQ(ToHex(message->SerializeAsString()),
              ToHex(FromHex(c.written_back)));
  }

  TokenBucketOptions mistyped;
  ASSERT_TRUE(mistyped.ParseFromString(FromHex("0805")));
  EXPECT_FALSE(mistyped.has_min_qps());
  EXPECT_EQ(mistyped.min_qps(), 0.1f);
}

TEST(ClientOptions, BoolReadsAnyNonzeroVarintAsTrue) {
  ContentCacheOptions cache;
  ASSERT_TRUE(cache.ParseFromString(FromHex("5802")));
  EXPECT_TRUE(cache.has_flag_evictable_files());
  EXPECT_TRUE(cache.flag_evictable_files());
  EXPECT_EQ(ToHex(cache.SerializeAsString()), "5801");
}

}  // namespace
}  // namespace options
}  // namespace quarn
