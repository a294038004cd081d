// Descriptor, registration and wire checks of the semantic annotation schema.

#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "google/protobuf/message.h"
#include "google/protobuf/unknown_field_set.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "quarn/schema_file_list.h"
#include "storage/vorsk/annotations/proto/semantic_annotations.pb.h"
#include "testing/schema_test_util.h"

namespace vorsk {
namespace {

using ::google::protobuf::Descriptor;
using ::google::protobuf::DescriptorPool;
using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::FileDescriptor;
using ::google::protobuf::Message;
using ::google::protobuf::UnknownField;
using ::google::protobuf::util::MessageDifferencer;
using ::quarn::testing::FromHex;
using ::quarn::testing::ToHex;

// Registered name of the schema file under test, used to look it up and to match extensions to it.
constexpr char kFile[] =
    "storage/vorsk/annotations/proto/semantic_annotations.proto";
// The one project schema file expected to set an option from this file.
constexpr char kCachingFile[] = "apps/framework/data/caching_annotations.proto";
constexpr char kFieldOptions[] = "google.protobuf.FieldOptions";
constexpr char kMessageOptions[] = "google.protobuf.MessageOptions";
constexpr char kFileOptions[] = "google.protobuf.FileOptions";

// Appends message and then its nested types depth first, so parents come before their children.
void CollectMessages(const Descriptor* message,
                     std::vector<const Descriptor*>* out) {
  out->push_back(message);
  for (int i = 0; i < message->nested_type_count(); ++i) {
    CollectMessages(message->nested_type(i), out);
  }
}

// Every message of `file`, nested ones included, in declaration order.
std::vector<const Descriptor*> MessagesOf(const FileDescriptor* file) {
  std::vector<const Descriptor*> out;
  for (int i = 0; i < file->message_type_count(); ++i) {
    CollectMessages(file->message_type(i), &out);
  }
  return out;
}

// Every schema file of the project, as the build lists them.
std::vector<std::string> ProjectSchemaFiles() {
  // Copies the build's list of schema file names so the test can iterate and check that it is not
  // empty.
  return std::vector<std::string>(std::begin(quarn::kSchemaFiles),
                                  std::end(quarn::kSchemaFiles));
}

// A field's tag and a varint value, as the binary encoding writes them.
std::string VarintField(int number, int64_t value) {
  // The nested scope matters: the CodedOutputStream and StringOutputStream must be destroyed,
  // flushing their buffer into bytes, before bytes is returned.
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream out(&stream);
    // Shifting without adding a wire type gives wire type 0, varint. The cast keeps large field
    // numbers from shifting into the sign bit.
    out.WriteTag(static_cast<uint32_t>(number) << 3);
    // A negative value goes through uint64_t, so -1 becomes the ten-byte varint that the encoding
    // uses for negative int32 enums.
    out.WriteVarint64(static_cast<uint64_t>(value));
  }
  return bytes;
}

TEST(VorskSemanticAnnotationsSchema, FileHeaderAndTypes) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  // Imports are compared in order, the retention schema first and descriptor.proto second; the
  // latter is needed for the option extensions.
  quarn::testing::ExpectFileHeader(
      file, "vorsk", "proto2",
      {"storage/vorsk/annotations/proto/retention_annotations.proto",
       "google/protobuf/descriptor.proto"});
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"Qualifier", "LocationQualifier", "FieldDetails", "MessageDetails"},
      {"SemanticType", "DataFormat"});
  EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "no file option is set";
}

