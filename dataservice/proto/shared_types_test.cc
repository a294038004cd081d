// The small types that other data-service schemas embed: dates, formatted text,
// promotions, delta types and action items.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/action_item.pb.h"
#include "dataservice/proto/approval.pb.h"
#include "dataservice/proto/dataservice_request_descriptor.pb.h"
#include "dataservice/proto/date.pb.h"
#include "dataservice/proto/delta_type.pb.h"
#include "dataservice/proto/formatting.pb.h"
#include "dataservice/proto/item_suggest.pb.h"
#include "dataservice/proto/permission.pb.h"
#include "dataservice/proto/promotion.pb.h"
#include "dataservice/proto/suggest.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace zelto {
namespace ds {
namespace {

using google::protobuf::Descriptor;
using quarn::testing::FromHex;
using quarn::testing::ToHex;

TEST(SharedTypes, FilesMatchTheirDeclarations) {
  // One file path with the top-level message and enum names it must declare; delta_type.proto
  // holds only an enum.
  struct Case {
    const char* file;
    std::vector<std::string> messages;
    std::vector<std::string> enums;
  };
  const Case kCases[] = {
      {"dataservice/proto/date.proto", {"Date"}, {}},
      {"dataservice/proto/formatting.proto", {"FormattedText"}, {}},
      {"dataservice/proto/promotion.proto", {"PromotionItem"}, {}},
      {"dataservice/proto/delta_type.proto", {}, {"DeltaType"}},
      {"dataservice/proto/action_item.proto", {"ActionItem"}, {}},
  };
  for (const Case& c : kCases) {
    // SCOPED_TRACE tags failures in this iteration with the file path, since every case runs the
    // same assertions.
    SCOPED_TRACE(c.file);
    const auto* file = quarn::testing::FindSchemaFile(c.file);
    // ASSERT ends the whole test, not just this iteration, so later files and the checks after the
    // loop are skipped.
    ASSERT_NE(file, nullptr);
    quarn::testing::ExpectFileHeader(file, "zelto.ds", "proto2",
                                     {"apps/lumo/lumo.proto"});
    quarn::testing::ExpectTopLevelTypes(file, c.messages, c.enums);
    EXPECT_EQ(file->options().GetExtension(lumo::js_namespace), "zelto.ds");
  }
  quarn::testing::ExpectFields(
      FormattedText_TextSegment::descriptor(),
      {{1, "text", "optional", "string"},
       {2, "link", "optional", "zelto.ds.FormattedText.TextSegment.Link"},
       {3, "bold", "optional", "bool"},
       {4, "italic", "optional", "bool"}});
  // generate_xid must be set on PromotionItem and absent on ActionItem; HasExtension tells absent
  // from false, which GetExtension cannot.
  EXPECT_TRUE(
      PromotionItem::descriptor()->options().GetExtension(lumo::generate_xid));
  EXPECT_FALSE(
      ActionItem::descriptor()->options().HasExtension(lumo::generate_xid));
}

TEST(SharedTypes, EnumsAcceptExactlyTheirNumbers) {
  // The sweep from -2 to 8 passes both ends of all three enums; DeltaType starts at 1, so 0 is
  // invalid for it but valid for the other two.
  for (int n = -2; n <= 8; ++n) {
    EXPECT_EQ(DeltaType_IsValid(n), n >= 1 && n <= 4) << n;
    EXPECT_EQ(ActionItem_Type_IsValid(n), n >= 0 && n <= 2) << n;
    EXPECT_EQ(PromotionItem_Type_IsValid(n), n >= 0 && n <= 1) << n;
  }
  EXPECT_FALSE(DeltaType_IsValid(INT32_MIN));
  quarn::testing::ExpectEnumValues(
      DeltaType_descriptor(),
      {{"INSERT", 1}, {"DELETE", 2}, {"MOVE", 3}, {"UPDATE", 4}});
  quarn::testing::ExpectEnumValues(
      ActionItem_Type_descriptor(),
      {{"MENTION", 0}, {"SUGGESTION", 1}, {"ASSIGNMENT", 2}});
  quarn::testing::ExpectEnumValues(PromotionItem_Type_descriptor(),
                                   {{"UNSPECIFIED_PROMOTION_TYPE", 0},
                                    {"ITEMSUGGEST_PRIORITY_HAS_WORKSPACE", 1}});
}

TEST(SharedTypes, PromotionNeedsItsType) {
  PromotionItem promotion;
  // type is required: the getter already yields UNSPECIFIED_PROMOTION_TYPE, but without presence
  // the message is not initialized.
  EXPECT_FALSE(promotion.IsInitialized());
  EXPECT_EQ(promotion.type(), PromotionItem::UNSPECIFIED_PROMOTION_TYPE);
  // Setting the default explicitly gives presence, which makes the message initialized and is
  // encoded as 0800.
  promotion.set_type(PromotionItem::UNSPECIFIED_PROMOTION_TYPE);
  EXPECT_TRUE(promotion.IsInitialized());
  EXPECT_EQ(ToHex(promotion.SerializeAsString()), "0800");

  quarn::testing::ProtobufLogCapture log;  // the failed parse logs why
  PromotionItem parsed;
  // ParseFromString rejects empty input because the required type is missing;
  // ParsePartialFromString skips that check and accepts it.
  EXPECT_FALSE(parsed.ParseFromString(""));
  EXPECT_TRUE(parsed.ParsePartialFromString(""));
  ASSERT_TRUE(parsed.ParseFromString(FromHex("0801")));
  EXPECT_EQ(parsed.type(), PromotionItem::ITEMSUGGEST_PRIORITY_HAS_WORKSPACE);
}

// A number outside the enumeration leaves the field as it was and is written
// back from the unknown fields; a promotion whose only type is such a number
// is not initialized.
TEST(SharedTypes, UndeclaredEnumNumbersAreKeptAsUnknown) {
  // 0802 is type 2, one past the last declared type 1; the ten-byte form is -1. In the ActionItem
  // case the undeclared type 3 comes first but is written after the known id a.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&PromotionItem::default_instance(), "0802", "type", 0, "0802"},
      {&PromotionItem::default_instance(), "08ffffffffffffffffff01", "type", 0,
       "08ffffffffffffffffff01"},
      {&ActionItem::default_instance(), "1003 0a0161", "type", 0,
       "0a0161 1003"},
  };
  for (const auto& c : kCases) {
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  }

