// What a peer of the item schema sees: imports and declaration order, the
// item field enumeration, defaults, validity tests, golden bytes, the
// initialization check, merging and the nesting limit of shortcut targets.
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/framework/data/caching_annotations.pb.h"
#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/item.pb.h"
#include "google/protobuf/arena.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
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

// Registered name of the item schema file; FindSchemaFile returns null for any other path.
constexpr char kFile[] = "dataservice/proto/item.proto";

TEST(ItemSchema, FileImportsAndDeclarationOrder) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  // The third import brings in the item-suggestion schema whose actions Item reuses.
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"dataservice/proto/action_item.proto",
       "dataservice/proto/approval.proto",
       "dataservice/proto/item_suggest.proto",
       "dataservice/proto/permission.proto",
       "apps/framework/data/caching_annotations.proto",
       "apps/lumo/lumo.proto"});
  // The first list holds the top-level messages, the second the top-level enums.
  quarn::testing::ExpectTopLevelTypes(file, {"Item",
                                             "ExportLink",
                                             "LocalOnlyProperty",
                                             "Property",
                                             "Image",
                                             "TeamZeltoRootData",
                                             "LinkedCategory",
                                             "OfflineData",
                                             "SpaceSpec",
                                             "Capabilities",
                                             "Restrictions",
                                             "RestrictionsOverride",
                                             "CanShareAs",
                                             "TemplateData",
                                             "QuickAccess",
                                             "PeoplePredict",
                                             "Video",
                                             "ContentRestriction",
                                             "ApprovalSummary",
                                             "ShortcutDetails"},
                                      {"Field", "PartialState", "RecencyReason",
                                       "QuarnItemOrigin", "PairedDocType"});
  // The options message has zero size only when no option at all is set, standard or extension.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u) << "no file option is set";
  EXPECT_EQ(file->service_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
}

// The two message options are the only ones in the file; the field options
// are the three deprecation marks.
TEST(ItemSchema, OptionsAreTheTwoItemAnnotationsAndThreeDeprecations) {
  const Descriptor* item = Item::descriptor();
  // generate_xid must be set and identified_by_field must name id.
  EXPECT_TRUE(item->options().GetExtension(lumo::generate_xid));
  EXPECT_EQ(item->options().GetExtension(af::data::identified_by_field), "id");
  std::vector<const FieldDescriptor*> set;
  // ListFields lists only the options that are set, extensions included, so a size of two means
  // these two are all that Item carries.
  item->options().GetReflection()->ListFields(item->options(), &set);
  EXPECT_EQ(set.size(), 2u);

  std::vector<std::string> deprecated;
  const auto* file = Item::descriptor()->file();
  // Walks the top-level messages only; nested messages are not visited.
  for (int m = 0; m < file->message_type_count(); ++m) {
    const Descriptor* message = file->message_type(m);
    if (message != item) {
      // Item is skipped because its two options were checked above.
      EXPECT_EQ(message->options().ByteSizeLong(), 0u) << message->name();
    }
    for (int f = 0; f < message->field_count(); ++f) {
      const FieldDescriptor* field = message->field(f);
      if (field->options().deprecated())
        deprecated.push_back(field->full_name());
      // A copy of the field options with deprecated cleared must be empty, so deprecated is the
      // only option any of these fields may carry.
      google::protobuf::FieldOptions others = field->options();
      others.clear_deprecated();
      EXPECT_EQ(others.ByteSizeLong(), 0u) << field->full_name();
      // No field of a top-level message belongs to a oneof.
      EXPECT_EQ(field->containing_oneof(), nullptr) << field->full_name();
    }
  }
  // The expected order is message declaration order, then field order within each message.
  EXPECT_EQ(deprecated,
            (std::vector<std::string>{
                "zelto.ds.Item.available_offline", "zelto.ds.Item.local_only",
                "zelto.ds.Capabilities.can_move_team_zelto_item",
                "zelto.ds.CanShareAs.to_all_users"}));
}

TEST(ItemSchema, ReservedNumbersAreSingleNumbers) {
  // Message reserved ranges are half-open, so each pair reserves a single number, such as 16 for
  // {16, 17}; 32 and 33, and 129 to 131, are adjacent numbers listed as separate entries.
  quarn::testing::ExpectReservedRanges(Item::descriptor(), {{16, 17},
                                                            {18, 19},
                                                            {32, 33},
                                                            {33, 34},
                                                            {65, 66},
                                                            {68, 69},
                                                            {80, 81},
                                                            {129, 130},
                                                            {130, 131},
                                                            {131, 132}});
  const auto* field = Field_descriptor();
  // The Field enum has exactly one reserved range.
  ASSERT_EQ(field->reserved_range_count(), 1);
  EXPECT_EQ(field->reserved_range(0)->start, 1001);
  EXPECT_EQ(field->reserved_range(0)->end, 1001);  // inclusive for enums
  // Item declares 125 fields.
  EXPECT_EQ(Item::descriptor()->field_count(), 125);
  // Declared in numeric order.
  for (int i = 1; i < Item::descriptor()->field_count(); ++i) {
    // Strictly increasing numbers also rule out duplicate numbers.
    EXPECT_LT(Item::descriptor()->field(i - 1)->number(),
              Item::descriptor()->field(i)->number());
  }
}

