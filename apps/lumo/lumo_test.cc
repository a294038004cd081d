/*
 * Checks apps/lumo/lumo.proto: its header, its two enums with their values and deprecation marks,
 * and its extensions on FieldOptions, MessageOptions and FileOptions. Further tests check the enum
 * validity functions over a range of numbers and the defaults read from unset options. Others
 * check how enum-typed extensions decode declared and undeclared numbers, and that numbers shared
 * across options messages resolve to the extension declared for each message. VarintField builds
 * the raw wire bytes that these decoding tests parse.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "apps/lumo/lumo.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/unknown_field_set.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace lumo {
namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FieldOptions;
using google::protobuf::FileOptions;
using google::protobuf::MessageOptions;
using google::protobuf::UnknownFieldSet;
using quarn::testing::ToHex;

constexpr char kFile[] = "apps/lumo/lumo.proto";

// Wire bytes holding one varint field; the extension numbers are too large to
// write by hand comfortably.
std::string VarintField(int number, uint64_t value) {
  UnknownFieldSet fields;
  fields.AddVarint(number, value);
  std::string bytes;
  fields.SerializeToString(&bytes);
  return bytes;
}

TEST(LumoAnnotations, FileMatchesItsDeclaration) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(file, "lumo", "proto2",
                                   {"google/protobuf/descriptor.proto"});
  // No messages; two top-level enums.
  quarn::testing::ExpectTopLevelTypes(file, {}, {"JsType", "DoNotUse"});
  // INTEGER sits at 100, apart from the run 0 to 2.
  quarn::testing::ExpectEnumValues(
      JsType_descriptor(),
      {{"INT52", 0}, {"NUMBER", 1}, {"STRING", 2}, {"INTEGER", 100}});
  quarn::testing::ExpectEnumValues(DoNotUse_descriptor(),
                                   {{"DO_NOT_USE_UNKNOWN", 0}});

  const std::string kField = "google.protobuf.FieldOptions";
  const std::string kMessage = "google.protobuf.MessageOptions";
  const std::string kFileOptions = "google.protobuf.FileOptions";
  // The sixth item, where present, is the declared default: use_broken_proto2_semantics defaults
  // to true.
  quarn::testing::ExpectExtensions(
      file,
      {
          {17702, "ignore", kField, "optional", "bool"},
          {17703, "jstype", kField, "optional", "lumo.JsType"},
          {17704, "map_key", kField, "optional", "string"},
          {17705, "use_broken_java_unsigned_serialization_behavior", kField,
           "optional", "bool"},
          {17706, "allow_broken_java_unsigned_deserialization_behavior", kField,
           "optional", "bool"},
          {17701, "message_id", kMessage, "optional", "string"},
          {78050980, "generate_xid", kMessage, "optional", "bool"},
          {81874859, "generate_from_object", kMessage, "optional", "bool"},
          {17702, "namespace_only", kMessage, "optional", "bool"},
          {22366751, "builder", kMessage, "optional", "lumo.DoNotUse"},
          {17701, "response_proto", kFileOptions, "optional", "bool"},
          {17702, "js_namespace", kFileOptions, "optional", "string"},
          {129271686, "use_broken_proto2_semantics", kFileOptions, "optional",
           "bool", "true"},
      });
}

TEST(LumoAnnotations, DeprecationMarksSitWhereDeclared) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  const std::vector<std::string> deprecated = {
      "map_key", "use_broken_java_unsigned_serialization_behavior",
      "allow_broken_java_unsigned_deserialization_behavior", "builder"};
  for (int i = 0; i < file->extension_count(); ++i) {
    const auto* extension = file->extension(i);
    // Exactly these four extensions are deprecated, and every other extension of the file must not
    // be.
    const bool expected = std::find(deprecated.begin(), deprecated.end(),
                                    extension->name()) != deprecated.end();
    EXPECT_EQ(extension->options().deprecated(), expected) << extension->name();
  }
  EXPECT_TRUE(DoNotUse_descriptor()->options().deprecated());
  EXPECT_FALSE(JsType_descriptor()->options().deprecated());
  for (int i = 0; i < JsType_descriptor()->value_count(); ++i) {
    const auto* value = JsType_descriptor()->value(i);
    // Only the value numbered 100, INTEGER, is deprecated.
    EXPECT_EQ(value->options().deprecated(), value->number() == 100)
        << value->name();
  }
}

TEST(LumoAnnotations, EnumsAcceptExactlyTheirNumbers) {
  // The scan from -2 to 102 covers negatives, the gap from 3 to 99 and both sides of 100.
  for (int n = -2; n <= 102; ++n) {
    EXPECT_EQ(JsType_IsValid(n), n == 0 || n == 1 || n == 2 || n == 100) << n;
    EXPECT_EQ(DoNotUse_IsValid(n), n == 0) << n;
  }
}

TEST(LumoAnnotations, UnsetOptionsReadTheirDefaults) {
  const FieldOptions field;
  EXPECT_FALSE(field.GetExtension(ignore));
  // Unset enum extensions read as their first declared value, INT52 here and DO_NOT_USE_UNKNOWN
  // below.
  EXPECT_EQ(field.GetExtension(jstype), INT52);
  EXPECT_EQ(field.GetExtension(map_key), "");
  EXPECT_FALSE(
      field.GetExtension(use_broken_java_unsigned_serialization_behavior));
  EXPECT_FALSE(
      field.GetExtension(allow_broken_java_unsigned_deserialization_behavior));

  const MessageOptions message;
  EXPECT_EQ(message.GetExtension(message_id), "");
  EXPECT_FALSE(message.GetExtension(generate_xid));
  EXPECT_FALSE(message.GetExtension(generate_from_object));
  EXPECT_FALSE(message.GetExtension(namespace_only));
  EXPECT_EQ(message.GetExtension(builder), DO_NOT_USE_UNKNOWN);

  const FileOptions file;
  EXPECT_FALSE(file.GetExtension(response_proto));
  EXPECT_EQ(file.GetExtension(js_namespace), "");
  // Reads true from its declared default while HasExtension still reports it unset.
  EXPECT_TRUE(file.GetExtension(use_broken_proto2_semantics));
  EXPECT_FALSE(file.HasExtension(use_broken_proto2_semantics));
}

// The enum-typed extensions are registered with their enum's validity check:
// a declared number decodes to the typed value, any other stays an unknown
// field of the options message and is written back unchanged.
TEST(LumoAnnotations, EnumOptionsDecodeOnlyDeclaredNumbers) {
  struct Case {
    int number;
    uint64_t value;
    bool decoded;
  };
  // Declared numbers decode; 3 and 101 for jstype and 1 for builder are not enum values and stay
  // unknown.
  const Case kCases[] = {
      {17703, 2, true},    {17703, 100, true},  {17703, 3, false},
      {17703, 101, false}, {22366751, 0, true}, {22366751, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.number << "=" << c.value);
    const std::string bytes = VarintField(c.number, c.value);
    // 17703 is jstype on FieldOptions; every other case is builder on MessageOptions.
    if (c.number == 17703) {
      FieldOptions options;
      ASSERT_TRUE(options.ParseFromString(bytes));
      EXPECT_EQ(options.HasExtension(jstype), c.decoded);
      if (c.decoded) {
        EXPECT_EQ(options.GetExtension(jstype), static_cast<int>(c.value));
      }
      EXPECT_EQ(options.unknown_fields().field_count(), c.decoded ? 0 : 1);
      // Decoded or not, the bytes written back equal the input.
      EXPECT_EQ(ToHex(options.SerializeAsString()), ToHex(bytes));
    } else {
      MessageOptions options;
      ASSERT_TRUE(options.ParseFromString(bytes));
      EXPECT_EQ(options.HasExtension(builder), c.decoded);
      EXPECT_EQ(options.unknown_fields().field_count(), c.decoded ? 0 : 1);
      EXPECT_EQ(ToHex(options.SerializeAsString()), ToHex(bytes));
    }
  }
}

// 17702 extends all three options messages and 17701 two of them; each must
// resolve to its own extension.
TEST(LumoAnnotations, SharedNumbersStayWithTheirExtendedMessage) {
  const auto* pool = DescriptorPool::generated_pool();
  struct Case {
    const google::protobuf::Descriptor* extended;
    int number;
    const char* name;
  };
  const Case kCases[] = {
      {FieldOptions::descriptor(), 17702, "lumo.ignore"},
      {MessageOptions::descriptor(), 17702, "lumo.namespace_only"},
      {FileOptions::descriptor(), 17702, "lumo.js_namespace"},
      {MessageOptions::descriptor(), 17701, "lumo.message_id"},
      {FileOptions::descriptor(), 17701, "lumo.response_proto"},
  };
  for (const Case& c : kCases) {
    // Lookup is by extended message and number together, which keeps the shared numbers apart.
    const auto* extension = pool->FindExtensionByNumber(c.extended, c.number);
    ASSERT_NE(extension, nullptr) << c.name;
    EXPECT_EQ(extension->full_name(), c.name);
  }

  FileOptions file;
  file.SetExtension(js_namespace, "x");
  MessageOptions message;
  // The js_namespace string lands on 17702 of MessageOptions, where the number is the bool
  // namespace_only; the checks below show it does not decode as that option.
  ASSERT_TRUE(message.ParsePartialFromString(file.SerializeAsString()));
  EXPECT_FALSE(message.HasExtension(namespace_only));
  EXPECT_FALSE(message.GetExtension(namespace_only));

  FieldOptions field;
  ASSERT_TRUE(field.ParseFromString(VarintField(17702, 1)));
  EXPECT_TRUE(field.GetExtension(ignore));
  // The same varint bytes decode as namespace_only on MessageOptions, while message_id, on the
  // other shared number, stays unset.
  ASSERT_TRUE(message.ParseFromString(VarintField(17702, 1)));
  EXPECT_TRUE(message.GetExtension(namespace_only));
  EXPECT_EQ(message.GetExtension(message_id), "");
}

}  // namespace
}  // namespace lumo