// The sequence is compared in full, so reordering the declarations breaks the test even when names
// and numbers are kept.
TEST(VorskSemanticAnnotationsSchema, SemanticTypeValues) {
  // Declaration order; ST_CARDHOLDER_DATA (1202) follows 1204.
  quarn::testing::ExpectEnumValues(
      SemanticType_descriptor(),
      {
          {"ST_NOT_SPECIFIED", 0},
          {"ST_NOT_REQUIRED", 999},
          {"ST_PSEUDONYMOUS_ID", 1000},
          {"ST_SYSTEM_1001", 1001},
          {"ST_PREF_ID", 1002},
          {"ST_SYSTEM_1003", 1003},
          {"ST_ANALYTICS_ID", 1004},
          {"ST_SYSTEM_1005", 1005},
          {"ST_PELLAM_LOGGING_ID2", 1006},
          {"ST_SYSTEM_1007", 1007},
          {"ST_SYSTEM_1008", 1008},
          {"ST_IDENTIFYING_ID", 1100},
          {"ST_EMAIL_ID", 1102},
          {"ST_NAME", 1103},
          {"ST_PHONE_NUMBER", 1104},
          {"ST_SYSTEM_1105", 1105},
          {"ST_USERNAME", 1106},
          {"ST_SYSTEM_1107", 1107},
          {"ST_SYSTEM_1108", 1108},
          {"ST_MEDICAL_RECORD_NUMBER", 1109},
          {"ST_PAYMENTS_RISK_DATA", 1110},
          {"ST_SPII_ID", 1200},
          {"ST_GOVERNMENT_ID_NUMBER", 1201},
          {"ST_HEALTHCARE_INFO", 1203},
          {"ST_SENSITIVE_BACKGROUND_INFO", 1204},
          {"ST_CARDHOLDER_DATA", 1202},
          {"ST_CHD_PAN", 1211},
          {"ST_CHD_INFO", 1212},
          {"ST_PAYMENTS_INFO", 1220},
          {"ST_CRITICAL_PAYMENT_INFO", 1221},
          {"ST_PAYMENT_ID", 1222},
          {"ST_LIMITED_USE_PAYMENTS_INFO", 1223},
          {"ST_PAYMENTS_INFERRED_REAL_IDENTITY", 1224},
          {"ST_PAYMENTS_TRANSACTION_INFO", 1240},
          {"ST_NETWORK_ENDPOINT", 1300},
          {"ST_IP_ADDRESS", 1301},
          {"ST_HARDWARE_ID", 1400},
          {"ST_PELLAM_LOGGING_ID", 1401},
          {"ST_SOFTWARE_ID", 1500},
          {"ST_USER_AGENT", 1501},
          {"ST_ANONYMOUS_DATA", 1600},
          {"ST_DEMOGRAPHIC_INFO", 1601},
          {"ST_LOCATION", 1700},
          {"ST_PRECISE_LOCATION", 1701},
          {"ST_COARSE_LOCATION", 1702},
          {"ST_CORVANE_RELATIONSHIP_ID", 1800},
          {"ST_CUSTOMER_ID", 1801},
          {"ST_PARTNER_ID", 1802},
          {"ST_PUBLISHER_ID", 1803},
          {"ST_USER_CONTENT", 1900},
          {"ST_USER_QUERY", 1901},
          {"ST_THIRD_PARTY_DATA", 2000},
          {"ST_TIMESTAMP", 2100},
          {"ST_SENSITIVE_TIMESTAMP", 2101},
          {"ST_SESSION_ID", 2300},
          {"ST_PERSONAL_DATA", 2400},
          {"ST_SYSTEM_2500", 2500},
          {"ST_SECURITY_MATERIAL", 2600},
          {"ST_SECURITY_KEY", 2601},
          {"ST_ACCOUNT_CREDENTIAL", 2602},
          {"ST_PAYMENTS_PCI_SAD", 2603},
          {"ST_CONTENT_DEPENDENT", 9900},
          {"ST_DEBUG_INFO", 9901},
          {"ST_KEY_VALUE_PAIR", 9902},
          {"ST_KEY", 9903},
          {"ST_VALUE", 9904},
          {"ST_REFERER_URL", 9905},
      });
}