// Holds the numbers the Field enum declares: 1..186 less seven gaps, plus 1002..1005, which makes
// 186 - 7 + 4 = 183, matching value_count below. For example, 16 is declared, 17 is not, and 1001
// is not.
bool DeclaredField(int n) {
  // static, so the set is built on the first call only.
  static const std::set<int> kGaps = {15, 17, 22, 23, 36, 37, 60};
  return (n >= 1 && n <= 186 && kGaps.count(n) == 0) ||
         (n >= 1002 && n <= 1005);
}

TEST(ItemFieldEnum, IsValidAcceptsExactlyTheDeclaredNumbers) {
  // The sweep covers numbers below 1, the gaps, 187..1001 and the numbers past 1005.
  for (int n = -3; n <= 1010; ++n)
    EXPECT_EQ(Field_IsValid(n), DeclaredField(n)) << n;
  // The int extremes lie far outside the sweep.
  EXPECT_FALSE(Field_IsValid(INT_MIN));
  EXPECT_FALSE(Field_IsValid(INT_MAX));
  const auto* field = Field_descriptor();
  // With 183 declared numbers and 183 values all inside that set, no number has two names.
  ASSERT_EQ(field->value_count(), 183);
  for (int i = 0; i < field->value_count(); ++i) {
    EXPECT_TRUE(DeclaredField(field->value(i)->number()))
        << field->value(i)->name();
  }
}

// Where the declaration order leaves numeric order; reflection, text output and
// Python's value lists follow it.
TEST(ItemFieldEnum, DeclarationOrderAroundThePersonAttributes) {
  const auto* field = Field_descriptor();
  // Returns a value's declaration index, or -1 for an unknown name, so a missing name fails the
  // equality checks instead of dereferencing null.
  auto index_of = [&](const char* name) {
    const auto* value = field->FindValueByName(name);
    return value == nullptr ? -1 : value->index();
  };
  EXPECT_EQ(field->value(0)->name(), "PARENTS");
  // The last declared value is RESTRICTIONS at 122, even though the highest number is 1005.
  EXPECT_EQ(field->value(182)->name(), "RESTRICTIONS");
  EXPECT_EQ(field->value(182)->number(), 122);
  const int owners = index_of("OWNERS");
  // ASSERT stops the test if OWNERS is missing, before the loop reads indices counted from -1.
  ASSERT_GE(owners, 0);
  std::vector<std::pair<std::string, int>> after_owners;
  // Ten consecutive indices from OWNERS: the numbers jump from 14 to 164, back to 16, then to 168
  // and on, because each user's attribute values follow it directly.
  for (int i = owners; i < owners + 10; ++i) {
    after_owners.emplace_back(field->value(i)->name(),
                              field->value(i)->number());
  }
  EXPECT_EQ(after_owners, (std::vector<std::pair<std::string, int>>{
                              {"OWNERS", 14},
                              {"OWNERS__ID", 164},
                              {"OWNERS__DISPLAY_NAME", 165},
                              {"OWNERS__PICTURE__URL", 166},
                              {"OWNERS__EMAIL_ADDRESS", 167},
                              {"LAST_MODIFYING_USER", 16},
                              {"LAST_MODIFYING_USER__ID", 168},
                              {"LAST_MODIFYING_USER__DISPLAY_NAME", 169},
                              {"LAST_MODIFYING_USER__PICTURE__URL", 170},
                              {"LAST_MODIFYING_USER__EMAIL_ADDRESS", 179}}));
  // Each run follows the value before it directly.
  const std::vector<std::vector<const char*>> kRuns = {
      {"SHARING_USER", "SHARING_USER__ID", "SHARING_USER__DISPLAY_NAME",
       "SHARING_USER__PICTURE__URL", "SHARING_USER__EMAIL_ADDRESS",
       "MD5_CHECKSUM"},
      {"CREATOR", "CREATOR__ID", "CREATOR__DISPLAY_NAME",
       "CREATOR__PICTURE__URL", "CREATOR__EMAIL_ADDRESS", "IMAGE_ROTATION"},
      {"TRASHING_USER", "TRASHING_USER__ID", "TRASHING_USER__DISPLAY_NAME",
       "TRASHING_USER__PICTURE__URL", "TRASHING_USER__EMAIL_ADDRESS",
       "TRASHED_DATE_MILLIS"},
      {"PERMISSION_SUMMARY", "PERMISSION_SUMMARY_VISIBILITY_TYPE",
       "PERMISSION_SUMMARY_VISIBILITY_WITH_LINK", "CAN_ADD_CHILDREN"},
      {"APPROVAL_VERSION", "CAN_READ_CATEGORY_METADATA",
       "CAN_EDIT_CATEGORY_METADATA", "CAN_CHANGE_CATEGORY_LINKS",
       "LINKED_CATEGORIES", "NAME"},
      {"SHORTCUT_TARGET_MIME_TYPE", "SHORTCUT_TARGET_LOOKUP_STATUS",
       "SHORTCUT_TARGET_FILE", "LUMENY_STORAGE_POLICY"},
      {"AUTHORIZED_APP_IDS", "CAN_ADD_MY_ZELTO_PARENT",
       "CAN_REMOVE_MY_ZELTO_PARENT", "QUICK_ACCESS", "PEOPLE_PREDICT",
       "CONTAINS_UNSUBSCRIBED_CHILDREN", "ZELTO_PRIORITY", "RESTRICTIONS"},
  };
  for (const auto& run : kRuns) {
    for (size_t i = 1; i < run.size(); ++i) {
      // Each name's index must be one past the previous one's; a missing name yields -1 and fails
      // here.
      EXPECT_EQ(index_of(run[i]), index_of(run[i - 1]) + 1) << run[i];
    }
  }
  // 1001 is reserved, so no value carries it.
  EXPECT_EQ(field->FindValueByNumber(1001), nullptr);
  ASSERT_NE(field->FindValueByName("ZELTO_PRIORITY"), nullptr);
  // ZELTO_PRIORITY is declared just before RESTRICTIONS in the last run, yet its number is 1005.
  EXPECT_EQ(field->FindValueByName("ZELTO_PRIORITY")->number(), 1005);
  EXPECT_EQ(Field_Name(SHORTCUT_TARGET_FILE), "SHORTCUT_TARGET_FILE");
  // The generated constant and Field_Name agree with the descriptor.
  EXPECT_EQ(SHORTCUT_TARGET_FILE, 159);
}