  // An earlier valid occurrence stays, and the promotion stays initialized.
  PromotionItem promotion;
  // type 1 is read first and the undeclared 2 after it, so type stays 1 and keeps its presence.
  ASSERT_TRUE(promotion.ParseFromString(FromHex("0801 0802")));
  EXPECT_EQ(promotion.type(),
            PromotionItem::ITEMSUGGEST_PRIORITY_HAS_WORKSPACE);
  // The known type is written first and the unknown 2 after it.
  EXPECT_EQ(ToHex(promotion.SerializeAsString()), "08010802");
  ActionItem item;
  // ASSIGNMENT 2 is followed by -1; the -1 goes to the unknown fields and leaves ASSIGNMENT in
  // place.
  ASSERT_TRUE(item.ParseFromString(FromHex("1002 10ffffffffffffffffff01")));
  EXPECT_EQ(item.type(), ActionItem::ASSIGNMENT);
  EXPECT_EQ(item.unknown_fields().field_count(), 1);
}

TEST(SharedTypes, ActionItemDefaultsToMention) {
  ActionItem item;
  // An unset type reads MENTION, its zero value, and with no required field the item is
  // initialized.
  EXPECT_EQ(item.type(), ActionItem::MENTION);
  EXPECT_TRUE(item.IsInitialized());
  item.set_id("ai-1");
  item.set_type(ActionItem::ASSIGNMENT);
  // 0a 04 is field 1 with four bytes, ai-1; 10 02 is type 2, ASSIGNMENT.
  EXPECT_EQ(ToHex(item.SerializeAsString()), "0a0461692d311002");
  // Clear drops presence, and the getter falls back to MENTION.
  item.Clear();
  EXPECT_FALSE(item.has_type());
  EXPECT_EQ(item.type(), ActionItem::MENTION);
}

// No range is checked: any int32 is stored and written back.
TEST(SharedTypes, DateKeepsAnyNumbers) {
  Date date;
  EXPECT_EQ(date.year(), 0);
  EXPECT_EQ(date.month(), 0);
  EXPECT_EQ(date.day(), 0);
  EXPECT_EQ(date.SerializeAsString(), "");
  // -44 is sign-extended to 64 bits and takes ten bytes: d4 holds its low seven bits, 84, and the
  // ff bytes carry the sign; 13 and 32 are 0d and 20.
  date.set_year(-44);
  date.set_month(13);
  date.set_day(32);
  const std::string kHex = "08d4ffffffffffffffff01 100d 1820";
  EXPECT_EQ(ToHex(date.SerializeAsString()), ToHex(FromHex(kHex)));
  Date parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.year(), -44);
  EXPECT_EQ(parsed.month(), 13);
  EXPECT_EQ(parsed.day(), 32);
}