// Numbers 0 to 7 with no gaps, which the validity sweep below relies on.
TEST(VorskSemanticAnnotationsSchema, DataFormatValues) {
  quarn::testing::ExpectEnumValues(DataFormat_descriptor(),
                                   {{"DF_NONE", 0},
                                    {"DF_HTTPHEADER", 1},
                                    {"DF_COOKIE", 2},
                                    {"DF_URL", 3},
                                    {"DF_CGI_ARGS", 4},
                                    {"DF_HOST_ORDER", 5},
                                    {"DF_BYTE_SWAPPED", 6},
                                    {"DF_LOGGING_ELEMENT_TYPE_ID", 7}});
}

TEST(VorskSemanticAnnotationsSchema, MessageFields) {
  // Qualifier declares field 13 before field 12. This table follows declaration order, so its last
  // two rows are out of numeric order on purpose.
  quarn::testing::ExpectFields(
      Qualifier::descriptor(),
      {{1, "is_public", "optional", "bool", "false"},
       {2, "is_corvane", "optional", "bool", "false"},
       {3, "other_user", "optional", "bool", "false"},
       {4, "is_partner", "optional", "bool", "false"},
       {5, "is_publisher", "optional", "bool", "false"},
       {6, "has_explicit_consent", "optional", "bool", "false"},
       {7, "is_encrypted", "optional", "bool", "false"},
       {8, "related_field", "optional", "int32"},
       {9, "non_user_location", "optional", "bool", "false"},
       {10, "limited_access", "optional", "bool", "false"},
       {11, "auto_delete_within_quellum", "optional", "bool", "false"},
       {13, "auto_delete_within_180_days", "optional", "bool", "false"},
       {12, "is_access_target", "optional", "bool", "false"}});
  quarn::testing::ExpectFields(
      LocationQualifier::descriptor(),
      {{1, "non_user_location", "optional", "bool", "false"},
       {2, "precise_location", "optional", "bool", "false"}});
  quarn::testing::ExpectFields(
      FieldDetails::descriptor(),
      {{1, "semantic_type", "repeated", "vorsk.SemanticType"}});
  quarn::testing::ExpectFields(
      MessageDetails::descriptor(),
      {{1, "semantic_type", "repeated", "vorsk.SemanticType"}});

  // No field carries an option: in particular the lists are not packed.
  for (const Descriptor* message :
       MessagesOf(quarn::testing::FindSchemaFile(kFile))) {
    for (int i = 0; i < message->field_count(); ++i) {
      const FieldDescriptor* field = message->field(i);
      EXPECT_EQ(field->options().ByteSizeLong(), 0u) << field->full_name();
      // Without a packed option the repeated semantic_type fields write one tag per element.
      EXPECT_FALSE(field->is_packed()) << field->full_name();
    }
  }
}

TEST(VorskSemanticAnnotationsSchema, Extensions) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  // 69646961 appears twice, once for each extended message.
  quarn::testing::ExpectExtensions(
      file,
      {{40075780, "semantic_type", kFieldOptions, "optional",
        "vorsk.SemanticType", "ST_NOT_SPECIFIED"},
       {40270992, "qualifier", kFieldOptions, "optional", "vorsk.Qualifier"},
       {69646961, "location_qualifier", kFieldOptions, "optional",
        "vorsk.LocationQualifier"},
       {40093572, "field_details", kFieldOptions, "optional",
        "vorsk.FieldDetails"},
       {40221563, "data_format", kFieldOptions, "optional", "vorsk.DataFormat",
        "DF_NONE"},
       {40223876, "retention", kFieldOptions, "repeated",
        "vorsk.RetentionSpec"},
       {41149386, "msg_semantic_type", kMessageOptions, "optional",
        "vorsk.SemanticType", "ST_NOT_SPECIFIED"},
       {41551199, "msg_qualifier", kMessageOptions, "optional",
        "vorsk.Qualifier"},
       {69646961, "msg_location_qualifier", kMessageOptions, "optional",
        "vorsk.LocationQualifier"},
       {41744383, "msg_details", kMessageOptions, "optional",
        "vorsk.MessageDetails"},
       {41909987, "msg_retention", kMessageOptions, "repeated",
        "vorsk.RetentionSpec"},
       {43601160, "file_vetted_for_vorsk_annotations", kFileOptions, "optional",
        "bool", "false"},
       {71304954, "file_vetting_status", kFileOptions, "optional", "string"}});
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < file->extension_count(); ++i) {
    // The repeated retention extensions are not packed either, which the two-tag encoding at the
    // end of the round-trip test depends on.
    EXPECT_FALSE(file->extension(i)->is_packed()) << file->extension(i)->name();
    EXPECT_EQ(file->extension(i)->options().ByteSizeLong(), 0u);
  }
  // The generated identifiers are the descriptors' extensions.
  EXPECT_EQ(semantic_type.number(), 40075780);
  EXPECT_EQ(msg_location_qualifier.number(), 69646961);
  EXPECT_EQ(file_vetting_status.number(), 71304954);
}