// Every enumeration of the file accepts exactly its declared numbers, tested
// as signed 32-bit integers.
TEST(ItemSchema, EnumValidityTestsAtTheirBoundaries) {
  // Every number from low to high inclusive is declared, so validity is a plain range test for
  // these enums.
  struct Case {
    const char* name;
    bool (*is_valid)(int);
    int low;
    int high;
  };
  const Case kCases[] = {
      {"SpaceSpec.Space", SpaceSpec_Space_IsValid, 0, 4},
      {"TemplateData.GalleryState", TemplateData_GalleryState_IsValid, 1, 3},
      {"ShortcutDetails.TargetLookupStatus",
       ShortcutDetails_TargetLookupStatus_IsValid, 0, 4},
      {"PartialState", PartialState_IsValid, 1, 4},
      {"RecencyReason", RecencyReason_IsValid, 0, 4},
      {"QuarnItemOrigin", QuarnItemOrigin_IsValid, 0, 8},
      {"PairedDocType", PairedDocType_IsValid, 0, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Probes from -2 up to high + 2, so both edges and two numbers past each edge are checked.
    for (int n = -2; n <= c.high + 2; ++n) {
      EXPECT_EQ(c.is_valid(n), n >= c.low && n <= c.high) << n;
    }
    // The int extremes must be refused too.
    EXPECT_FALSE(c.is_valid(INT_MIN));
    EXPECT_FALSE(c.is_valid(INT_MAX));
  }
  // PairedDocType is also pinned by name, in declaration order.
  quarn::testing::ExpectEnumValues(PairedDocType_descriptor(),
                                   {{"DOC_TYPE_UNKNOWN", 0},
                                    {"DOC_TYPE_DOCUMENT", 1},
                                    {"DOC_TYPE_SPREADSHEET", 2},
                                    {"DOC_TYPE_PRESENTATION", 3}});
}

TEST(ItemRecord, FreshItemReadsItsDefaults) {
  Item item;
  // A new Item fails the check because its required id is unset, as the "no id" case further down
  // shows.
  EXPECT_FALSE(item.IsInitialized());
  // Partial serialization skips the required check, and an empty message writes nothing.
  EXPECT_EQ(item.SerializePartialAsString(), "");
  EXPECT_FALSE(item.has_partial());
  // partial reads its declared default, FULL, while has_partial stays false.
  EXPECT_EQ(item.partial(), FULL);
  EXPECT_FALSE(item.has_user_role());
  // user_role is unset yet reads OWNER.
  EXPECT_EQ(item.user_role(), OWNER);
  EXPECT_EQ(item.recency_date_reason(), UNKNOWN);
  EXPECT_EQ(item.quarn_item_origin(), ORIGIN_UNKNOWN);
  EXPECT_EQ(item.paired_doc_type(), DOC_TYPE_UNKNOWN);
  EXPECT_EQ(item.id(), "");
  EXPECT_EQ(item.stable_id(), 0);
  // FULL is written as the declared default even though it is the first value.
  const FieldDescriptor* partial =
      Item::descriptor()->FindFieldByName("partial");
  ASSERT_NE(partial, nullptr);
  EXPECT_TRUE(partial->has_default_value());
  EXPECT_EQ(partial->default_value_enum()->name(), "FULL");
  // Only partial declares an explicit default; every other field falls back to the type's implicit
  // one.
  for (int i = 0; i < Item::descriptor()->field_count(); ++i) {
    const FieldDescriptor* field = Item::descriptor()->field(i);
    EXPECT_EQ(field->has_default_value(), field == partial) << field->name();
  }

  item.set_partial(PARTIAL_OFFLINE);
  item.set_user_role(WRITER);
  item.set_id("x");
  // Clear drops presence and values, so the getters return their defaults again.
  item.Clear();
  EXPECT_FALSE(item.has_partial());
  EXPECT_EQ(item.partial(), FULL);
  EXPECT_EQ(item.user_role(), OWNER);
  EXPECT_FALSE(item.has_id());

  // Default instances all the way down, nothing allocated.
  const Item fresh;
  // Getters of unset submessages return the shared default instance, compared by address; the
  // chain through target_item leads back to Item's default instance without allocating anything.
  EXPECT_EQ(&fresh.shortcut_details(), &ShortcutDetails::default_instance());
  EXPECT_EQ(&fresh.shortcut_details().target_item(), &Item::default_instance());
  EXPECT_EQ(&fresh.shortcut_details().target_item().shortcut_details(),
            &ShortcutDetails::default_instance());
  EXPECT_EQ(&fresh.capabilities().can_share_as(),
            &CanShareAs::default_instance());
  EXPECT_FALSE(fresh.has_shortcut_details());
  TemplateData templ;
  // The other records read their enum defaults in the same way.
  EXPECT_EQ(templ.gallery_state(), TemplateData::UNAVAILABLE);
  EXPECT_EQ(SpaceSpec().space(), SpaceSpec::UNKNOWN);
  EXPECT_EQ(ApprovalSummary().status(), Approval::STATUS_UNSPECIFIED);
  EXPECT_EQ(ShortcutDetails().target_lookup_status(), ShortcutDetails::UNKNOWN);
}

// Byte vectors a peer must produce and read the same way.
TEST(ItemRecord, GoldenEncodings) {
  {
    // Id only.
    Item item;
    item.set_id("a");
    // Field 1 as a string: tag 0a, length 01, then the byte 61 ("a").
    quarn::testing::ExpectEncodesAs(item, "0a0161");
  }
  {
    // Unpacked int64 lists and an explicit default.
    Item item;
    item.set_id("a");
    // parent_stable_id is field 89 (c805, 72 + 5 × 128 = 712 = 89 × 8), written unpacked: one tag
    // per element.
    item.add_parent_stable_id(1);
    item.add_parent_stable_id(2);
    // workspace_stable_id (c807, field 121) of -1 takes ten bytes.
    item.add_workspace_stable_id(-1);
    // partial is field 52 (a003, 32 + 3 × 128 = 416 = 52 × 8).
    item.set_partial(FULL);  // present, so written though it is the default
    quarn::testing::ExpectEncodesAs(
        item, "0a0161 a00301 c80501 c80502 c807ffffffffffffffffff01");
  }
  {
    // Every capability.
    Capabilities capabilities;
    const Descriptor* d = Capabilities::descriptor();
    // Reflection sets every bool field to true, so adding a flag to Capabilities changes the
    // expected bytes.
    for (int i = 0; i < d->field_count(); ++i) {
      if (d->field(i)->type() == FieldDescriptor::TYPE_BOOL) {
        capabilities.GetReflection()->SetBool(&capabilities, d->field(i), true);
      }
    }
    // Calling the mutable getter makes can_share_as present; it is written as the empty record
    // 9a0100 (field 19).
    capabilities.mutable_can_share_as();
    // 15 flags of two bytes, 25 of three and the empty can_share_as.
    quarn::testing::ExpectEncodesAs(
        capabilities,
        "080110011801200128013001380140014801500158016001680170017801"
        "8001018801019001019a0100a00101a80101b00101b80101c00101c80101"
        "d00101d80101e00101e80101f00101f80101800201880201900201980201"
        "a00201a80201b00201b80201c00201c80201");
  }
  {
    // A flag set to false.
    Capabilities capabilities;
    // A flag set to false is present and written with the value 0; 8001 is field 16.
    capabilities.set_can_read_team_zelto(false);
    quarn::testing::ExpectEncodesAs(capabilities, "800100");
  }
  {
    // The last flag.
    Capabilities capabilities;
    // c802 is 72 + 2 × 128 = 328 = 41 × 8, field 41.
    capabilities.set_can_remove_my_zelto_parent(true);
    quarn::testing::ExpectEncodesAs(capabilities, "c80201");
  }
  {
    // An empty key.
    LocalOnlyProperty property;
    // An empty string that is set is present and written with zero length.
    property.set_key("");
    quarn::testing::ExpectEncodesAs(property, "0a00");
  }
  {
    // All four values of a property.
    LocalOnlyProperty property;
    property.set_key("k");
    property.set_bool_value(false);
    // The five fields are written in number order, and -2 takes ten bytes.
    property.set_int64_value(-2);
    property.set_string_value("s");
    property.set_binary_value(std::string("\xff\x00", 2));
    quarn::testing::ExpectEncodesAs(
        property, "0a016b 1000 18feffffffffffffffff01 220173 2a02ff00");
  }
  {
    // A zero score.
    QuickAccess quick;
    // A double 0.0 that is set is written: tag 09 (field 1, 64-bit) followed by eight zero bytes.
    quick.set_score(0.0);
    quarn::testing::ExpectEncodesAs(quick, "090000000000000000");
  }
  {
    // A score.
    QuickAccess quick;
    // 1.5 is the little-endian double 00 00 00 00 00 00 f8 3f.
    quick.set_score(1.5);
    quick.set_explanation_message("e");
    quarn::testing::ExpectEncodesAs(quick, "09000000000000f83f 120165");
  }
  {
    // An empty override.
    RestrictionsOverride override_;
    override_.set_domain_users_only("");
    quarn::testing::ExpectEncodesAs(override_, "0a00");
  }
  {
    // An empty restricting user.
    ContentRestriction restriction;
    // Calling the mutable getter is enough to write field 3 as an empty record.
    restriction.mutable_restricting_user();
    quarn::testing::ExpectEncodesAs(restriction, "1a00");
  }
  {
    // Linked categories.
    TeamZeltoRootData root;
    // hidden is field 7 (38); linked_categories is field 8 (42): the first element has
    // category_name "c" and the second is empty.
    root.set_hidden(true);
    root.add_linked_categories()->set_category_name("c");
    root.add_linked_categories();
    quarn::testing::ExpectEncodesAs(root, "3801 42030a0163 4200");
  }
  {
    // A shortcut with its target.
    Item item;
    // shortcut_details is field 132 (a208 = 34 + 8 × 128 = 1058 = 132 × 8 + 2) of 10 bytes:
    // target_id (0a) "u", status (20) 2, and target_item (2a) with id "u".
    item.set_id("t");
    item.mutable_shortcut_details()->set_target_id("u");
    item.mutable_shortcut_details()->set_target_lookup_status(
        ShortcutDetails::NOT_FOUND);
    item.mutable_shortcut_details()->mutable_target_item()->set_id("u");
    quarn::testing::ExpectEncodesAs(item,
                                    "0a0174 a2080a 0a0175 2002 2a030a0175");
  }
}

// Numbers an enumeration does not declare leave the field unset and are kept,
// with every bit read, as unknown varints written after the known fields.
TEST(ItemRecord, UndeclaredEnumNumbersAreKeptAsUnknown) {
  // When a known field follows the undeclared number, the expected output lists the known field
  // first, since unknown fields are written last.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&Item::default_instance(), "b80405 0a0161", "recency_date_reason", 0,
       "0a0161 b80405"},
      {&Item::default_instance(), "c80100 0a0161", "user_role", 1,
       "0a0161 c80100"},
      {&Item::default_instance(), "a003ffffffffffffffffff01", "partial", 1,
       "a003ffffffffffffffffff01"},
      // 2^32 - 1: its low 32 bits are -1.
      {&Item::default_instance(), "9005ffffffff0f", "quarn_item_origin", 0,
       "9005ffffffff0f"},
      {&SpaceSpec::default_instance(), "0807", "space", 0, "0807"},
      {&TemplateData::default_instance(), "1800 0a0164", "gallery_state", 1,
       "0a0164 1800"},
      {&TemplateData::default_instance(), "1804", "gallery_state", 1, "1804"},
      {&ApprovalSummary::default_instance(), "1005", "status", 0, "1005"},
      {&ShortcutDetails::default_instance(), "2005", "target_lookup_status", 0,
       "2005"},
  };
  for (const auto& c : kCases)
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  // An accepted value followed by a refused one keeps the accepted value.
  Item item;
  // b80402 sets recency reason 2; the following 5 is not declared, so it goes to the unknown
  // fields instead of overwriting, and both records are written back in order.
  ASSERT_TRUE(item.ParsePartialFromString(FromHex("b80402 b80405")));
  EXPECT_EQ(item.recency_date_reason(), MODIFIED_BY_ME);
  EXPECT_EQ(ToHex(item.SerializePartialAsString()), "b80402b80405");
  // Only the low 32 bits are tested: 2^32 + 1 reads as 1.
  Item wide;
  // The varint 81 80 80 80 10 is 2^32 + 1; its low 32 bits give 1, a declared value, so nothing is
  // left unknown.
  ASSERT_TRUE(wide.ParsePartialFromString(FromHex("90058180808010")));
  EXPECT_EQ(wide.quarn_item_origin(), ORIGIN_QUERY);
  EXPECT_EQ(wide.unknown_fields().field_count(), 0);
}

