/*
 * Tests the generated code for a proto2 schema of logging annotations: the IdentifierType enum,
 * the MessageDetails message with its nested Type, and extensions on FieldOptions, MessageOptions
 * and FileOptions. One test compares the file's descriptor with a full listing of names, numbers,
 * labels, types and defaults, using the quarn::testing schema helpers. The other tests check
 * runtime behavior: which enum numbers are valid, how required fields affect parsing, what unset
 * extensions return, and how extension bytes decode. VarintField builds raw wire bytes, so a test
 * can supply any field number and value without a typed setter. Tests share no state.
 */
#include <set>
#include <string>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/unknown_field_set.h"
#include "gtest/gtest.h"
#include "logs/proto/logs_annotations/logs_annotations.pb.h"
#include "testing/schema_test_util.h"

namespace logs_proto {
namespace {

using google::protobuf::FieldOptions;
using google::protobuf::FileOptions;
using google::protobuf::MessageOptions;
using google::protobuf::UnknownFieldSet;
using quarn::testing::ToHex;

// Path passed to FindSchemaFile. The first test asserts that it resolves to a non-null file before
// checking anything else.
constexpr char kFile[] = "logs/proto/logs_annotations/logs_annotations.proto";

// Encodes one varint field through UnknownFieldSet, so the result is just the field's key followed
// by the value. For number 21713708 and value 12, that is the varint of 21713708 << 3 (wire type
// 0) followed by the byte 0x0C. This lets tests write numbers that the enum does not declare.
std::string VarintField(int number, uint64_t value) {
  UnknownFieldSet fields;
  fields.AddVarint(number, value);
  std::string bytes;
  fields.SerializeToString(&bytes);
  return bytes;
}

// Checks every declared name, number, label, type and default of the schema file in one place. Any
// schema change must be mirrored here.
TEST(LogsAnnotations, FileMatchesItsDeclaration) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(file, "logs_proto", "proto2",
                                   {"google/protobuf/descriptor.proto"});
  quarn::testing::ExpectTopLevelTypes(file, {"MessageDetails"},
                                      {"IdentifierType"});
  // Enum entries are listed as name and number pairs. The numbers are not ascending; for example,
  // 15 sits between 5 and 6.
  quarn::testing::ExpectEnumValues(
      IdentifierType_descriptor(),
      {
          {"LOGSID_NONE", 0},
          {"LOGSID_IP_ADDRESS", 1},
          {"LOGSID_IP_ADDRESS_INTERNAL", 2},
          {"LOGSID_USER_AGENT", 3},
          {"LOGSID_SENSITIVE_TIMESTAMP", 4},
          {"LOGSID_SENSITIVE_LOCATION", 5},
          {"LOGSID_APPROXIMATE_LOCATION", 15},
          {"LOGSID_COARSE_LOCATION", 6},
          {"LOGSID_OTHER_LOCATION", 9},
          {"LOGSID_OTHER_VERSION_ID", 7},
          {"LOGSID_REFERER", 8},
          {"LOGSID_THIRD_PARTY_PARAMETERS", 16},
          {"LOGSID_OTHER_PSEUDONYMOUS_ID", 10},
          {"LOGSID_PREF", 11},
          {"LOGSID_SYSTEM_12", 12},
          {"LOGSID_SYSTEM_13", 13},
          {"LOGSID_CUSTOM_SESSION_ID", 14},
          {"LOGSID_OTHER_PERSONAL_ID", 20},
          {"LOGSID_SYSTEM_21", 21},
          {"LOGSID_EMAIL", 22},
          {"LOGSID_USERNAME", 23},
          {"LOGSID_PHONE_NUMBER", 24},
          {"LOGSID_SYSTEM_207", 207},
          {"LOGSID_OTHER_AUTHENTICATED_ID", 30},
          {"LOGSID_OTHER_UNAUTHENTICATED_ID", 31},
          {"LOGSID_PARTNER_OR_CUSTOMER_ID", 32},
          {"LOGSID_PUBLISHER_ID", 35},
          {"LOGSID_BRAXEL_ID", 33},
          {"LOGSID_FOCUS_GROUP_ID", 34},
          {"LOGSID_OTHER_MOBILE_DEVICE_ID", 50},
          {"LOGSID_SYSTEM_51", 51},
          {"LOGSID_HARDWARE_ID", 52},
          {"LOGSID_MSISDN_ID", 53},
          {"LOGSID_BUILD_SERIAL_ID", 54},
          {"LOGSID_UDID_ID", 55},
          {"LOGSID_PELLAM_LOGGING_ID", 56},
          {"LOGSID_SECURE_SETTINGS_PELLAM_ID", 57},
          {"LOGSID_OTHER_IDENTIFYING_USER_INFO", 100},
          {"LOGSID_USER_INPUT", 200},
          {"LOGSID_DEMOGRAPHIC_INFO", 201},
          {"LOGSID_GENERIC_KEY", 202},
          {"LOGSID_GENERIC_VALUE", 203},
          {"LOGSID_COOKIE", 204},
          {"LOGSID_URL", 205},
          {"LOGSID_HTTPHEADER", 206},
      });
  quarn::testing::ExpectFields(
      MessageDetails::descriptor(),
      {{1, "may_appear_in", "repeated", "logs_proto.MessageDetails.Type"}});
  quarn::testing::ExpectFields(MessageDetails_Type::descriptor(),
                               {{1, "source_type", "required", "string"},
                                {2, "log_type", "required", "string"}});