TEST(SharedTypes, FormattedTextKeepsSegmentsInOrder) {
  FormattedText text;
  auto* first = text.add_text_segment();
  first->set_text("See ");
  auto* second = text.add_text_segment();
  second->set_text("doc");
  second->mutable_link()->set_url("u");
  second->set_bold(true);
  second->set_italic(false);
  // The second segment's length 0e = 14 is text 5 bytes, link 5, bold 2 and italic 2.
  const std::string kHex =
      "0a06 0a04 53656520"                       // segment "See "
      "0a0e 0a03 646f63 1203 0a0175 1801 2000";  // "doc", link, bold, italic
  EXPECT_EQ(ToHex(text.SerializeAsString()), ToHex(FromHex(kHex)));

  FormattedText parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  ASSERT_EQ(parsed.text_segment_size(), 2);
  EXPECT_EQ(parsed.text_segment(0).text(), "See ");
  // has_link is false while link() still returns an empty default, so only has_link tells a
  // missing link from an empty one.
  EXPECT_FALSE(parsed.text_segment(0).has_link());
  EXPECT_EQ(parsed.text_segment(0).link().url(), "");
  EXPECT_FALSE(parsed.text_segment(0).bold());
  EXPECT_EQ(parsed.text_segment(1).link().url(), "u");
  EXPECT_TRUE(parsed.text_segment(1).bold());
  // italic was set to false, so it is still present and was encoded as 2000.
  EXPECT_TRUE(parsed.text_segment(1).has_italic());
}

// True when `message`, or any message type reachable from it through its
// fields, declares a required field.
bool HasRequiredBeneath(const Descriptor* message,
                        std::set<const Descriptor*>* seen) {
  // seen stops recursion through self-referencing or mutually referencing types; a type already
  // visited returns false because its earlier visit already searches its fields.
  if (!seen->insert(message).second) return false;
  for (int i = 0; i < message->field_count(); ++i) {
    const auto* field = message->field(i);
    if (field->is_required()) return true;
    // message_type is null for scalar and enum fields, so only message-typed fields lead deeper.
    if (field->message_type() != nullptr &&
        HasRequiredBeneath(field->message_type(), seen)) {
      return true;
    }
  }
  return false;
}

// The item, category and query schemas hold these types and never check them
// for initialization, so none may hold a required field at any depth; the
// query schema does check the two that do.
TEST(SharedTypes, EmbeddedTypesHaveNoRequiredFieldBeneath) {
  const Descriptor* const kFree[] = {
      Permission::descriptor(),
      PermissionSummary::descriptor(),
      PermissionList::descriptor(),
      Action::descriptor(),
      ActionItem::descriptor(),
      DataserviceRequestDescriptor::descriptor(),
      Date::descriptor(),
      FormattedText::descriptor(),
      PredictionSessionId::descriptor(),
      SessionId::descriptor(),
      Approval::descriptor(),
  };
  for (const Descriptor* message : kFree) {
    // A fresh set for each root, so a type visited while checking one root is still searched for
    // the next.
    std::set<const Descriptor*> seen;
    EXPECT_FALSE(HasRequiredBeneath(message, &seen)) << message->full_name();
  }
  // Whole files without a required field anywhere.
  for (const char* name : {"dataservice/proto/item_suggest.proto",
                           "dataservice/proto/approval.proto"}) {
    const auto* file = quarn::testing::FindSchemaFile(name);
    ASSERT_NE(file, nullptr);
    // Every top-level message in the file is checked; nested types are reached only through fields
    // that use them.
    for (int i = 0; i < file->message_type_count(); ++i) {
      std::set<const Descriptor*> seen;
      EXPECT_FALSE(HasRequiredBeneath(file->message_type(i), &seen))
          << file->message_type(i)->full_name();
    }
  }
  // These two must find a required field, for example PromotionItem's required type, which shows
  // the search can detect one.
  for (const Descriptor* message :
       {QuerySuggestions::descriptor(), PromotionItem::descriptor()}) {
    std::set<const Descriptor*> seen;
    EXPECT_TRUE(HasRequiredBeneath(message, &seen)) << message->full_name();
  }
}

}  // namespace
}  // namespace ds
}  // namespace zelto