TEST(ItemRecord, WireFormsAPeerMaySend) {
  struct Case {
    const char* what;
    const char* input;
    const char* written_back;
  };
  // Packed input (ca05) is written back unpacked. Reserved 16 and id sent with the wrong wire type
  // become unknown fields and are kept. Unknown fields keep their relative order but follow the
  // known ones.
  const Case kCases[] = {
      {"packed parent_stable_id", "ca05020102", "c80501c80502"},
      {"packed and unpacked mixed", "c80503 ca05020102 c80504",
       "c80503c80501c80502c80504"},
      {"reserved field 16", "0a0161 8001 07", "0a0161 800107"},
      {"id sent as a varint", "0805", "0805"},
      {"a string twice keeps the later", "1a0178 1a0179", "1a0179"},
      {"unknown fields keep their order", "f8ff0301 0a0161 f0ff0302",
       "0a0161 f8ff0301 f0ff0302"},
      {"parents keep their order", "120161 120162 120163",
       "120161120162120163"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Item item;
    ASSERT_TRUE(item.ParsePartialFromString(FromHex(c.input)));
    EXPECT_EQ(ToHex(item.SerializePartialAsString()),
              ToHex(FromHex(c.written_back)));
  }
  Item item;
  ASSERT_TRUE(item.ParsePartialFromString(FromHex("0805")));
  // A varint under field 1 has the wrong wire type for id, so id stays unset.
  EXPECT_FALSE(item.has_id());
  // Truncated or overlong input is refused.
  for (const char* bad : {"0a05616263", "c805", "a2080a0a", "0f", "ca05ff"}) {
    Item broken;
    EXPECT_FALSE(broken.ParsePartialFromString(FromHex(bad))) << bad;
  }
}

TEST(ItemRecord, InitializationCheckReachesKeysAndShortcutTargets) {
  // build fills an Item, and initialized is what IsInitialized and ParseFromString must both
  // report for it.
  struct Case {
    const char* what;
    void (*build)(Item*);
    bool initialized;
  };
  const Case kCases[] = {
      {"no id", [](Item*) {}, false},
      {"id only", [](Item* item) { item->set_id("a"); }, true},
      {"empty id", [](Item* item) { item->set_id(""); }, true},
      {"property without key",
       [](Item* item) {
         item->set_id("a");
         // The second element has no key, which alone makes the whole item fail the check.
         item->add_property()->set_key("k");
         item->add_property()->set_bool_value(true);
       },
       false},
      {"properties element without key",
       [](Item* item) {
         item->set_id("a");
         // An element of properties without its key fails the check as well.
         item->add_properties()->set_value("v");
       },
       false},
      {"empty permissions and summaries",
       [](Item* item) {
         item->set_id("a");
         // These submessages are created empty yet the item stays initialized, so none of them has
         // an unset required field when empty.
         item->add_owner();
         item->mutable_creator();
         item->mutable_permission_summary();
         item->add_approval_summaries();
         item->add_action();
         item->add_action_item();
       },
       true},
      {"shortcut without target",
       [](Item* item) {
         item->set_id("a");
         // A target id without a target item passes, as nothing below it is checked.
         item->mutable_shortcut_details()->set_target_id("b");
       },
       true},
      {"shortcut target without id",
       [](Item* item) {
         item->set_id("a");
         // An empty target Item lacks its id, so the check reaches into shortcut targets.
         item->mutable_shortcut_details()->mutable_target_item();
       },
       false},
      {"second-level target without id",
       [](Item* item) {
         item->set_id("a");
         Item* target = item->mutable_shortcut_details()->mutable_target_item();
         target->set_id("b");
         // The check goes two target levels down.
         target->mutable_shortcut_details()->mutable_target_item()->set_title(
             "c");
       },
       false},
      {"target with a keyless property",
       [](Item* item) {
         item->set_id("a");
         Item* target = item->mutable_shortcut_details()->mutable_target_item();
         target->set_id("b");
         // A keyless property inside the target fails the outer item too.
         target->add_property();
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Item item;
    c.build(&item);
    EXPECT_EQ(item.IsInitialized(), c.initialized);
    // Partial serialization writes even an uninitialized item, which gives the bytes for the parse
    // checks.
    const std::string bytes = item.SerializePartialAsString();
    Item checked;
    quarn::testing::ProtobufLogCapture log;
    // ParseFromString fails when required fields are missing after the parse and logs a message
    // containing "missing required fields", which the capture records.
    EXPECT_EQ(checked.ParseFromString(bytes), c.initialized);
    EXPECT_EQ(log.text().find("missing required fields") != std::string::npos,
              !c.initialized)
        << log.text();
    Item partial;
    // ParsePartialFromString skips the check and returns the same bytes.
    EXPECT_TRUE(partial.ParsePartialFromString(bytes));
    EXPECT_EQ(partial.SerializePartialAsString(), bytes);
  }
  EXPECT_FALSE(LocalOnlyProperty().IsInitialized());
  EXPECT_FALSE(Property().IsInitialized());
  // These types pass the check even when empty; ShortcutDetails does because an absent target_item
  // is not checked.
  for (const Message* always : std::vector<const Message*>{
           &Image::default_instance(), &OfflineData::default_instance(),
           &Video::default_instance(), &ExportLink::default_instance(),
           &LinkedCategory::default_instance(),
           &QuickAccess::default_instance(), &PeoplePredict::default_instance(),
           &TeamZeltoRootData::default_instance(),
           &TemplateData::default_instance(), &SpaceSpec::default_instance(),
           &ApprovalSummary::default_instance(),
           &Capabilities::default_instance(),
           &ContentRestriction::default_instance(),
           &ShortcutDetails::default_instance()}) {
    EXPECT_TRUE(always->IsInitialized()) << always->GetTypeName();
  }
}

// A rich item exercises the generated merge, copy, swap and clear of every
// kind of field at once.
Item RichItem() {
  Item item;
  item.set_id("id-1");
  item.add_parent("p1");
  item.add_parent("p2");
  item.set_title("t");
  // Set to false explicitly, so the field is present despite its value.
  item.set_starred(false);
  // The deprecated flag through reflection, which does not warn.
  item.GetReflection()->SetBool(
      &item, Item::descriptor()->FindFieldByName("available_offline"), true);
  item.set_partial(PARTIAL_TQ_ROOT);
  item.set_user_role(COMMENTER);
  item.add_owner()->set_name("owner");
  item.mutable_creator()->set_email("c@example.com");
  item.add_property()->set_key("k");
  item.add_parent_stable_id(7);
  item.mutable_capabilities()->mutable_can_share_as()->set_reader(true);
  item.mutable_template_data()->add_category("c");
  item.add_people_predict()->mutable_person()->set_name("n");
  item.mutable_shortcut_details()->mutable_target_item()->set_id("target");
  item.mutable_shortcut_details()->mutable_target_item()->add_parent("tp");
  // An unknown varint at field 999 checks that merge, copy and clear handle unknown fields too.
  item.mutable_unknown_fields()->AddVarint(999, 3);
  return item;
}

TEST(ItemRecord, MergeCopyAndClearOfARichItem) {
  const Item rich = RichItem();
  const std::string bytes = rich.SerializeAsString();

  // The copy constructor reproduces the same bytes.
  Item doubled = rich;
  EXPECT_EQ(doubled.SerializeAsString(), bytes);
  // Merging an item with itself doubles every repeated field, including the target item's parents,
  // while singular values such as the target id stay as they are.
  doubled.MergeFrom(rich);
  EXPECT_EQ(doubled.parent_size(), 4);
  EXPECT_EQ(doubled.owner_size(), 2);
  EXPECT_EQ(doubled.parent_stable_id_size(), 2);
  EXPECT_EQ(doubled.template_data().category_size(), 2);
  EXPECT_EQ(doubled.shortcut_details().target_item().parent_size(), 2);
  EXPECT_EQ(doubled.shortcut_details().target_item().id(), "target");
  // Unknown fields are appended as well, giving field 999 twice.
  EXPECT_EQ(doubled.unknown_fields().field_count(), 2);
  EXPECT_TRUE(doubled.GetReflection()->GetBool(
      doubled, Item::descriptor()->FindFieldByName("available_offline")));

  // Two shortcut targets merge field by field.
  Item target;
  target.set_id("x");
  Item* inner = target.mutable_shortcut_details()->mutable_target_item();
  inner->set_title("old");
  inner->set_mime_type("kept");
  inner->add_parent("a");
  Item source;
  Item* source_inner = source.mutable_shortcut_details()->mutable_target_item();
  source_inner->set_title("new");
  source_inner->add_parent("b");
  // inner points into target, so the checks below see the merged target item.
  target.MergeFrom(source);
  // title is replaced, mime_type is kept because the source does not set it, and parents are
  // appended.
  EXPECT_EQ(inner->title(), "new");
  EXPECT_EQ(inner->mime_type(), "kept");
  ASSERT_EQ(inner->parent_size(), 2);
  EXPECT_EQ(inner->parent(1), "b");

  // Sub-records merge rather than replace.
  Capabilities with_writer;
  with_writer.mutable_can_share_as()->set_writer(true);
  // writer stays true because the source's CanShareAs sets only reader.
  with_writer.MergeFrom(rich.capabilities());
  EXPECT_TRUE(with_writer.can_share_as().writer());
  EXPECT_TRUE(with_writer.can_share_as().reader());
  PeoplePredict email;
  email.mutable_person()->set_email("e");
  email.MergeFrom(rich.people_predict(0));
  EXPECT_EQ(email.person().email(), "e");
  EXPECT_EQ(email.person().name(), "n");
  TemplateData categories;
  categories.add_category("c0");
  TemplateData more;
  more.add_category("a");
  more.add_category("b");
  // Merged categories follow the existing ones in source order.
  categories.MergeFrom(more);
  EXPECT_EQ(std::vector<std::string>(categories.category().begin(),
                                     categories.category().end()),
            (std::vector<std::string>{"c0", "a", "b"}));

  // A copy is deep: changing it leaves the original alone.
  Item copy;
  copy.CopyFrom(rich);
  // Changing the copy's target leaves rich's target id as it was.
  copy.mutable_shortcut_details()->mutable_target_item()->set_id("changed");
  EXPECT_EQ(rich.shortcut_details().target_item().id(), "target");
  Item swapped;
  // Swap exchanges contents, so copy is left as an empty Item with no id.
  swapped.Swap(&copy);
  EXPECT_EQ(swapped.shortcut_details().target_item().id(), "changed");
  EXPECT_FALSE(copy.has_id());

  // Clear resets every field to its default and drops the unknown fields too, leaving zero bytes.
  swapped.Clear();
  EXPECT_EQ(swapped.ByteSizeLong(), 0u);
  EXPECT_EQ(swapped.partial(), FULL);
  EXPECT_EQ(swapped.user_role(), OWNER);
  EXPECT_EQ(swapped.unknown_fields().field_count(), 0);
  EXPECT_FALSE(swapped.has_shortcut_details());
}

// Builds the encoding of an item with `levels` messages nested below it,
// alternating shortcut details and target items; the innermost is empty.
std::string NestedItemBytes(int levels) {
  // Writes the tag, the body length as a varint, then the body; the inner scope destroys the
  // CodedOutputStream, which flushes into out before it is returned.
  auto length_delimited = [](int tag, const std::string& body) {
    std::string out;
    google::protobuf::io::StringOutputStream stream(&out);
    {
      google::protobuf::io::CodedOutputStream coded(&stream);
      // Callers pass field << 3 | 2, the length-delimited wire type.
      coded.WriteTag(tag);
      coded.WriteVarint32(static_cast<uint32_t>(body.size()));
      coded.WriteString(body);
    }
    return out;
  };
  // For example, levels 2 gives 2a00 (an empty target item) at level 2, then 0a0161 a20802 2a00 at
  // level 1: an item with id "a" holding shortcut details.
  std::string bytes;  // the innermost message
  for (int level = levels; level > 0; --level) {
    // Odd levels are shortcut details inside an item, even ones items inside
    // shortcut details.
    bytes = level % 2 == 1
                ? FromHex("0a0161") + length_delimited(132 << 3 | 2, bytes)
                : length_delimited(5 << 3 | 2, bytes);
  }
  // With levels 0 the loop leaves bytes empty, so a bare item with id "a" is returned instead.
  return levels == 0 ? FromHex("0a0161") : bytes;
}

// Items nest through their shortcut targets; the parser counts every level
// against its recursion limit and refuses the first level past it, cleanly.
TEST(ItemRecord, ShortcutTargetsNestUpToTheRecursionLimit) {
  const int limit =
      google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  // The cases below assume a limit above 2.
  ASSERT_GT(limit, 2);
  struct Case {
    int levels;
    bool parses;
  };
  // Each level is one nested message, so exactly the limit still parses and one level more is
  // refused.
  const Case kCases[] = {{limit - 1, true},
                         {limit, true},
                         {limit + 1, false},
                         {limit + 2, false},
                         {1000, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.levels);
    Item item;
    const std::string bytes = NestedItemBytes(c.levels);
    // The parse result alone must match the case; refused input is not checked further.
    EXPECT_EQ(item.ParsePartialFromString(bytes), c.parses);
    if (c.parses) {
      // Nested input that parses is written back byte for byte.
      EXPECT_EQ(item.SerializePartialAsString(), bytes);
      // The innermost level is an empty item or empty shortcut details.
      EXPECT_EQ(item.IsInitialized(), c.levels % 2 == 1);
    }
  }
}

// The classes work on an arena too; destroying the arena frees everything
// the message holds (the leak checker of the sanitizer build watches this).
TEST(ItemRecord, ArenaMessagesAreFreedWithTheArena) {
  google::protobuf::Arena arena;
  // The arena owns the message, so there is no delete; the arena's destructor releases it and
  // everything it holds.
  Item* item = google::protobuf::Arena::CreateMessage<Item>(&arena);
  *item = RichItem();
  // Assigning RichItem copies it into arena memory, and the long owner id adds a large string
  // owned by the arena message.
  item->mutable_shortcut_details()->mutable_target_item()->add_owner()->set_id(
      std::string(100, 'x'));
  // The same item built on the heap must give identical bytes, so arena allocation does not change
  // the encoding.
  EXPECT_EQ(item->SerializeAsString(), [] {
    Item heap = RichItem();
    heap.mutable_shortcut_details()->mutable_target_item()->add_owner()->set_id(
        std::string(100, 'x'));
    return heap.SerializeAsString();
  }());
}

}  // namespace
}  // namespace ds
}  // namespace zelto