  const std::string kField = "google.protobuf.FieldOptions";
  const std::string kMessage = "google.protobuf.MessageOptions";
  const std::string kFileOptions = "google.protobuf.FileOptions";
  // Numbers repeat across extendees: 21713708 serves both id_type and msg_id_type, and 21596320
  // serves three options. This is legal because extension numbers are scoped to the message being
  // extended. An entry's sixth element, where present, is the expected default.
  quarn::testing::ExpectExtensions(
      file,
      {
          {21713708, "id_type", kField, "optional", "logs_proto.IdentifierType",
           "LOGSID_NONE"},
          {21623477, "temp_logs_only", kField, "optional", "bool", "false"},
          {23459630, "is_private_log", kField, "optional", "bool", "false"},
          {21596320, "not_logged_in_hovrik", kField, "optional", "bool",
           "false"},
          {26652850, "is_encrypted", kField, "optional", "bool", "false"},
          {53697879, "max_recursion_depth", kField, "optional", "int32"},
          {56871503, "hovrik_filter_override_approved_by_logs_access", kField,
           "optional", "string"},
          {21713708, "msg_id_type", kMessage, "optional",
           "logs_proto.IdentifierType", "LOGSID_NONE"},
          {21623477, "msg_temp_logs_only", kMessage, "optional", "bool",
           "false"},
          {21596320, "msg_not_logged_in_hovrik", kMessage, "optional", "bool",
           "false"},
          {21467048, "msg_details", kMessage, "optional",
           "logs_proto.MessageDetails"},
          {26652850, "field_encryption_key_name", kMessage, "optional",
           "string"},
          {21596320, "file_not_used_for_logging_except_enums", kFileOptions,
           "optional", "bool", "false"},
          {28993747, "file_vetted_for_logs_annotations", kFileOptions,
           "optional", "bool", "false"},
      });
}

// Rebuilds the valid set from ranges: 17 numbers from 0–16, 5 from 20–24, 6 from 30–35, 8 from
// 50–57, 100, and 8 from 200–207, for 45 in total. That total matches the 45 enum entries listed
// in the first test.
TEST(LogsAnnotations, IdentifierTypeAcceptsExactlyItsNumbers) {
  std::set<int> valid;
  for (int n = 0; n <= 16; ++n) valid.insert(n);
  for (int n = 20; n <= 24; ++n) valid.insert(n);
  for (int n = 30; n <= 35; ++n) valid.insert(n);
  for (int n = 50; n <= 57; ++n) valid.insert(n);
  valid.insert(100);
  for (int n = 200; n <= 207; ++n) valid.insert(n);
  ASSERT_EQ(valid.size(), 45u);
  // The sweep from -2 to 210 covers negatives, the gaps such as 17–19 and 99, and 208 just past
  // the top.
  for (int n = -2; n <= 210; ++n) {
    EXPECT_EQ(IdentifierType_IsValid(n), valid.count(n) == 1) << n;
  }
}

// Type has two required strings. Setting only source_type leaves it uninitialized, and a
// MessageDetails holding that element is uninitialized too.
TEST(LogsAnnotations, MessageDetailsNeedsBothNamesOfEveryType) {
  MessageDetails_Type type;
  type.set_source_type("server");
  EXPECT_FALSE(type.IsInitialized());
  MessageDetails details;
  *details.add_may_appear_in() = type;
  EXPECT_FALSE(details.IsInitialized());

  // Bytes whose only element lacks `log_type`: the checked parse refuses them,
  // the partial one keeps what is there.
  const std::string bytes = details.SerializePartialAsString();
  MessageDetails parsed;
  // The checked parse fails the required-field check. Because the object's state after that
  // failure is not relied on, the partial parse below reads the same bytes again.
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  ASSERT_TRUE(parsed.ParsePartialFromString(bytes));
  ASSERT_EQ(parsed.may_appear_in_size(), 1);
  EXPECT_EQ(parsed.may_appear_in(0).source_type(), "server");
  EXPECT_FALSE(parsed.may_appear_in(0).has_log_type());

  details.mutable_may_appear_in(0)->set_log_type("request");
  EXPECT_TRUE(details.IsInitialized());
  // With no elements in the repeated field, no required field can be missing, so a default
  // MessageDetails counts as initialized.
  EXPECT_TRUE(MessageDetails().IsInitialized());
}

// Each unset extension reads its declared default. Extensions declared without a default read the
// type's zero value.
TEST(LogsAnnotations, UnsetOptionsReadTheirDefaults) {
  const FieldOptions field;
  EXPECT_EQ(field.GetExtension(id_type), LOGSID_NONE);
  EXPECT_FALSE(field.GetExtension(temp_logs_only));
  EXPECT_FALSE(field.GetExtension(is_private_log));
  EXPECT_FALSE(field.GetExtension(not_logged_in_hovrik));
  EXPECT_FALSE(field.GetExtension(is_encrypted));
  EXPECT_EQ(field.GetExtension(max_recursion_depth), 0);
  EXPECT_EQ(field.GetExtension(hovrik_filter_override_approved_by_logs_access),
            "");

  const MessageOptions message;
  EXPECT_EQ(message.GetExtension(msg_id_type), LOGSID_NONE);
  EXPECT_FALSE(message.GetExtension(msg_temp_logs_only));
  EXPECT_FALSE(message.GetExtension(msg_not_logged_in_hovrik));
  // An unset message-typed extension yields an empty MessageDetails.
  EXPECT_EQ(message.GetExtension(msg_details).may_appear_in_size(), 0);
  EXPECT_EQ(message.GetExtension(field_encryption_key_name), "");

  const FileOptions file;
  EXPECT_FALSE(file.GetExtension(file_not_used_for_logging_except_enums));
  EXPECT_FALSE(file.GetExtension(file_vetted_for_logs_annotations));
}

// `id_type` and `msg_id_type` are registered with IdentifierType's validity
// check: any number outside the enum stays an unknown field of the options
// and is written back unchanged.
TEST(LogsAnnotations, IdentifierOptionsDecodeOnlyDeclaredNumbers) {
  struct Case {
    uint64_t value;
    bool decoded;
  };
  // 0, 12, 51 and 207 are declared numbers, with 207 the largest. 17, 99 and 208 fall in gaps or
  // past the end.
  const Case kCases[] = {{0, true},   {12, true},   {207, true}, {51, true},
                         {17, false}, {208, false}, {99, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    // The same bytes feed both option types, since id_type and msg_id_type share number 21713708.
    const std::string bytes = VarintField(21713708, c.value);
    FieldOptions field;
    ASSERT_TRUE(field.ParseFromString(bytes));
    EXPECT_EQ(field.HasExtension(id_type), c.decoded);
    if (c.decoded) {
      EXPECT_EQ(static_cast<uint64_t>(field.GetExtension(id_type)), c.value);
    }
    // A number that is not declared is kept as exactly one unknown field instead of being dropped.
    EXPECT_EQ(field.unknown_fields().field_count(), c.decoded ? 0 : 1);
    // Serializing reproduces the input bytes in both cases, whether the value came back through
    // the extension or through the unknown field.
    EXPECT_EQ(ToHex(field.SerializeAsString()), ToHex(bytes));

    MessageOptions message;
    ASSERT_TRUE(message.ParseFromString(bytes));
    EXPECT_EQ(message.HasExtension(msg_id_type), c.decoded);
    EXPECT_EQ(message.unknown_fields().field_count(), c.decoded ? 0 : 1);
    EXPECT_EQ(ToHex(message.SerializeAsString()), ToHex(bytes));
  }
}

// `msg_details` is registered with MessageDetails as its prototype, so its
// bytes in an options message decode to the typed message.
TEST(LogsAnnotations, MessageDetailsOptionDecodesToItsType) {
  // Both required names are set, so the nested Type is initialized and serializes completely.
  MessageOptions written;
  auto* type = written.MutableExtension(msg_details)->add_may_appear_in();
  type->set_source_type("client");
  type->set_log_type("events");

  MessageOptions read;
  ASSERT_TRUE(read.ParseFromString(written.SerializeAsString()));
  // No unknown fields means msg_details claimed all the bytes as a typed message.
  EXPECT_EQ(read.unknown_fields().field_count(), 0);
  ASSERT_TRUE(read.HasExtension(msg_details));
  ASSERT_EQ(read.GetExtension(msg_details).may_appear_in_size(), 1);
  EXPECT_EQ(read.GetExtension(msg_details).may_appear_in(0).log_type(),
            "events");
}

}  // namespace
}  // namespace logs_proto
