// What a peer of the category-metadata schema sees: imports and declaration
// order, validity tests, golden bytes, required status and type fields, the
// three oneofs, packed and unpacked numbers, and merging.
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataservice/proto/enterprise_metadata.pb.h"
#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace zelto {
namespace ds {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using quarn::testing::FromHex;
using quarn::testing::ToHex;

// Checks the generated code for the category-metadata schema the way a peer on the wire would see
// it. Descriptor tests compare the imports, the type lists, declaration orders, oneof membership,
// enum numbers and options against literal lists, using DeclaredNumbers and OneofNumbers to turn
// descriptors into number vectors. Wire tests build messages, compare their bytes with hex strings
// through the shared FromHex, ToHex and ExpectEncodesAs helpers, or parse hex and inspect the
// result. No state is shared: each test builds its own messages from the generated classes, or
// from New() on default instances, so the tests run in any order. kFile is the schema path looked
// up by FindSchemaFile.
constexpr char kFile[] = "dataservice/proto/enterprise_metadata.proto";

// Field numbers in declaration order.
std::vector<int> DeclaredNumbers(const Descriptor* message) {
  // Index i walks fields in declaration order, not numeric order, so any reordering in the schema
  // shows up as a changed vector; an empty message gives an empty vector.
  std::vector<int> numbers;
  for (int i = 0; i < message->field_count(); ++i) {
    numbers.push_back(message->field(i)->number());
  }
  return numbers;
}

// Returns an empty vector when the message has no oneof with that name, so a misspelled oneof
// makes the comparison fail instead of dereferencing null; members come out in declaration order.
std::vector<int> OneofNumbers(const Descriptor* message, const char* oneof) {
  std::vector<int> numbers;
  const auto* descriptor = message->FindOneofByName(oneof);
  if (descriptor == nullptr) return numbers;
  for (int i = 0; i < descriptor->field_count(); ++i) {
    numbers.push_back(descriptor->field(i)->number());
  }
  return numbers;
}

// Pins the file's identity for peers: package, proto2 syntax, the seven imports, every top-level
// message name, and the nested types of Attribute.
TEST(EnterpriseMetadataSchema, FileImportsAndDeclarationOrder) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  // ASSERT rather than EXPECT, because every later call dereferences file.
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"dataservice/proto/dataservice_request_descriptor.proto",
       "dataservice/proto/date.proto", "dataservice/proto/delta_type.proto",
       "dataservice/proto/item.proto", "dataservice/proto/permission.proto",
       "dataservice/proto/status.proto", "apps/lumo/lumo.proto"});
  quarn::testing::ExpectTopLevelTypes(file,
                                      {"AppliedCategoriesRequest",
                                       "ChangeCategoryLinksRequest",
                                       "ChangeCategoryLinksResponse",
                                       "CategoryMetadataRequest",
                                       "AppliedCategoriesResponse",
                                       "CategoryMetadataResponse",
                                       "CategoryMetadataDeltaResponse",
                                       "UpdateCategoryMetadataRequest",
                                       "UpdateCategoryMetadataResponse",
                                       "AppliedCategory",
                                       "CategoryMetadata",
                                       "AttributeValue",
                                       "UserScopedAttributeValue",
                                       "SimpleAttributeValue",
                                       "PerUserAttributeValue",
                                       "CategoryMetadataDelta",
                                       "CategoryAttributeValueDelta",
                                       "PublishedCategoriesRequest",
                                       "PublishedCategoriesDeltaResponse",
                                       "PublishedCategoriesResponse",
                                       "PublishedCategoryRequest",
                                       "PublishedCategoryResponse",
                                       "DisplayHints",
                                       "PublishedCategory",
                                       "Attribute",
                                       "DeltaCategoryMetadata",
                                       "CategoryQuerySpec",
                                       "CategorySpec",
                                       "AttributeSpec",
                                       "BooleanSpec",
                                       "TextSpec",
                                       "TextListSpec",
                                       "SelectionSpec",
                                       "SelectionListSpec",
                                       "IntegerSpec",
                                       "IntegerListSpec",
                                       "CategoryUserSpec",
                                       "CategoryUserListSpec",
                                       "CategoryDateSpec",
                                       "IsAttributeSetSpec"},
                                      {});
  // Serialized size zero means no file option of any kind is set, not just the ones that would be
  // checked one by one.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "no file option is set";

  std::vector<std::string> nested;
  // Nested types are read in declaration order, so the expected list is an order check as well as
  // a name check.
  for (int i = 0; i < Attribute::descriptor()->nested_type_count(); ++i) {
    nested.push_back(Attribute::descriptor()->nested_type(i)->name());
  }
  EXPECT_EQ(nested, (std::vector<std::string>{
                        "Capabilities", "BooleanOptions", "SelectionOptions",
                        "SelectionListOptions", "TextOptions",
                        "TextListOptions", "LongTextOptions", "IntegerOptions",
                        "IntegerListOptions", "UserScopedOptions",
                        "UserOptions", "UserListOptions", "DateOptions"}));
}