// Closed ranges of the valid SemanticType numbers.
constexpr std::pair<int, int> kSemanticTypeRanges[] = {
    {0, 0},       {999, 1008},  {1100, 1100}, {1102, 1110}, {1200, 1204},
    {1211, 1212}, {1220, 1224}, {1240, 1240}, {1300, 1301}, {1400, 1401},
    {1500, 1501}, {1600, 1601}, {1700, 1702}, {1800, 1803}, {1900, 1901},
    {2000, 2000}, {2100, 2101}, {2300, 2300}, {2400, 2400}, {2500, 2500},
    {2600, 2603}, {9900, 9905}};

TEST(VorskSemanticAnnotationsSchema, EnumValidityAtEveryBoundary) {
  std::set<int> valid;
  for (const auto& [first, last] : kSemanticTypeRanges) {
    for (int n = first; n <= last; ++n) valid.insert(n);
  }
  // 67 equals the number of declared SemanticType values, so a range that is wrong by one value
  // fails here before the sweep.
  ASSERT_EQ(valid.size(), 67u);
  // The sweep runs to 10002 to pass the highest number, 9905, with room to spare, and it starts
  // below zero.
  for (int n = -2; n <= 10002; ++n) {
    EXPECT_EQ(SemanticType_IsValid(n), valid.count(n) == 1) << n;
  }
  // DataFormat is valid from 0 to 7 only; 8 and the negatives are checked as its outer neighbours.
  for (int n = -2; n <= 9; ++n) {
    EXPECT_EQ(DataFormat_IsValid(n), n >= 0 && n <= 7) << n;
  }
  for (int n : {INT_MIN, INT_MAX}) {
    EXPECT_FALSE(SemanticType_IsValid(n));
    EXPECT_FALSE(DataFormat_IsValid(n));
  }
}

TEST(VorskSemanticAnnotationsQualifier, WritesTwelveBeforeThirteen) {
  const Descriptor* descriptor = Qualifier::descriptor();
  // Declaration index 11 holds number 13 and index 12 holds number 12, so index and number differ
  // here.
  EXPECT_EQ(descriptor->field(11)->number(), 13);
  EXPECT_EQ(descriptor->field(12)->number(), 12);

  Qualifier qualifier;
  qualifier.set_auto_delete_within_180_days(true);
  qualifier.set_is_access_target(true);
  // Serialisation goes by field number, not declaration order: "6001" is field 12 (12 << 3 = 0x60)
  // and "6801" is field 13.
  EXPECT_EQ(ToHex(qualifier.SerializeAsString()),
            "6001"
            "6801");

  Qualifier parsed;
  // Bytes that arrive in the reverse order still set both fields and are rewritten in number
  // order.
  ASSERT_TRUE(parsed.ParseFromString(FromHex("6801 6001")));
  EXPECT_TRUE(parsed.is_access_target());
  EXPECT_TRUE(parsed.auto_delete_within_180_days());
  EXPECT_EQ(ToHex(parsed.SerializeAsString()), "60016801");
}

TEST(VorskSemanticAnnotationsQualifier, UnsetFieldsReadFalseAndZero) {
  // Reflection covers every field, so a field added later is checked without editing the test.
  for (const Message* message :
       {static_cast<const Message*>(&Qualifier::default_instance()),
        static_cast<const Message*>(&LocationQualifier::default_instance())}) {
    const Descriptor* descriptor = message->GetDescriptor();
    const auto* reflection = message->GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
      const FieldDescriptor* field = descriptor->field(i);
      SCOPED_TRACE(field->full_name());
      EXPECT_FALSE(reflection->HasField(*message, field));
      // related_field is the only non-bool field in the two messages, so every other field falls
      // to the int32 branch.
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_BOOL) {
        EXPECT_FALSE(reflection->GetBool(*message, field));
      } else {
        EXPECT_EQ(reflection->GetInt32(*message, field), 0);
      }
    }
  }
  // Also checks the generated accessor directly on a fresh instance, not only through reflection.
  EXPECT_EQ(Qualifier().related_field(), 0);
}

// FieldDetails and MessageDetails share their shape and their behaviour.
template <typename T>
class VorskSemanticAnnotationsDetails : public ::testing::Test {};
using DetailsTypes = ::testing::Types<FieldDetails, MessageDetails>;
// Every TYPED_TEST below runs once for FieldDetails and once for MessageDetails.
TYPED_TEST_SUITE(VorskSemanticAnnotationsDetails, DetailsTypes);

// 1103 = ST_NAME (varint cf08), 9903 = ST_KEY (af4d); 5 and 1101 (cd08) are
// not SemanticType numbers.
TYPED_TEST(VorskSemanticAnnotationsDetails, WritesOneTagPerElement) {
  TypeParam details;
  details.add_semantic_type(ST_NAME);
  details.add_semantic_type(ST_KEY);
  details.add_semantic_type(ST_NOT_SPECIFIED);
  // ST_NOT_SPECIFIED, number 0, is still written as "0800": a repeated element is emitted whatever
  // its value.
  EXPECT_EQ(ToHex(details.SerializeAsString()),
            "08cf08"
            "08af4d"
            "0800");
}

TYPED_TEST(VorskSemanticAnnotationsDetails, InvalidElementsGoToUnknownFields) {
  struct Case {
    const char* form;
    const char* input_hex;
  };
  for (const Case& c : {Case{"unpacked", "08cf08 0805 08af4d 08cd08"},
                        Case{"packed", "0a07 cf08 05 af4d cd08"}}) {
    SCOPED_TRACE(c.form);
    TypeParam details;
    ASSERT_TRUE(details.ParseFromString(FromHex(c.input_hex)));
    // Only the two declared numbers go into the repeated field; 5 and 1101 are dropped from it in
    // both forms.
    ASSERT_EQ(details.semantic_type_size(), 2);
    EXPECT_EQ(details.semantic_type(0), ST_NAME);
    EXPECT_EQ(details.semantic_type(1), ST_KEY);
    const auto& unknown = details.unknown_fields();
    // The two undeclared numbers become two varint unknown entries under field 1, kept in input
    // order.
    ASSERT_EQ(unknown.field_count(), 2);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).varint(), 5u);
    EXPECT_EQ(unknown.field(1).varint(), 1101u);
    // Written back unpacked, the unknown ones after the known ones.
    EXPECT_EQ(ToHex(details.SerializeAsString()),
              "08cf08"
              "08af4d"
              "0805"
              "08cd08");
  }
}

// An enum-typed option read from the binary encoding: a number the enum does
// not declare leaves the option unset and stays in the unknown fields.
struct EnumOptionCase {
  // Full name of an enum-typed extension as registered in the generated pool.
  const char* extension;
  int value;
  // Whether value is a declared number of the extension's enum.
  bool valid;
};

class VorskSemanticAnnotationsEnumOption
    : public ::testing::TestWithParam<EnumOptionCase> {};