// Reflection, text output and script-side classes follow declaration order,
// which departs from numeric order in these messages.
TEST(EnterpriseMetadataSchema, DeclarationOrdersThatAreNotNumeric) {
  // AttributeValue declares 4 to 12, then 15 to 17, then 13 and 14, and its numbers 1 to 3 last;
  // serialization still follows numbers, which is why the first golden encoding writes field 1
  // first.
  EXPECT_EQ(DeclaredNumbers(AttributeValue::descriptor()),
            (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 13, 14,
                              1, 2, 3}));
  EXPECT_EQ(DeclaredNumbers(PublishedCategory::descriptor()),
            (std::vector<int>{1, 2, 14, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  // Fourteen fields, eleven of them in query_spec; the three outside it are 1, 2 and 15, and 13 is
  // in neither list, which QuerySpecOneofSemantics depends on.
  EXPECT_EQ(DeclaredNumbers(AttributeSpec::descriptor()),
            (std::vector<int>{1, 2, 15, 3, 14, 11, 12, 9, 8, 7, 6, 5, 4, 10}));
  EXPECT_EQ(OneofNumbers(AttributeSpec::descriptor(), "query_spec"),
            (std::vector<int>{3, 14, 11, 12, 9, 8, 7, 6, 5, 4, 10}));
  // Twelve members; the golden Attribute encoding uses member 19, and AttributeOneofSemantics uses
  // 8, 11 and 13.
  EXPECT_EQ(OneofNumbers(Attribute::descriptor(), "type_options"),
            (std::vector<int>{13, 19, 12, 11, 10, 15, 14, 9, 8, 18, 17, 16}));
  EXPECT_EQ(OneofNumbers(Attribute::UserScopedOptions::descriptor(),
                         "attribute_options"),
            (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Listed in declaration order with explicit numbers, so the helper sees that DATE, number 12, is
  // declared third.
  quarn::testing::ExpectEnumValues(AttributeValue::ValueType_descriptor(),
                                   {{"UNKNOWN_VALUE_TYPE", 0},
                                    {"BOOLEAN", 1},
                                    {"DATE", 12},
                                    {"INTEGER_LIST", 8},
                                    {"INTEGER", 7},
                                    {"TEXT_LIST", 3},
                                    {"TEXT", 2},
                                    {"LONG_TEXT", 4},
                                    {"SELECTION_LIST", 6},
                                    {"SELECTION", 5},
                                    {"USER_SCOPED", 9},
                                    {"USER_LIST", 11},
                                    {"USER", 10}});
}

// Same short names, different types; reserved numbers are single numbers;
// the two deprecation marks are the only options in the file.
TEST(EnterpriseMetadataSchema, ScopesReservedNumbersAndOptions) {
  const Descriptor* capabilities[] = {
      PublishedCategory::Capabilities::descriptor(),
      Attribute::Capabilities::descriptor(),
      Attribute::SelectionOptions::Choice::Capabilities::descriptor(),
      Capabilities::descriptor()};
  // field(1) is each type's second declared field, and its name differs per scope.
  EXPECT_EQ(capabilities[0]->field(1)->name(), "can_apply");
  EXPECT_EQ(capabilities[1]->field(1)->name(), "can_write");
  EXPECT_EQ(capabilities[2]->field(1)->name(), "can_select");
  EXPECT_EQ(capabilities[3]->file()->name(), "dataservice/proto/item.proto");
  // The capabilities field inside Attribute resolves to the nested type, not to the imported
  // top-level one.
  EXPECT_EQ(
      Attribute::descriptor()->FindFieldByName("capabilities")->message_type(),
      capabilities[1]);
  EXPECT_EQ(Attribute::SelectionOptions::Choice::descriptor()
                ->FindFieldByName("capabilities")
                ->message_type(),
            capabilities[2]);
  // Two messages whose names differ only in word order are distinct types: the update request
  // carries CategoryMetadataDelta, while the delta response carries DeltaCategoryMetadata.
  EXPECT_NE(DeltaCategoryMetadata::descriptor(),
            CategoryMetadataDelta::descriptor());
  EXPECT_EQ(UpdateCategoryMetadataRequest::descriptor()
                ->FindFieldByName("deltas")
                ->message_type(),
            CategoryMetadataDelta::descriptor());
  EXPECT_EQ(CategoryMetadataDeltaResponse::descriptor()
                ->FindFieldByName("category_metadata")
                ->message_type(),
            DeltaCategoryMetadata::descriptor());

  // Reserved ranges use an exclusive end, so {2, 3} reserves only number 2, and the second call
  // reserves 1, 2 and 4 as three single-number ranges.
  quarn::testing::ExpectReservedRanges(
      UpdateCategoryMetadataResponse::descriptor(), {{2, 3}});
  quarn::testing::ExpectReservedRanges(PublishedCategoriesRequest::descriptor(),
                                       {{1, 2}, {2, 3}, {4, 5}});

  std::vector<std::string> deprecated;
  // A std::function is used because the lambda calls itself for nested types, and it must already
  // be declared before it can capture itself by reference.
  std::function<void(const Descriptor*)> walk = [&](const Descriptor* message) {
    // Every message, nested ones included, must carry no message option.
    EXPECT_EQ(message->options().ByteSizeLong(), 0u) << message->full_name();
    // Reserved ranges may exist only on the two messages checked above; any other message gaining
    // one fails here.
    EXPECT_EQ(message->reserved_range_count() > 0,
              message == UpdateCategoryMetadataResponse::descriptor() ||
                  message == PublishedCategoriesRequest::descriptor())
        << message->full_name();
    for (int i = 0; i < message->field_count(); ++i) {
      const FieldDescriptor* field = message->field(i);
      // With no explicit defaults anywhere, unset fields read as the type's default, which for an
      // enum is its first declared value (see the checks at the end of InitializationMatrix).
      EXPECT_FALSE(field->has_default_value()) << field->full_name();
      if (field->options().deprecated())
        deprecated.push_back(field->full_name());
      // The options are copied and the deprecated flag is cleared on the copy, so a nonzero size
      // means some other option is present.
      google::protobuf::FieldOptions others = field->options();
      others.clear_deprecated();
      EXPECT_EQ(others.ByteSizeLong(), 0u) << field->full_name();
    }
    for (int i = 0; i < message->nested_type_count(); ++i)
      walk(message->nested_type(i));
  };
  // The walk covers the file through AttributeSpec's descriptor: the loop visits top-level
  // messages, and walk recurses into nested ones.
  const auto* file = AttributeSpec::descriptor()->file();
  for (int i = 0; i < file->message_type_count(); ++i)
    walk(file->message_type(i));
  // The names come out in walk order, so this pins both which fields are deprecated and where they
  // sit.
  EXPECT_EQ(deprecated, (std::vector<std::string>{
                            "zelto.ds.AttributeValue.name",
                            "zelto.ds.Attribute.DateOptions.date_format"}));
}

TEST(EnterpriseMetadataSchema, EnumValidityTestsAtTheirBoundaries) {
  // One enumeration per row, with its generated IsValid function and the highest declared number.
  struct Case {
    const char* name;
    bool (*is_valid)(int);
    int high;  // every enumeration here runs from 0 without a gap
  };
  const Case kCases[] = {
      {"AttributeValue.ValueType", AttributeValue::ValueType_IsValid, 12},
      {"SimpleAttributeValue.ValueType",
       SimpleAttributeValue::ValueType_IsValid, 8},
      {"Attribute.DateOptions.DateFormat",
       Attribute::DateOptions::DateFormat_IsValid, 4},
      {"BooleanSpec.Operator", BooleanSpec::Operator_IsValid, 1},
      {"TextSpec.Operator", TextSpec::Operator_IsValid, 3},
      {"TextListSpec.Operator", TextListSpec::Operator_IsValid, 1},
      {"SelectionSpec.Operator", SelectionSpec::Operator_IsValid, 1},
      {"SelectionListSpec.Operator", SelectionListSpec::Operator_IsValid, 1},
      {"IntegerSpec.Operator", IntegerSpec::Operator_IsValid, 3},
      {"IntegerListSpec.Operator", IntegerListSpec::Operator_IsValid, 1},
      {"CategoryUserSpec.Operator", CategoryUserSpec::Operator_IsValid, 1},
      {"CategoryUserListSpec.Operator", CategoryUserListSpec::Operator_IsValid,
       1},
      {"CategoryDateSpec.Operator", CategoryDateSpec::Operator_IsValid, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The sweep goes two past each end; for TextSpec, with high 3, it checks -2 to 5 and expects
    // true for 0 to 3 only.
    for (int n = -2; n <= c.high + 2; ++n) {
      EXPECT_EQ(c.is_valid(n), n >= 0 && n <= c.high) << n;
    }
    // The int extremes are checked so that no overflow wraps into the valid range.
    EXPECT_FALSE(c.is_valid(INT_MIN));
    EXPECT_FALSE(c.is_valid(INT_MAX));
  }
  // One name, a different enumerator in each scope.
  EXPECT_EQ(TextSpec::EQUALS, 1);
  EXPECT_EQ(IntegerSpec::LESS_THAN, 3);
  // INTEGER has the same number, 7, in both ValueType enumerations, even though the two
  // enumerations end at different highs (12 and 8).
  EXPECT_EQ(AttributeValue::INTEGER, 7);
  EXPECT_EQ(SimpleAttributeValue::INTEGER, 7);
  EXPECT_EQ(AttributeValue::INTEGER_LIST, 8);
  EXPECT_EQ(SimpleAttributeValue::LONG_TEXT, 4);
}

// Byte vectors a peer must produce and read the same way.
TEST(EnterpriseMetadataSchema, GoldenEncodings) {
  {
    // Value in number order.
    AttributeValue value;
    // Setting a field marks it present, so it is written even when the value is its default; this
    // block checks field order only.
    value.set_value_type(AttributeValue::TEXT);
    value.set_id("i");
    // The deprecated name field is reached by descriptor through reflection instead of through its
    // generated setter.
    value.GetReflection()->SetString(
        &value, AttributeValue::descriptor()->FindFieldByName("name"), "n");
    // The tag byte is the field number shifted left by three, plus the wire type: 0x0a is field 1
    // length-delimited (name), 0x20 is field 4 varint (value_type, TEXT = 2), and 0x72 is field 14
    // length-delimited (id).
    quarn::testing::ExpectEncodesAs(value, "0a016e 2002 720169");
  }
  {
    // Unpacked integers and two-byte tags.
    AttributeValue value;
    // Repeated integers go out unpacked, one 0x60 tag (field 12) per value; -1 is sign-extended to
    // ten varint bytes.
    value.add_integer_values(1);
    value.add_integer_values(-1);
    // false is still written as 2800 because proto2 tracks presence for this field.
    value.set_boolean_value(false);
    // Field 16 needs a two-byte tag: (16 << 3) | 2 = 130, written as varint 82 01.
    value.add_user_values()->set_id("u");
    // Field 17 gives (17 << 3) | 2 = 138, written as 8a 01.
    value.set_date_string_value("d");
    quarn::testing::ExpectEncodesAs(
        value, "2800 6001 60ffffffffffffffffff01 820103120175 8a010164");
  }
  {
    // Latest_name after capabilities.
    PublishedCategory category;
    // latest_name is declared third but is field 14 (0x72), so it is written after capabilities,
    // field 13 (0x6a), whose inner 0801 is can_search.
    category.set_latest_name("a");
    category.mutable_capabilities()->set_can_search(true);
    quarn::testing::ExpectEncodesAs(category, "6a020801 720161");
  }
  {
    // Oneof member between user and invert.
    AttributeSpec spec;
    // Fields come out in number order: query_guid 1 (0x0a), user 2 (0x12), the oneof member
    // text_spec 4 (0x22), then invert 15 (0x78).
    spec.set_query_guid("g");
    spec.mutable_user()->set_id("u");
    spec.mutable_text_spec()->add_values("v");
    spec.set_invert(false);
    quarn::testing::ExpectEncodesAs(spec, "0a0167 1203120175 22031a0176 7800");
  }
  {
    // Date_spec in third place.
    AttributeSpec spec;
    spec.set_query_guid("g");
    // Asking for the mutable submessage marks it present, so an empty user is still written as
    // 1200.
    spec.mutable_user();
    // date_spec is member 14 (0x72), so it sits between user and invert. Inside it, year 2024 is
    // the varint e8 0f: 0x68 + (0x0f << 7) = 104 + 1920.
    spec.mutable_date_spec()->add_values()->set_year(2024);
    spec.set_invert(true);
    quarn::testing::ExpectEncodesAs(spec, "0a0167 1200 72051a0308e80f 7801");
  }
  {
    // Integer condition.
    IntegerSpec spec;
    // operator is field 2 (0x10) with GREATER_THAN = 2; each value has its own field 3 tag (0x18),
    // and -1 takes ten bytes.
    spec.set_operator_(IntegerSpec::GREATER_THAN);
    spec.add_values(-1);
    spec.add_values(5);
    quarn::testing::ExpectEncodesAs(spec, "1002 18ffffffffffffffffff01 1805");
  }
  {
    // Explicit unknown operator.
    TextSpec spec;
    // Explicitly setting the zero enumerator marks the field present, so 1000 is written although
    // it equals the default.
    spec.set_operator_(TextSpec::UNKNOWN_OPERATOR);
    quarn::testing::ExpectEncodesAs(spec, "1000");
  }
  {
    // Boolean values.
    BooleanSpec spec;
    // Booleans are unpacked too: one 0x18 tag per value, with true as 01 and false as 00.
    spec.add_values(true);
    spec.add_values(false);
    quarn::testing::ExpectEncodesAs(spec, "1801 1800");
  }
  {
    // Edit lists.
    CategoryAttributeValueDelta delta;
    // add lists use field 12 (0x60) and set lists field 13 (0x68); the string edits use two-byte
    // tags for fields 16 and 17.
    delta.add_add_integer_values(5);
    delta.add_add_integer_values(6);
    delta.add_set_integer_values(5);
    delta.add_set_integer_values(6);
    delta.add_set_user_email_values("e");
    delta.set_set_date_string_value("d");
    quarn::testing::ExpectEncodesAs(delta,
                                    "6005 6006 6805 6806 82010165 8a010164");
  }
  {
    // Remove_category false.
    CategoryMetadataDelta delta;
    // An explicit false is written as field 3 varint 0.
    delta.set_remove_category(false);
    quarn::testing::ExpectEncodesAs(delta, "1800");
  }
  {
    // Negative limit and stable id.
    AppliedCategoriesRequest request;
    // Negative values are sign-extended: -1 gives ff…ff 01 and -2 gives fe ff…ff 01, ten bytes
    // each, under fields 2 and 4.
    request.set_item_id("i");
    request.set_limit(-1);
    request.set_item_stable_id(-2);
    quarn::testing::ExpectEncodesAs(
        request, "0a0169 10ffffffffffffffffff01 20feffffffffffffffff01");
  }
  {
    // Attribute fields then its member.
    Attribute attribute;
    // Fields 1 to 7 come first in number order; the oneof member date_options is field 19, written
    // as 9a 01 ((19 << 3) | 2 = 154), and holds date_format_string as field 4.
    attribute.set_id("1");
    attribute.set_query_guid("2");
    attribute.set_help_text("3");
    attribute.set_display_name("4");
    // The inner 1001 of display_hints and of capabilities is field 2 set to true; for capabilities
    // this is can_write, its second declared field.
    attribute.mutable_display_hints()->set_hidden(true);
    attribute.mutable_capabilities()->set_can_write(true);
    // DATE is 12, written as 380c under field 7.
    attribute.set_value_type(AttributeValue::DATE);
    attribute.mutable_date_options()->set_date_format_string("y");
    quarn::testing::ExpectEncodesAs(
        attribute,
        "0a0131 120132 1a0133 220134 2a021001 32021001 380c 9a0103220179");
  }
  {
    // Status SUCCESS is written.
    UpdateCategoryMetadataResponse response;
    // SUCCESS encodes as 1; it is written because it was set, although an unset status also reads
    // SUCCESS.
    response.set_status(SUCCESS);
    quarn::testing::ExpectEncodesAs(response, "0801");
  }
  {
    // A metadata change.
    DeltaCategoryMetadata delta;
    // UPDATE is 4 (0804). category_metadata is field 2 holding item_id as field 3, and
    // prev_position -1 takes ten bytes under field 3.
    delta.set_type(UPDATE);
    delta.mutable_category_metadata()->set_item_id("i");
    delta.set_prev_position(-1);
    delta.set_position(2);
    quarn::testing::ExpectEncodesAs(
        delta, "0804 12031a0169 18ffffffffffffffffff01 2002");
  }
}

// Numbers an enumeration does not declare leave the field as it was and are
// kept, with every bit read, as unknown varints after the known fields.
TEST(EnterpriseMetadataSchema, UndeclaredEnumNumbersAreKeptAsUnknown) {
  // Each row gives a prototype, the input hex, the enum field, the value that field should read
  // (where checkable, its default: 0 for ValueType, whose UNKNOWN_VALUE_TYPE is 0, and 1 for
  // status, whose SUCCESS encodes as 1), and the expected output. The first row's 13 exceeds
  // ValueType's high of 12, so it is moved behind the known name field on output. Status rows show
  // that 0 and 222 are not declared there.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&AttributeValue::default_instance(), "200d 0a016e", "value_type", 0,
       "0a016e 200d"},
      {&AttributeValue::default_instance(), "20ffffffffffffffffff01",
       "value_type", 0, "20ffffffffffffffffff01"},
      {&UserScopedAttributeValue::default_instance(), "100d", "value_type", 0,
       "100d"},
      {&SimpleAttributeValue::default_instance(), "0809", "value_type", 0,
       "0809"},
      {&TextSpec::default_instance(), "1004 1a0161", "operator", 0,
       "1a0161 1004"},
      {&BooleanSpec::default_instance(), "1002", "operator", 0, "1002"},
      {&CategoryDateSpec::default_instance(), "1004", "operator", 0, "1004"},
      {&Attribute::default_instance(), "380d 42021001", "value_type", 0,
       "42021001 380d"},
      {&Attribute::UserScopedOptions::default_instance(), "100d", "subtype", 0,
       "100d"},
      {&Attribute::DateOptions::default_instance(), "0805", "date_format", 0,
       "0805"},
      {&UpdateCategoryMetadataResponse::default_instance(), "08de01 1a026f6b",
       "status", 1, "1a026f6b 08de01"},
      {&UpdateCategoryMetadataResponse::default_instance(), "0800", "status", 1,
       "0800"},
      {&PublishedCategoryResponse::default_instance(), "08de01 1a0178",
       "status", 1, "1a0178 08de01"},
      {&PublishedCategoriesResponse::default_instance(),
       "08ffffffffffffffffff01", "status", 1, "08ffffffffffffffffff01"},
      {&ChangeCategoryLinksResponse::default_instance(), "0800", "status", 1,
       "0800"},
      {&DeltaCategoryMetadata::default_instance(), "0805", "type", 1, "0805"},
  };
  // Each row is checked by the shared helper, which compares the field value and the written-back
  // bytes with the row's expectations.
  for (const auto& c : kCases)
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  // Accepted values: the later one wins, and a refused one after an accepted
  // one leaves it in place.
  IntegerSpec integer;
  // Both 1 and 3 are declared, so the later value, LESS_THAN (3), replaces the earlier one.
  ASSERT_TRUE(integer.ParsePartialFromString(FromHex("1001 1003")));
  EXPECT_EQ(integer.operator_(), IntegerSpec::LESS_THAN);
  Attribute attribute;
  // 12 (DATE) is accepted; the 13 that follows is refused and goes to unknown fields, so the field
  // keeps DATE.
  ASSERT_TRUE(attribute.ParsePartialFromString(FromHex("380c 380d")));
  EXPECT_EQ(attribute.value_type(), AttributeValue::DATE);
  PublishedCategoriesResponse response;
  // dd 01 is 221, a declared status, and de 01 is 222, which is not declared; the field reads 221
  // while 222 survives as unknown.
  ASSERT_TRUE(response.ParsePartialFromString(FromHex("08dd01 08de01")));
  EXPECT_EQ(response.status(), 221);
  // The known field is written first and the unknown one after it, which here matches the input
  // order byte for byte.
  EXPECT_EQ(ToHex(response.SerializePartialAsString()), "08dd0108de01");
  PublishedCategoriesResponse again;
  // Parsing the output again gives identical bytes, so keeping unknown values is stable over
  // repeated round trips.
  ASSERT_TRUE(
      again.ParsePartialFromString(response.SerializePartialAsString()));
  EXPECT_EQ(again.SerializePartialAsString(),
            response.SerializePartialAsString());
}

// Required status and type fields, and the item record's own check through
// ChangeCategoryLinksResponse.team_zelto.
TEST(EnterpriseMetadataSchema, InitializationMatrix) {
  // Each row builds a message on a fresh instance of the prototype and states whether its required
  // fields should be satisfied.
  struct Case {
    const char* what;
    std::function<void(Message*)> build;
    const Message* prototype;
    bool initialized;
  };
  const Case kCases[] = {
      {"applied categories without status", [](Message*) {},
       &AppliedCategoriesResponse::default_instance(), false},
      {"applied categories with status",
       [](Message* m) {
         auto* r = static_cast<AppliedCategoriesResponse*>(m);
         r->set_status(SUCCESS);
         // An empty AppliedCategory element keeps the response initialized, so that element type
         // requires nothing.
         r->add_applied_category();
       },
       &AppliedCategoriesResponse::default_instance(), true},
      {"metadata without status", [](Message*) {},
       &CategoryMetadataResponse::default_instance(), false},
      {"update without status", [](Message*) {},
       &UpdateCategoryMetadataResponse::default_instance(), false},
      {"published categories without status",
       [](Message* m) {
         static_cast<PublishedCategoriesResponse*>(m)->add_published_category();
       },
       &PublishedCategoriesResponse::default_instance(), false},
      {"published categories with status and empty categories",
       [](Message* m) {
         auto* r = static_cast<PublishedCategoriesResponse*>(m);
         // Two empty published-category elements are accepted: only the status is required here.
         r->set_status(TEMPORARILY_UNAVAILABLE);
         r->add_published_category();
         r->add_published_category();
       },
       &PublishedCategoriesResponse::default_instance(), true},
      {"published category without status", [](Message*) {},
       &PublishedCategoryResponse::default_instance(), false},
      {"fresh links response", [](Message*) {},
       &ChangeCategoryLinksResponse::default_instance(), true},
      {"links response with an item without id",
       [](Message* m) {
         auto* r = static_cast<ChangeCategoryLinksResponse*>(m);
         r->set_status(SUCCESS);
         // A title without id fails, so the embedded item's own required id is checked through the
         // response.
         r->mutable_team_zelto()->set_title("t");
       },
       &ChangeCategoryLinksResponse::default_instance(), false},
      {"links response with an item with id",
       [](Message* m) {
         // No status is set here, yet the row is initialized, so status is not required in this
         // response.
         static_cast<ChangeCategoryLinksResponse*>(m)
             ->mutable_team_zelto()
             ->set_id("i");
       },
       &ChangeCategoryLinksResponse::default_instance(), true},
      {"links response whose item's shortcut target lacks id",
       [](Message* m) {
         auto* item =
             static_cast<ChangeCategoryLinksResponse*>(m)->mutable_team_zelto();
         item->set_id("i");
         // Merely creating the nested target item adds an item without an id, and the whole
         // response turns uninitialized: the check recurses through every level.
         item->mutable_shortcut_details()->mutable_target_item();
       },
       &ChangeCategoryLinksResponse::default_instance(), false},
      {"fresh delta response", [](Message*) {},
       &CategoryMetadataDeltaResponse::default_instance(), true},
      {"delta response with an element without type",
       [](Message* m) {
         auto* r = static_cast<CategoryMetadataDeltaResponse*>(m);
         r->add_category_metadata()->set_type(INSERT);
         // The second element sets only position, so its missing type makes the whole list fail.
         r->add_category_metadata()->set_position(1);
       },
       &CategoryMetadataDeltaResponse::default_instance(), false},
      {"delta response whose elements have types",
       [](Message* m) {
         auto* r = static_cast<CategoryMetadataDeltaResponse*>(m);
         r->add_category_metadata()->set_type(INSERT);
         r->add_category_metadata()->set_type(MOVE);
       },
       &CategoryMetadataDeltaResponse::default_instance(), true},
      {"change without type", [](Message*) {},
       &DeltaCategoryMetadata::default_instance(), false},
      {"requests and edits are always initialized",
       [](Message* m) {
         // Empty deltas with empty value edits still pass, so neither message declares required
         // fields.
         static_cast<UpdateCategoryMetadataRequest*>(m)
             ->add_deltas()
             ->add_value_deltas();
       },
       &UpdateCategoryMetadataRequest::default_instance(), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each instance comes from New() on the prototype, so the Message-typed lambdas can cast to
    // the concrete type.
    std::unique_ptr<Message> message(c.prototype->New());
    c.build(message.get());
    EXPECT_EQ(message->IsInitialized(), c.initialized);
    // The partial serializer writes even when required fields are missing, giving bytes that the
    // two parses below can test.
    const std::string bytes = message->SerializePartialAsString();
    std::unique_ptr<Message> checked(c.prototype->New());
    // The capture object stays alive across the full parse, which fails for the uninitialized
    // rows.
    quarn::testing::ProtobufLogCapture log;
    // A full parse returns false exactly when required fields are missing.
    EXPECT_EQ(checked->ParseFromString(bytes), c.initialized);
    std::unique_ptr<Message> partial(c.prototype->New());
    // A partial parse accepts the same bytes and writes them back unchanged, so no data is lost
    // either way.
    EXPECT_TRUE(partial->ParsePartialFromString(bytes));
    EXPECT_EQ(partial->SerializePartialAsString(), bytes);
  }
  // Unset required fields read as the first declared value and write nothing.
  AppliedCategoriesResponse applied;
  // The presence bit and the value are separate: the status reads SUCCESS yet reports as unset,
  // and nothing is written.
  EXPECT_FALSE(applied.has_status());
  EXPECT_EQ(applied.status(), SUCCESS);
  EXPECT_EQ(applied.SerializePartialAsString(), "");
  DeltaCategoryMetadata change;
  EXPECT_EQ(change.type(), INSERT);
  // A full parse succeeds with just the required type field present; 04 becomes UPDATE.
  ASSERT_TRUE(change.ParseFromString(FromHex("0804")));
  EXPECT_EQ(change.type(), UPDATE);
}

TEST(EnterpriseMetadataSchema, QuerySpecOneofSemantics) {
  // Different members: the last on the wire wins.
  AttributeSpec spec;
  // Member 4 (text_spec) is followed by member 8 (integer_spec, tag 0x42); the later one replaces
  // it entirely, so only its bytes are written back.
  ASSERT_TRUE(spec.ParseFromString(FromHex("22031a0161 42021001")));
  EXPECT_EQ(spec.query_spec_case(), AttributeSpec::kIntegerSpec);
  EXPECT_FALSE(spec.has_text_spec());
  EXPECT_EQ(ToHex(spec.SerializeAsString()), "42021001");

  // The same member twice merges; a refused operator keeps the earlier one.
  ASSERT_TRUE(spec.ParseFromString(FromHex("22051001 1a0161 22051004 1a0162")));
  ASSERT_TRUE(spec.has_text_spec());
  EXPECT_EQ(spec.text_spec().values_size(), 2);
  EXPECT_EQ(spec.text_spec().values(1), "b");
  EXPECT_EQ(spec.text_spec().operator_(), TextSpec::EQUALS);
  // Here both operators are declared, so 3 (STARTS_WITH) overwrites 1.
  ASSERT_TRUE(spec.ParseFromString(FromHex("22021001 22021003")));
  EXPECT_EQ(spec.text_spec().operator_(), TextSpec::STARTS_WITH);

  // Reading an unset member gives its empty default.
  AttributeSpec empty;
  EXPECT_EQ(empty.query_spec_case(), AttributeSpec::QUERY_SPEC_NOT_SET);
  // Reading an unset member returns the shared default instance and allocates nothing, so the
  // message stays empty and serializes to nothing.
  EXPECT_EQ(empty.text_spec().operator_(), TextSpec::UNKNOWN_OPERATOR);
  EXPECT_EQ(&empty.text_spec(), &TextSpec::default_instance());
  EXPECT_EQ(empty.SerializeAsString(), "");

  // Merging: the source's member replaces a different one; no member leaves
  // the target's alone.
  AttributeSpec target;
  target.mutable_date_spec()->set_operator_(CategoryDateSpec::LESS_THAN);
  AttributeSpec source;
  source.mutable_boolean_spec()->add_values(true);
  AttributeSpec no_member;
  no_member.set_query_guid("g");
  // A source with no oneof member leaves the target's member alone while its other fields, here
  // query_guid, are still copied.
  target.MergeFrom(no_member);
  EXPECT_TRUE(target.has_date_spec());
  // The source's different member replaces date_spec entirely.
  target.MergeFrom(source);
  EXPECT_EQ(target.query_spec_case(), AttributeSpec::kBooleanSpec);
  EXPECT_EQ(target.query_guid(), "g");
  // Merging the same member again merges its contents, so the repeated values append to two.
  target.MergeFrom(source);
  EXPECT_EQ(target.boolean_spec().values_size(), 2);

  // Mutable access switches members; hand-over and clearing.
  target.mutable_is_attribute_set_spec();
  EXPECT_FALSE(target.has_boolean_spec());
  EXPECT_EQ(ToHex(target.SerializeAsString()), "0a01675200");
  // set_allocated takes ownership of the heap object; passing nullptr empties the oneof rather
  // than leaving a member.
  target.set_allocated_user_spec(new CategoryUserSpec);
  EXPECT_EQ(target.query_spec_case(), AttributeSpec::kUserSpec);
  target.set_allocated_user_spec(nullptr);
  EXPECT_EQ(target.query_spec_case(), AttributeSpec::QUERY_SPEC_NOT_SET);
  target.mutable_selection_spec()->add_values("s");
  // clear_query_spec empties the oneof without touching query_guid.
  target.clear_query_spec();
  EXPECT_EQ(target.query_spec_case(), AttributeSpec::QUERY_SPEC_NOT_SET);

  // A copy is deep; swapping exchanges the members.
  AttributeSpec original;
  original.mutable_user()->set_id("u");
  original.mutable_text_list_spec()->add_values("x");
  // The copy owns its own submessages, so changing the copy leaves the original's list and user id
  // as they were.
  AttributeSpec copy(original);
  copy.mutable_text_list_spec()->add_values("y");
  copy.mutable_user()->set_id("v");
  EXPECT_EQ(original.text_list_spec().values_size(), 1);
  EXPECT_EQ(original.user().id(), "u");
  AttributeSpec other;
  other.mutable_integer_list_spec();
  // Swap exchanges the active members as well as their contents.
  other.Swap(&copy);
  EXPECT_TRUE(other.has_text_list_spec());
  EXPECT_TRUE(copy.has_integer_list_spec());

  // Field 13 is not a member: it is unknown and written back after invert.
  ASSERT_TRUE(spec.ParseFromString(FromHex("6801 7801")));
  EXPECT_EQ(spec.query_spec_case(), AttributeSpec::QUERY_SPEC_NOT_SET);
  EXPECT_EQ(ToHex(spec.SerializeAsString()), "78016801");
}

TEST(EnterpriseMetadataSchema, AttributeOneofSemantics) {
  Attribute attribute;
  // 4200 is member 8 and 6a00 is member 13 (boolean_options); the later one wins and the earlier
  // one is dropped from the output.
  ASSERT_TRUE(attribute.ParseFromString(FromHex("4200 6a00")));
  EXPECT_EQ(attribute.type_options_case(), Attribute::kBooleanOptions);
  EXPECT_EQ(ToHex(attribute.SerializeAsString()), "6a00");

  // 0x5a is member 11 (integer_options) twice. Its two occurrences merge: min_value 1 from the
  // first stays, and max_value 10 is overwritten by 20 (0x14).
  ASSERT_TRUE(attribute.ParseFromString(FromHex("5a041001180a 5a021814")));
  EXPECT_EQ(attribute.integer_options().min_value(), 1);
  EXPECT_EQ(attribute.integer_options().max_value(), 20);

  Attribute target;
  auto* choice = target.mutable_selection_options()->add_choices();
  choice->set_label("l");
  Attribute source;
  source.mutable_user_options();
  // Merging an empty Attribute leaves the member in place; merging one with user_options replaces
  // selection_options, whose accessor then returns an empty default with no choices.
  target.MergeFrom(Attribute());
  EXPECT_TRUE(target.has_selection_options());
  target.MergeFrom(source);
  EXPECT_EQ(target.type_options_case(), Attribute::kUserOptions);
  EXPECT_FALSE(target.has_selection_options());
  EXPECT_EQ(target.selection_options().choices_size(), 0);

  Attribute::UserScopedOptions scoped;
  // 1a00 (member 3) is replaced by 4a021001 (member 9); subtype is field 2 with 12 (DATE), and is
  // written first because it has the lower number.
  ASSERT_TRUE(scoped.ParseFromString(FromHex("1a00 4a021001 100c")));
  EXPECT_EQ(scoped.attribute_options_case(),
            Attribute::UserScopedOptions::kSelectionListOptions);
  EXPECT_EQ(scoped.subtype(), AttributeValue::DATE);
  EXPECT_EQ(ToHex(scoped.SerializeAsString()), "100c4a021001");

  // Choices keep their order, and merging appends.
  Attribute::SelectionOptions options;
  // Two choice entries parse in order, and MergeFrom appends the third after them rather than
  // replacing.
  ASSERT_TRUE(options.ParseFromString(FromHex("0a030a0161 0a030a0162")));
  Attribute::SelectionOptions more;
  more.add_choices()->set_label("c");
  options.MergeFrom(more);
  ASSERT_EQ(options.choices_size(), 3);
  EXPECT_EQ(options.choices(0).label(), "a");
  EXPECT_EQ(options.choices(2).label(), "c");

  // A message with no fields keeps whatever it is sent, in order.
  Attribute::UserOptions user_options;
  // A varint, a length-delimited field and a fixed32 field (wire type 5) are all unknown here and
  // are written back in the order received.
  ASSERT_TRUE(user_options.ParseFromString(FromHex("1807 0a0178 0d01020304")));
  EXPECT_EQ(ToHex(user_options.SerializeAsString()), "18070a01780d01020304");
  PublishedCategoriesDeltaResponse delta;
  // Both fields survive the round trip in the order received.
  ASSERT_TRUE(delta.ParseFromString(FromHex("0801 3a0178")));
  EXPECT_EQ(ToHex(delta.SerializeAsString()), "08013a0178");

  // A display hint sent length-delimited is unknown; the flag stays unset.
  DisplayHints hints;
  // disabled is field 1, but 0a carries wire type 2; a wire type that does not match makes the
  // entry unknown, so the flag stays unset while the bytes are kept.
  ASSERT_TRUE(hints.ParseFromString(FromHex("0a00")));
  EXPECT_FALSE(hints.has_disabled());
  EXPECT_EQ(ToHex(hints.SerializeAsString()), "0a00");
}

// Peers may send repeated numbers packed or unpacked, in any mix; they are
// always written back unpacked.
TEST(EnterpriseMetadataSchema, PackedAndUnpackedNumbers) {
  // Each row pairs an input with the unpacked bytes it must be written back as.
  struct Case {
    const Message* prototype;
    const char* input;
    const char* written_back;
  };
  const Case kCases[] = {
      {&IntegerSpec::default_instance(), "1a0bffffffffffffffffff0105",
       "18ffffffffffffffffff01 1805"},
      {&IntegerListSpec::default_instance(), "1801 1a020203 1804",
       "1801 1802 1803 1804"},
      {&BooleanSpec::default_instance(), "1802 1a020100", "1801 1801 1800"},
      {&AttributeValue::default_instance(), "620b01ffffffffffffffffff01",
       "6001 60ffffffffffffffffff01"},
      {&UserScopedAttributeValue::default_instance(), "4a020102", "4801 4802"},
      {&SimpleAttributeValue::default_instance(), "4a020102", "4801 4802"},
      {&CategoryAttributeValueDelta::default_instance(), "62020506",
       "6005 6006"},
      {&CategoryAttributeValueDelta::default_instance(), "6a020506 6807",
       "6805 6806 6807"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<Message> message(c.prototype->New());
    ASSERT_TRUE(message->ParseFromString(FromHex(c.input)));
    // No unknown fields remain, so the packed form was taken as the declared field and not set
    // aside.
    EXPECT_EQ(
        message->GetReflection()->GetUnknownFields(*message).field_count(), 0);
    // Both sides go through ToHex so that the spaces in the expected string do not matter.
    EXPECT_EQ(ToHex(message->SerializeAsString()),
              ToHex(FromHex(c.written_back)));
  }
  // In each input the stated length runs past the bytes that follow, so the full parse must fail
  // rather than read what is there.
  for (const char* bad : {"1a05ffff", "1a02ff", "0a05616263", "1a0418"}) {
    IntegerSpec broken;
    EXPECT_FALSE(broken.ParseFromString(FromHex(bad))) << bad;
  }
  CategoryQuerySpec query;
  // The shortfall is two messages deep (a length of 5 with nothing after it), and the failure
  // still propagates to the outer parse.
  EXPECT_FALSE(query.ParseFromString(FromHex("0a0412020a05")));
}

// A rich response exercises the generated merge, copy and clear of every kind
// of field at once.
TEST(EnterpriseMetadataSchema, MergeCopyAndClear) {
  CategoryMetadataResponse target;
  target.set_status(SUCCESS);
  target.add_category_metadata()->set_name("t1");
  target.add_category_metadata()->set_name("t2");
  CategoryMetadataResponse source;
  source.set_status(GENERIC_ERROR);
  CategoryMetadata* metadata = source.add_category_metadata();
  metadata->set_name("s1");
  AttributeValue* value = metadata->add_attribute_value();
  value->add_text_values("a");
  value->mutable_simple_value()->set_short_text_value("new");
  value->mutable_simple_value()->add_short_text_values("x");
  source.mutable_unknown_fields()->AddVarint(99, 1);
  // MergeFrom appends repeated elements after the target's own, overwrites the set status, and
  // carries the source's unknown field across.
  target.MergeFrom(source);
  ASSERT_EQ(target.category_metadata_size(), 3);
  EXPECT_EQ(target.category_metadata(0).name(), "t1");
  EXPECT_EQ(target.category_metadata(2).name(), "s1");
  EXPECT_EQ(target.status(), GENERIC_ERROR);
  EXPECT_EQ(target.unknown_fields().field_count(), 1);

  // Values merge into values: lists append, singular fields overwrite.
  AttributeValue merged;
  merged.add_text_values("b");
  merged.mutable_simple_value()->set_short_text_value("old");
  merged.mutable_simple_value()->set_boolean_value(true);
  // Singular submessages merge recursively: boolean_value, which only the target set, survives,
  // and short_text_value is overwritten.
  merged.MergeFrom(*value);
  EXPECT_EQ(merged.text_values(0), "b");
  EXPECT_EQ(merged.text_values(1), "a");
  EXPECT_EQ(merged.simple_value().short_text_value(), "new");
  EXPECT_TRUE(merged.simple_value().boolean_value());

  // Two occurrences of a singular message merge; of a string, the later wins.
  AppliedCategoriesRequest request;
  ASSERT_TRUE(
      request.ParseFromString(FromHex("0a0161 1a021001 0a0162 1a022001")));
  EXPECT_EQ(request.item_id(), "b");
  EXPECT_TRUE(request.request_descriptor().open_zelto());
  EXPECT_TRUE(request.request_descriptor().error_recovery());
  // This parse replaces value's earlier contents. Both simple_value occurrences merge:
  // boolean_value from field 2 and integer_value 5 from field 8 (0x40).
  ASSERT_TRUE(value->ParseFromString(FromHex("12021001 12024005")));
  EXPECT_TRUE(value->simple_value().boolean_value());
  EXPECT_EQ(value->simple_value().integer_value(), 5);

  // Interleaved lists keep their own order and are regrouped when written.
  ChangeCategoryLinksRequest links;
  // Link (field 2) and unlink (field 3) entries arrive interleaved; each list keeps its own order
  // and is written grouped by field number.
  ASSERT_TRUE(
      links.ParseFromString(FromHex("12030a0161 1a030a0162 12030a0163")));
  EXPECT_EQ(links.link_categories_size(), 2);
  EXPECT_EQ(links.unlink_categories_size(), 1);
  EXPECT_EQ(ToHex(links.SerializeAsString()), "12030a016112030a01631a030a0162");

  CategoryMetadataResponse copy;
  copy.CopyFrom(target);
  // Copying a message onto itself must leave it intact, as the comparison that follows confirms.
  copy.CopyFrom(copy);
  EXPECT_EQ(copy.SerializeAsString(), target.SerializeAsString());
  // Clear drops presence, repeated elements and unknown fields, so status reads SUCCESS again and
  // the size becomes zero.
  copy.Clear();
  EXPECT_FALSE(copy.has_status());
  EXPECT_EQ(copy.status(), SUCCESS);
  EXPECT_EQ(copy.category_metadata_size(), 0);
  EXPECT_EQ(copy.unknown_fields().field_count(), 0);
  EXPECT_EQ(copy.ByteSizeLong(), 0u);

  // Strings are bytes: no UTF-8 check either way.
  Attribute attribute;
  // These bytes are not valid UTF-8, yet the string field writes them and reads them back
  // unchanged.
  attribute.set_display_name("\xff\xfe");
  Attribute read_back;
  ASSERT_TRUE(read_back.ParseFromString(attribute.SerializeAsString()));
  EXPECT_EQ(read_back.display_name(), "\xff\xfe");
}

}  // namespace
}  // namespace ds
}  // namespace zelto