TEST_P(VorskSemanticAnnotationsEnumOption, KeepsOnlyDeclaredNumbers) {
  const EnumOptionCase& c = GetParam();
  // Looks the extension up by name at run time so that one test body serves extensions of
  // FieldOptions and MessageOptions alike.
  const FieldDescriptor* extension =
      DescriptorPool::generated_pool()->FindExtensionByName(c.extension);
  ASSERT_NE(extension, nullptr);
  // containing_type is the options message being extended, and its prototype is the generated
  // default instance used to create an empty one.
  const Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(
          extension->containing_type());
  ASSERT_NE(prototype, nullptr);
  std::unique_ptr<Message> options(prototype->New());
  const std::string bytes = VarintField(extension->number(), c.value);
  // The parse succeeds even for undeclared numbers; the difference shows only in presence and in
  // the unknown fields.
  ASSERT_TRUE(options->ParseFromString(bytes));

  const auto* reflection = options->GetReflection();
  EXPECT_EQ(reflection->HasField(*options, extension), c.valid);
  // Both enums declare 0 as the first value and it is their default, so an unset option reads as
  // 0.
  EXPECT_EQ(reflection->GetEnumValue(*options, extension),
            c.valid ? c.value : 0);
  const auto& unknown = reflection->GetUnknownFields(*options);
  if (c.valid) {
    EXPECT_EQ(unknown.field_count(), 0);
  } else {
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), extension->number());
    EXPECT_EQ(unknown.field(0).varint(), static_cast<uint64_t>(c.value));
  }
  // Whether the number was stored as the extension or as an unknown field, the output reproduces
  // the input bytes.
  EXPECT_EQ(ToHex(options->SerializeAsString()), ToHex(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VorskSemanticAnnotationsEnumOption,
    ::testing::Values(EnumOptionCase{"vorsk.semantic_type", 1202, true},
                      EnumOptionCase{"vorsk.semantic_type", 1101, false},
                      EnumOptionCase{"vorsk.semantic_type", 9906, false},
                      EnumOptionCase{"vorsk.msg_semantic_type", 2500, true},
                      EnumOptionCase{"vorsk.msg_semantic_type", -1, false},
                      EnumOptionCase{"vorsk.data_format", 7, true},
                      EnumOptionCase{"vorsk.data_format", 8, false}));

// The message-typed and repeated options come back from the binary encoding
// as the same values, none of them as unknown fields.
TEST(VorskSemanticAnnotationsOptions, RoundTripThroughTheBinaryEncoding) {
  // One value is set for every extension of each options type, so any unregistered or mistyped
  // extension shows up as an unknown field after the round trip.
  google::protobuf::FieldOptions field_options;
  field_options.SetExtension(semantic_type, ST_EMAIL_ID);
  field_options.MutableExtension(qualifier)->set_is_access_target(true);
  field_options.MutableExtension(location_qualifier)
      ->set_precise_location(true);
  field_options.MutableExtension(field_details)->add_semantic_type(ST_NAME);
  field_options.SetExtension(data_format, DF_COOKIE);
  // Two AddExtension calls create two separate RetentionSpec entries, one with only
  // desired_retention and one with only context.
  field_options.AddExtension(retention)->set_desired_retention(RT_WEEK);
  field_options.AddExtension(retention)->set_context("ads");

  google::protobuf::MessageOptions message_options;
  message_options.SetExtension(msg_semantic_type, ST_USER_CONTENT);
  message_options.MutableExtension(msg_qualifier)->set_related_field(3);
  message_options.MutableExtension(msg_location_qualifier)
      ->set_non_user_location(true);
  message_options.MutableExtension(msg_details)->add_semantic_type(ST_KEY);
  message_options.AddExtension(msg_retention)->set_desired_retention(RT_YEAR);

  google::protobuf::FileOptions file_options;
  file_options.SetExtension(file_vetted_for_vorsk_annotations, true);
  file_options.SetExtension(file_vetting_status, "change/2");

  for (const Message* original : std::vector<const Message*>{
           &field_options, &message_options, &file_options}) {
    SCOPED_TRACE(original->GetTypeName());
    std::unique_ptr<Message> parsed(original->New());
    ASSERT_TRUE(parsed->ParseFromString(original->SerializeAsString()));
    // Zero unknown fields shows that the parser recognised every extension from the linked
    // generated code.
    EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(),
              0);
    // MessageDifferencer compares field by field, extensions included, rather than comparing
    // bytes.
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *parsed));
  }

  // Each retention entry has its own tag.
  google::protobuf::FieldOptions only_retention;
  // Two entries with different contexts make each tag and payload visible separately in the
  // expected bytes.
  only_retention.AddExtension(retention)->set_context("a");
  only_retention.AddExtension(retention)->set_context("b");
  // 40223876 << 3 | 2 as a varint.
  EXPECT_EQ(ToHex(only_retention.SerializeAsString()),
            "a2c8b89901"
            "03120161"
            "a2c8b89901"
            "03120162");
}

TEST(VorskSemanticAnnotationsOptions, UnsetOptionsReadTheirDefaults) {
  // Reading an unset extension returns its declared default without making it present.
  const google::protobuf::FieldOptions field_options;
  EXPECT_FALSE(field_options.HasExtension(semantic_type));
  EXPECT_EQ(field_options.GetExtension(semantic_type), ST_NOT_SPECIFIED);
  EXPECT_EQ(field_options.GetExtension(data_format), DF_NONE);
  EXPECT_FALSE(field_options.GetExtension(qualifier).is_public());
  // An unset repeated extension has size zero.
  EXPECT_EQ(field_options.ExtensionSize(retention), 0);
  const google::protobuf::FileOptions file_options;
  EXPECT_FALSE(file_options.GetExtension(file_vetted_for_vorsk_annotations));
  EXPECT_EQ(file_options.GetExtension(file_vetting_status), "");
}

// Of these options, the project's schema files set only file_vetting_status,
// and only in the caching annotations.
TEST(VorskSemanticAnnotationsOptions, OnlyTheCachingFileSetsOne) {
  // Options set by this schema are matched by comparing each set field's file with this
  // descriptor.
  const FileDescriptor* semantic = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(semantic, nullptr);
  std::vector<std::string> set_options;
  // ListFields returns only fields and extensions that are present, so defaults never show up in
  // the result.
  auto record = [&](const Message& options, const std::string& where) {
    std::vector<const FieldDescriptor*> fields;
    options.GetReflection()->ListFields(options, &fields);
    for (const FieldDescriptor* field : fields) {
      // Keeps only extensions declared in the semantic annotations file; ordinary options and
      // other projects' extensions are ignored.
      if (field->file() == semantic) {
        set_options.push_back(where + ": " + field->name());
      }
    }
  };
  // An empty list would make the test pass with no files checked, so an empty list fails instead.
  const std::vector<std::string> files = ProjectSchemaFiles();
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    const FileDescriptor* file = quarn::testing::FindSchemaFile(name);
    // Files in the list that are not linked into this test's descriptor pool are skipped.
    if (file == nullptr) continue;
    // File, message and field options are inspected. Enum and enum-value options are not, because
    // these extensions extend only the three options types checked here.
    record(file->options(), name);
    for (const Descriptor* message : MessagesOf(file)) {
      record(message->options(), message->full_name());
      for (int i = 0; i < message->field_count(); ++i) {
        record(message->field(i)->options(), message->field(i)->full_name());
      }
    }
  }
  // One entry is expected, and it names the caching file, so adding an option anywhere else, or
  // removing this one, changes the result.
  EXPECT_EQ(set_options, std::vector<std::string>{std::string(kCachingFile) +
                                                  ": file_vetting_status"});
}

}  // namespace
}  // namespace vorsk
