/*
 * Checks the query schema through its generated classes and through reflection: the file header,
 * top-level types, reserved numbers and deprecated fields, every enumeration's members and
 * validity, the declared field order of ItemQueryRequest and SortSpec, the values fresh messages
 * read, and golden wire bytes. Further tests cover enum numbers outside their enumeration,
 * reserved and unknown numbers, packed and unpacked repeated numbers, required-field checks
 * through nesting, Clear, the shared locale default and MergeFrom. AllPrototypes walks the file
 * descriptor to reach every top-level message generically, FieldNamed reaches deprecated fields by
 * name, and ExpectNothingPresent asserts that reflection lists no field. Tests share no state
 * beyond generated default instances.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/query.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/message.h"
#include "google/protobuf/unknown_field_set.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace zelto {
namespace ds {
namespace {

using google::protobuf::Message;
using quarn::testing::FromHex;
using quarn::testing::ToHex;

constexpr char kFile[] = "dataservice/proto/query.proto";

// Every message of the file, by way of its default instance.
std::vector<const Message*> AllPrototypes() {
  // Stays empty when the file is not found, which the size check in FreshMessagesReadTheirDefaults
  // then reports.
  std::vector<const Message*> prototypes;
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  if (file == nullptr) return prototypes;
  auto* factory = google::protobuf::MessageFactory::generated_factory();
  // Only top-level messages are walked; nested types are not included, which is why the count
  // checked later is thirty-five.
  for (int i = 0; i < file->message_type_count(); ++i) {
    // The generated factory returns each type's default instance, so no message is created here.
    prototypes.push_back(factory->GetPrototype(file->message_type(i)));
  }
  return prototypes;
}

// The field `name` of `message`. Deprecated fields are reached this way, as a
// peer's generic code would, so that the test names no deprecated accessor.
const google::protobuf::FieldDescriptor* FieldNamed(const Message& message,
                                                    const char* name) {
  // FindFieldByName returns null for a name the type does not declare; the callers here pass names
  // that exist.
  return message.GetDescriptor()->FindFieldByName(name);
}

void ExpectNothingPresent(const Message& message) {
  std::vector<const google::protobuf::FieldDescriptor*> present;
  // ListFields reports only singular fields that are present and repeated fields that are
  // non-empty; unknown fields are not reported.
  message.GetReflection()->ListFields(message, &present);
  EXPECT_TRUE(present.empty()) << message.GetTypeName();
}

TEST(QuerySchema, FileMatchesItsDeclaration) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  // ASSERT stops the test here so nothing below dereferences a null descriptor.
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"dataservice/proto/action_item.proto",
       "dataservice/proto/dataservice_request_descriptor.proto",
       "dataservice/proto/delta_type.proto",
       "dataservice/proto/enterprise_metadata.proto",
       "dataservice/proto/item.proto", "dataservice/proto/item_suggest.proto",
       "dataservice/proto/permission.proto",
       "dataservice/proto/promotion.proto", "dataservice/proto/status.proto",
       "dataservice/proto/suggest.proto", "apps/lumo/lumo.proto"});
  // The file-level option must give the same namespace as the package.
  EXPECT_EQ(file->options().GetExtension(lumo::js_namespace), "zelto.ds");
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"ItemQueryResponse",
       "ItemQueryDeltaResponse",
       "DeltaItem",
       "PeoplePredictResponse",
       "ItemQueryResponseInternal",
       "ItemQueryRequest",
       "QueryOptions",
       "ItemQueryWithOptions",
       "ItemQueryPage",
       "FindByIdsRequest",
       "SortSpec",
       "GenerateIdsRequest",
       "GenerateIdsResponse",
       "TitleSpec",
       "FullTextSpec",
       "MimeTypeSpec",
       "DateSpec",
       "ParentSpec",
       "UserSpec",
       "SourceSpec",
       "AncestorSpec",
       "ApprovalSpec",
       "FolderFeatureSpec",
       "ActionItemTypeSpec",
       "LocalPropertySpec",
       "TeamZeltoQueryRequest",
       "TeamZeltoQueryWithOptions",
       "TeamZeltoFindByIdsRequest",
       "TeamZeltoStatsRequest",
       "CorpusStats",
       "TeamZeltoMovePreflightRequest",
       "ZeltoFSQuery",
       "MachineRootQueryRequest",
       "ArbitrarySyncFolderQueryRequest",
       "ThumbnailRequest"},
      {"Visibility", "DataType", "DataSource", "StoreType"});

  // Reserved numbers: exactly these, each a range of its own.
  quarn::testing::ExpectReservedRanges(
      ItemQueryRequest::descriptor(), {{20, 21}, {21, 22}, {22, 23}, {23, 24}});
  // Each pair is a half-open range, so {9, 10} reserves only 9, and the four ItemQueryRequest
  // pairs reserve 20, 21, 22 and 23 one by one.
  quarn::testing::ExpectReservedRanges(ItemQueryResponse::descriptor(),
                                       {{9, 10}});
  quarn::testing::ExpectReservedRanges(QueryOptions::descriptor(), {{9, 10}});
  // Collects the full names of deprecated fields across top-level messages only; fields of nested
  // messages are not visited.
  std::set<std::string> deprecated;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* message = file->message_type(i);
    SCOPED_TRACE(message->full_name());
    // No top-level message may carry a oneof, an extension range or a reserved name.
    EXPECT_EQ(message->oneof_decl_count(), 0);
    EXPECT_EQ(message->extension_range_count(), 0);
    EXPECT_EQ(message->reserved_name_count(), 0);
    // These three are the messages whose reserved ranges were checked exactly; every other one
    // must have none.
    if (message->name() != "ItemQueryRequest" &&
        message->name() != "ItemQueryResponse" &&
        message->name() != "QueryOptions") {
      EXPECT_EQ(message->reserved_range_count(), 0);
    }
    for (int f = 0; f < message->field_count(); ++f) {
      if (message->field(f)->options().deprecated()) {
        deprecated.insert(message->field(f)->full_name());
      }
    }
  }
  // FindByIdsRequest.efficient is not deprecated, unlike ItemQueryRequest's.
  EXPECT_EQ(deprecated,
            (std::set<std::string>{
                "zelto.ds.ItemQueryRequest.efficient",
                "zelto.ds.ItemQueryResponse.prediction_session_id",
                "zelto.ds.PeoplePredictResponse.prediction_session_id"}));
}

TEST(QuerySchema, EnumerationsInDeclarationOrder) {
  using quarn::testing::ExpectEnumValues;
  ExpectEnumValues(Visibility_descriptor(), {{"PUBLIC", 1},
                                             {"UNLISTED", 2},
                                             {"PUBLIC_TO_DOMAIN", 3},
                                             {"UNLISTED_TO_DOMAIN", 4},
                                             {"PRIVATE", 5}});
  ExpectEnumValues(DataType_descriptor(), {{"ACCOUNT", 1},
                                           {"APPS", 2},
                                           {"APPS_HAS_APP_DATA_AND_QUOTA", 3},
                                           {"USER_PREFS", 4},
                                           {"ITEMS", 5},
                                           {"APPS_HAS_APP_DATA", 6},
                                           {"BACKUPS", 7}});
  // DataSource and StoreType start at 0, unlike Visibility and DataType, which start at 1.
  ExpectEnumValues(DataSource_descriptor(), {{"UNKNOWN_DATA_SOURCE", 0},
                                             {"NETWORK_DATA", 1},
                                             {"PREFETCHED_DATA", 2},
                                             {"QUILLOR_DATA", 3},
                                             {"KQRV_DATA", 4},
                                             {"BACKFILL_DATA", 5},
                                             {"NETWORK_REFRESH_DATA", 6},
                                             {"QUILLOR_FORKLIFT_DATA", 7},
                                             {"ID_CACHE_DATA", 8},
                                             {"CACHED_ONLY_DATA", 9}});
  ExpectEnumValues(StoreType_descriptor(),
                   {{"NONE", 0}, {"LOCAL_STORE", 1}, {"CLOUD_STORE", 2}});
  ExpectEnumValues(ItemQueryRequest::Corpora_descriptor(),
                   {{"NONE", 0},
                    {"SUBSCRIBED", 1},
                    {"TEAM_ZELTO", 2},
                    {"ALL", 3},
                    {"UNSUBSCRIBED", 4}});
  // SortSpec.Type skips 8, so 8 is a non-member lying inside the range of members.
  ExpectEnumValues(SortSpec::Type_descriptor(),
                   {{"LAST_MODIFIED", 1},
                    {"LAST_MODIFIED_BY_ME", 2},
                    {"USER_QUOTA", 3},
                    {"TITLE", 4},
                    {"RELEVANCE", 5},
                    {"LAST_VIEWED_BY_ME", 6},
                    {"SHARED_DATE", 7},
                    {"STARRED", 9},
                    {"CREATED_DATE", 10},
                    {"RECENT", 11},
                    {"TRASHED_DATE", 12},
                    {"LAST_VIEWED_BY_ME_OR_CREATED", 13}});
  ExpectEnumValues(SortSpec::Direction_descriptor(),
                   {{"ASCENDING", 1}, {"DESCENDING", 2}});
  ExpectEnumValues(GenerateIdsRequest::Type_descriptor(),
                   {{"UNKNOWN", 0}, {"FILES", 1}, {"SHORTCUTS", 2}});
  ExpectEnumValues(TitleSpec::Operator_descriptor(),
                   {{"CONTAINS", 1}, {"EQUALS", 2}});
  // The other way round from the title operator.
  ExpectEnumValues(MimeTypeSpec::Operator_descriptor(),
                   {{"EQUALS", 0}, {"CONTAINS", 1}});
  ExpectEnumValues(DateSpec::Operator_descriptor(), {{"LESS_EQUALS", 1},
                                                     {"LESS_THAN", 2},
                                                     {"EQUALS", 3},
                                                     {"GREATER_THAN", 4},
                                                     {"GREATER_EQUALS", 5}});
}

TEST(QuerySchema, EnumValidityTests) {
  struct Case {
    const char* name;
    std::function<bool(int)> is_valid;
    std::set<int> members;
  };
  // Each member set must match its IsValid function exactly; std::function lets free and static
  // functions share one field.
  const Case kCases[] = {
      {"Visibility", Visibility_IsValid, {1, 2, 3, 4, 5}},
      {"DataType", DataType_IsValid, {1, 2, 3, 4, 5, 6, 7}},
      {"DataSource", DataSource_IsValid, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"StoreType", StoreType_IsValid, {0, 1, 2}},
      {"Corpora", ItemQueryRequest::Corpora_IsValid, {0, 1, 2, 3, 4}},
      {"SortSpec.Type",
       SortSpec::Type_IsValid,
       {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13}},
      {"SortSpec.Direction", SortSpec::Direction_IsValid, {1, 2}},
      {"GenerateIdsRequest.Type", GenerateIdsRequest::Type_IsValid, {0, 1, 2}},
      {"TitleSpec.Operator", TitleSpec::Operator_IsValid, {1, 2}},
      {"MimeTypeSpec.Operator", MimeTypeSpec::Operator_IsValid, {0, 1}},
      {"DateSpec.Operator", DateSpec::Operator_IsValid, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // -2 to 16 reaches past the largest member, 13, and covers the negatives and gaps such as 8 in
    // SortSpec.Type.
    for (int n = -2; n <= 16; ++n) {
      EXPECT_EQ(c.is_valid(n), c.members.count(n) == 1) << n;
    }
    // Both int32 extremes must be rejected as well.
    EXPECT_FALSE(c.is_valid(INT32_MIN));
    EXPECT_FALSE(c.is_valid(INT32_MAX));
  }
}

// Creator (58) is declared among the user filters; everything else in
// number order. The wire order is by number regardless.
TEST(QuerySchema, ItemQueryRequestDeclarationOrder) {
  // Entries give field number, name, label, type and, where declared, the default; the list
  // follows declaration order, which is how creator's place between reader and shared_with_me is
  // checked.
  quarn::testing::ExpectFields(
      ItemQueryRequest::descriptor(),
      {
          {1, "field", "repeated", "zelto.ds.Field"},
          {2, "sort", "optional", "zelto.ds.SortSpec"},
          {3, "id", "optional", "string"},
          {4, "title", "repeated", "zelto.ds.TitleSpec"},
          {5, "full_text", "repeated", "zelto.ds.FullTextSpec"},
          {6, "mime_type", "repeated", "zelto.ds.MimeTypeSpec"},
          {7, "modified_date", "repeated", "zelto.ds.DateSpec"},
          {8, "viewed_date", "repeated", "zelto.ds.DateSpec"},
          {9, "trashed", "optional", "bool"},
          {10, "starred", "optional", "bool"},
          {11, "hidden", "optional", "bool"},
          {12, "parent", "repeated", "zelto.ds.ParentSpec"},
          {13, "owner", "repeated", "zelto.ds.UserSpec"},
          {14, "writer", "repeated", "zelto.ds.UserSpec"},
          {15, "reader", "repeated", "zelto.ds.UserSpec"},
          {58, "creator", "optional", "zelto.ds.UserSpec"},
          {16, "shared_with_me", "optional", "bool"},
          {17, "explicitly_trashed", "optional", "bool"},
          {18, "domain_search", "optional", "bool"},
          {19, "offline", "optional", "bool"},
          {24, "shared_with_me_date", "repeated", "zelto.ds.DateSpec"},
          {25, "sources", "repeated", "zelto.ds.SourceSpec"},
          {26, "spaces", "repeated", "zelto.ds.SpaceSpec"},
          {27, "source_app_ids", "repeated", "string"},
          {30, "request_descriptor", "optional",
           "zelto.ds.DataserviceRequestDescriptor"},
          {31, "efficient", "optional", "bool", "false"},
          {32, "limit", "optional", "int32", "50"},
          {33, "team_zelto_id", "repeated", "string"},
          {34, "unparented", "optional", "bool"},
          {35, "ancestor", "repeated", "zelto.ds.AncestorSpec"},
          {36, "include_unsubscribed", "optional", "bool", "false"},
          {37, "folder_feature", "repeated", "zelto.ds.FolderFeatureSpec"},
          {38, "descendant", "repeated", "zelto.ds.AncestorSpec"},
          {39, "template_description", "repeated", "string"},
          {40, "template_category", "repeated", "string"},
          {41, "template_gallery_state", "optional",
           "zelto.ds.TemplateData.GalleryState"},
          {42, "visibility", "optional", "zelto.ds.Visibility"},
          {43, "supplemental_raw_user_query", "optional", "string"},
          {44, "action_item_type", "repeated", "zelto.ds.ActionItemTypeSpec"},
          {45, "corpora", "optional", "zelto.ds.ItemQueryRequest.Corpora",
           "SUBSCRIBED"},
          {46, "force_batch", "optional", "bool"},
          {47, "is_quick_access_request", "optional", "bool", "false"},
          {48, "cached_only", "optional", "bool", "false"},
          {49, "is_people_predict_request", "optional", "bool", "false"},
          {50, "paired_doc", "optional", "bool", "false"},
          {51, "stable_id", "optional", "int64"},
          {52, "is_zelto_priority_request", "optional", "bool", "false"},
          {53, "team_zelto_stable_id", "repeated", "int64"},
          {54, "workspace_id", "optional", "string"},
          {55, "workspace_stable_id", "optional", "int64"},
          {56, "local_property", "repeated", "zelto.ds.LocalPropertySpec"},
          {57, "approval", "repeated", "zelto.ds.ApprovalSpec"},
          {59, "categories", "optional", "zelto.ds.CategoryQuerySpec"},
      });
  // Both required fields declare defaults, so an unset SortSpec reads TITLE and ASCENDING yet
  // still fails the initialization check.
  quarn::testing::ExpectFields(
      SortSpec::descriptor(),
      {
          {1, "type", "required", "zelto.ds.SortSpec.Type", "TITLE"},
          {2, "direction", "required", "zelto.ds.SortSpec.Direction",
           "ASCENDING"},
          {3, "folders_first", "optional", "bool"},
          {4, "property_first", "optional", "zelto.ds.LocalOnlyProperty"},
          {5, "process_shortcuts_to_folders_as_folders", "optional", "bool"},
      });
}

// What a fresh message reads: the declared defaults, several of them not the
// first member of their enumeration, with nothing present and nothing written.
TEST(QuerySchema, FreshMessagesReadTheirDefaults) {
  const std::vector<const Message*> prototypes = AllPrototypes();
  // Thirty-five matches the type list in FileMatchesItsDeclaration; zero here means the file
  // lookup failed.
  ASSERT_EQ(prototypes.size(), 35u);
  for (const Message* prototype : prototypes) {
    SCOPED_TRACE(prototype->GetTypeName());
    std::unique_ptr<Message> fresh(prototype->New());
    ExpectNothingPresent(*fresh);
    // SerializePartialAsString skips the required-field check, which several of these empty types
    // would fail.
    EXPECT_EQ(fresh->SerializePartialAsString(), "");
  }

  ItemQueryRequest request;
  EXPECT_EQ(request.limit(), 50);
  EXPECT_EQ(request.corpora(), ItemQueryRequest::SUBSCRIBED);
  EXPECT_EQ(request.template_gallery_state(), TemplateData::UNAVAILABLE);
  EXPECT_EQ(request.visibility(), PUBLIC);
  // efficient is deprecated, so it is read through reflection by name rather than through a
  // generated accessor.
  EXPECT_FALSE(request.GetReflection()->GetBool(
      request, FieldNamed(request, "efficient")));
  // An unset singular sub-message getter returns the type's shared default instance, compared here
  // by address, so reading it allocates nothing.
  EXPECT_EQ(&request.sort(), &SortSpec::default_instance());
  EXPECT_EQ(&request.creator(), &UserSpec::default_instance());
  EXPECT_EQ(&request.categories(), &CategoryQuerySpec::default_instance());
  EXPECT_EQ(&request.request_descriptor(),
            &DataserviceRequestDescriptor::default_instance());
  // Unset sub-messages are not checked, so SortSpec's required fields do not spoil an empty
  // request.
  EXPECT_TRUE(request.IsInitialized());

  SortSpec sort;
  EXPECT_EQ(sort.type(), SortSpec::TITLE);
  EXPECT_EQ(sort.direction(), SortSpec::ASCENDING);
  EXPECT_EQ(&sort.property_first(), &LocalOnlyProperty::default_instance());

  EXPECT_EQ(TitleSpec().operator_(), TitleSpec::CONTAINS);
  EXPECT_EQ(MimeTypeSpec().operator_(), MimeTypeSpec::EQUALS);
  EXPECT_EQ(DateSpec().operator_(), DateSpec::LESS_EQUALS);
  EXPECT_EQ(ActionItemTypeSpec().value(), ActionItem::MENTION);

  ItemQueryResponse response;
  EXPECT_EQ(response.status(), SUCCESS);
  // has_more_data declares true, so a response that never set it reads as having more data.
  EXPECT_TRUE(response.has_more_data());
  EXPECT_EQ(response.unfenced_results_count(), 0);
  EXPECT_EQ(response.data_source(), UNKNOWN_DATA_SOURCE);
  // This NONE is StoreType's member 0, the unscoped name; Corpora's NONE is written
  // ItemQueryRequest::NONE.
  EXPECT_EQ(response.results_source(), NONE);
  EXPECT_EQ(&response.query_suggestions(),
            &QuerySuggestions::default_instance());
  EXPECT_EQ(&response.session_id(), &SessionId::default_instance());
  EXPECT_EQ(DeltaItem().type(), INSERT);
  EXPECT_EQ(&DeltaItem().item(), &Item::default_instance());
  EXPECT_TRUE(PeoplePredictResponse().has_more_data());
  EXPECT_EQ(PeoplePredictResponse().status(), SUCCESS);

  QueryOptions options;
  EXPECT_EQ(options.page_size(), 1000);
  EXPECT_TRUE(options.dedupe_partial_results());
  EXPECT_TRUE(options.generate_urls());
  EXPECT_FALSE(options.skip_localstore());
  EXPECT_TRUE(options.generate_derived_fields());
  EXPECT_FALSE(options.skip_cloudstore());
  EXPECT_FALSE(options.do_not_cache());
  EXPECT_FALSE(options.aggregate_responses());
  EXPECT_FALSE(options.background());
  EXPECT_EQ(options.locale(), "en");

  ItemQueryWithOptions with_options;
  // Both sub-messages are unset, so these reads go through the held types' default instances and
  // still see their declared defaults.
  EXPECT_EQ(with_options.request().limit(), 50);
  EXPECT_EQ(with_options.options().locale(), "en");

  GenerateIdsRequest generate;
  EXPECT_EQ(generate.limit(), 0);
  // limit reads 0 here, not 50, and type reads FILES rather than UNKNOWN, its member 0.
  EXPECT_EQ(generate.type(), GenerateIdsRequest::FILES);
  EXPECT_EQ(GenerateIdsResponse().status(), SUCCESS);

  // limit: 20 in these three, where ItemQueryRequest says 50.
  EXPECT_EQ(TeamZeltoQueryRequest().limit(), 20);
  EXPECT_EQ(MachineRootQueryRequest().limit(), 20);
  EXPECT_EQ(ArbitrarySyncFolderQueryRequest().limit(), 20);
  // The same 20 shows through the unset request of the wrapper.
  EXPECT_EQ(TeamZeltoQueryWithOptions().request().limit(), 20);

  ThumbnailRequest thumbnail;
  // Width and height both default to 128, with crop on.
  EXPECT_EQ(thumbnail.width(), 128);
  EXPECT_EQ(thumbnail.height(), 128);
  EXPECT_TRUE(thumbnail.crop());

  FindByIdsRequest find;
  EXPECT_FALSE(find.efficient());
  EXPECT_FALSE(find.cached_only());
  EXPECT_FALSE(find.force_batch());
  EXPECT_FALSE(find.skip_tombstones());
  EXPECT_FALSE(find.skip_localstore());
}

// Bytes a peer sees. Each case also reads back to the same bytes.
TEST(QuerySchema, GoldenBytes) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    const char* hex;
  };
  // Each hex group is one field: the tag, then the value. Tags above field 15 take two bytes;
  // field 45's tag is 45 × 8 = 360, written e8 02, and field 32's is 256, written 80 02.
  const Case kCases[] = {
      {"title spec",
       [] {
         auto m = std::make_unique<TitleSpec>();
         // EQUALS is 2, giving 0802; the value is three bytes; invert true is 1801.
         m->set_operator_(TitleSpec::EQUALS);
         m->set_value("abc");
         m->set_invert(true);
         return m;
       },
       "0802 1203616263 1801"},
      {"full text with empty value",
       [] {
         auto m = std::make_unique<FullTextSpec>();
         // Setting an empty string still marks presence, so field 1 goes out with length 0.
         m->set_value("");
         return m;
       },
       "0a00"},
      {"mime type with EQUALS set",
       [] {
         auto m = std::make_unique<MimeTypeSpec>();
         m->set_value("");
         // EQUALS is member 0 and the declared default, but once set it is present and written as
         // 1800 in field 3.
         m->set_operator_(MimeTypeSpec::EQUALS);
         return m;
       },
       "0a00 1800"},
      {"date spec with negative millis",
       [] {
         auto m = std::make_unique<DateSpec>();
         m->set_operator_(DateSpec::GREATER_THAN);
         // An int64 -1 is written as a ten-byte varint.
         m->set_date_millis(-1);
         return m;
       },
       "0804 10ffffffffffffffffff01"},
      {"parent spec",
       [] {
         auto m = std::make_unique<ParentSpec>();
         m->set_value("x");
         m->set_invert(true);
         m->set_stable_id(5);
         return m;
       },
       "0a0178 1001 1805"},
      {"ancestor spec with negative stable id",
       [] {
         auto m = std::make_unique<AncestorSpec>();
         m->set_value("x");
         // -2 becomes fe, eight ff bytes, then 01.
         m->set_stable_id(-2);
         return m;
       },
       "0a0178 10feffffffffffffffff01"},
      {"local property spec",
       [] {
         auto m = std::make_unique<LocalPropertySpec>();
         // The property holds only key "k", so the outer field 1 wraps the three bytes 0a 01 6b.
         m->mutable_property()->set_key("k");
         return m;
       },
       "0a030a016b"},
      {"corpora NONE is present",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         // NONE is 0 and is written because it was set: tag e8 02, then 00.
         m->set_corpora(ItemQueryRequest::NONE);
         return m;
       },
       "e80200"},
      {"limit at its default is present",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         // 50 equals the default, yet the set value goes out as 80 02 32.
         m->set_limit(50);
         return m;
       },
       "800232"},
      {"negative limit",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         // An int32 -1 is sign-extended to 64 bits, so it also takes ten bytes.
         m->set_limit(-1);
         return m;
       },
       "8002ffffffffffffffffff01"},
      {"deprecated efficient",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         // Field 31's tag is 248, written f8 01, followed by the value 1.
         m->GetReflection()->SetBool(m.get(), FieldNamed(*m, "efficient"),
                                     true);
         return m;
       },
       "f80101"},
      {"creator goes out by number, between approval and categories",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         // Set order and declaration order differ, but output is by number: approval 57 (ca 03),
         // creator 58 (d2 03), categories 59 (da 03), the last an empty message of length 0.
         m->mutable_categories();
         m->mutable_creator()->set_value("u");
         m->add_approval()->set_value("a");
         return m;
       },
       "ca03030a0161 d203030a0175 da0300"},
      {"sort spec",
       [] {
         auto m = std::make_unique<SortSpec>();
         // RECENT is 11, written 0b; DESCENDING is 2.
         m->set_type(SortSpec::RECENT);
         m->set_direction(SortSpec::DESCENDING);
         return m;
       },
       "080b1002"},
      {"response with status only",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         m->set_status(SUCCESS);
         return m;
       },
       "0801"},
      {"response with has_more_data false",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         m->set_status(SUCCESS);
         // has_more_data is field 5; its false value is written only once set.
         m->set_has_more_data(false);
         return m;
       },
       "0801 2800"},
      {"response with stable id, token and promotion",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         m->set_status(SUCCESS);
         // The stable id is field 14, the token field 15, and the promotion field 16 (82 01),
         // whose two-byte body 0801 sets its type to 1.
         m->add_queried_team_zelto_stable_id(7);
         m->set_continuation_token("c");
         m->add_promotion_item()->set_type(
             PromotionItem::ITEMSUGGEST_PRIORITY_HAS_WORKSPACE);
         return m;
       },
       "0801 7007 7a0163 82010208 01"},
      {"deprecated prediction session id",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         // MutableMessage creates an empty sub-message and marks it present, so field 10 goes out
         // with length 0.
         m->GetReflection()->MutableMessage(
             m.get(), FieldNamed(*m, "prediction_session_id"));
         return m;
       },
       "5200"},
      {"delta delete",
       [] {
         auto m = std::make_unique<DeltaItem>();
         // DELETE is 2; deleted_item_id is field 6, tag 0x32.
         m->set_type(DELETE);
         m->set_deleted_item_id("x");
         return m;
       },
       "0802 320178"},
      {"delta move with negative position",
       [] {
         auto m = std::make_unique<DeltaItem>();
         // MOVE is 3; prev_position is field 3, with -1 again ten bytes.
         m->set_type(MOVE);
         m->set_prev_position(-1);
         return m;
       },
       "0803 18ffffffffffffffffff01"},
      {"people predict",
       [] {
         auto m = std::make_unique<PeoplePredictResponse>();
         m->set_status(SUCCESS);
         m->set_tag("t");
         return m;
       },
       "0801 2a0174"},
      {"internal response",
       [] {
         auto m = std::make_unique<ItemQueryResponseInternal>();
         // The held response is field 1, a two-byte body holding status 1.
         m->mutable_response()->set_status(SUCCESS);
         return m;
       },
       "0a020801"},
      {"locale en is present",
       [] {
         auto m = std::make_unique<QueryOptions>();
         // "en" equals the default but is written because it was set.
         m->set_locale("en");
         return m;
       },
       "5a02656e"},
      {"empty locale",
       [] {
         auto m = std::make_unique<QueryOptions>();
         m->set_locale("");
         return m;
       },
       "5a00"},
      {"dedupe off",
       [] {
         auto m = std::make_unique<QueryOptions>();
         // dedupe_partial_results declares true; false goes out as field 2.
         m->set_dedupe_partial_results(false);
         return m;
       },
       "1000"},
      {"negative page size",
       [] {
         auto m = std::make_unique<QueryOptions>();
         m->set_page_size(-1);
         return m;
       },
       "08ffffffffffffffffff01"},
      {"page",
       [] {
         auto m = std::make_unique<ItemQueryPage>();
         // Set order is token, response, complete; the bytes come out as query_complete (1),
         // response (2), token (3).
         m->set_continuation_token("t");
         m->mutable_response()->set_status(SUCCESS);
         m->set_query_complete(true);
         return m;
       },
       "0801 12020801 1a0174"},
      {"generate ids of files",
       [] {
         auto m = std::make_unique<GenerateIdsRequest>();
         // FILES is the declared default, yet setting it writes 1801.
         m->set_type(GenerateIdsRequest::FILES);
         return m;
       },
       "1801"},
      {"generate ids with negative limit",
       [] {
         auto m = std::make_unique<GenerateIdsRequest>();
         m->set_limit(-1);
         return m;
       },
       "08ffffffffffffffffff01"},
      {"team folder limit is field 3",
       [] {
         auto m = std::make_unique<TeamZeltoQueryRequest>();
         // 20 is 0x14; limit sits in field 3 of this type.
         m->set_limit(20);
         return m;
       },
       "1814"},
      {"machine root limit is field 3",
       [] {
         auto m = std::make_unique<MachineRootQueryRequest>();
         m->set_limit(20);
         return m;
       },
       "1814"},
      {"sync folder limit is field 4, before the stable id",
       [] {
         auto m = std::make_unique<ArbitrarySyncFolderQueryRequest>();
         // limit is field 4 and machine_root_stable_id field 5, so the limit goes out first even
         // though it was set second.
         m->set_machine_root_stable_id(3);
         m->set_limit(20);
         return m;
       },
       "2014 2803"},
      {"thumbnail without crop",
       [] {
         auto m = std::make_unique<ThumbnailRequest>();
         // crop declares true; false goes out as field 5.
         m->set_crop(false);
         return m;
       },
       "2800"},
      {"team folder query with an untouched request",
       [] {
         auto m = std::make_unique<TeamZeltoQueryWithOptions>();
         // mutable_request makes field 3 present even though nothing inside it is set.
         m->mutable_request();
         return m;
       },
       "1a00"},
      {"negative file count",
       [] {
         auto m = std::make_unique<CorpusStats>();
         m->set_recursive_file_count(-1);
         return m;
       },
       "08ffffffffffffffffff01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // build() returns a temporary that lives until the end of this full expression.
    quarn::testing::ExpectEncodesAs(*c.build(), c.hex);
  }
}

// A number that is not a member of its enumeration is not stored: the field
// stays absent and the whole value goes back out after the known fields.
TEST(QuerySchema, NonMembersGoToUnknownFields) {
  // Each input carries a non-member, and the written-back bytes show it moved behind the known
  // fields; when it was already last, the order stays. For example corpora 5 (e80205) moves behind
  // limit 1 (800201), results_source 6803 is field 13 holding 3, one past StoreType's members, and
  // data_source 600a is field 12 holding 10.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&TitleSpec::default_instance(), "0803 120161", "operator",
       TitleSpec::CONTAINS, "120161 0803"},
      {&MimeTypeSpec::default_instance(), "0a00 1802", "operator",
       MimeTypeSpec::EQUALS, "0a00 1802"},
      {&DateSpec::default_instance(), "0800 1001", "operator",
       DateSpec::LESS_EQUALS, "1001 0800"},
      {&DateSpec::default_instance(), "0806 1001", "operator",
       DateSpec::LESS_EQUALS, "1001 0806"},
      {&ActionItemTypeSpec::default_instance(), "0803 1001", "value",
       ActionItem::MENTION, "1001 0803"},
      {&ItemQueryRequest::default_instance(), "e80205 800201", "corpora",
       ItemQueryRequest::SUBSCRIBED, "800201 e80205"},
      {&ItemQueryRequest::default_instance(), "d00200", "visibility", PUBLIC,
       "d00200"},
      {&ItemQueryRequest::default_instance(), "d00206", "visibility", PUBLIC,
       "d00206"},
      {&ItemQueryRequest::default_instance(), "c80200",
       "template_gallery_state", TemplateData::UNAVAILABLE, "c80200"},
      {&ItemQueryRequest::default_instance(), "c80204",
       "template_gallery_state", TemplateData::UNAVAILABLE, "c80204"},
      {&SortSpec::default_instance(), "0808 1001", "type", SortSpec::TITLE,
       "1001 0808"},
      {&SortSpec::default_instance(), "0801 1003", "direction",
       SortSpec::ASCENDING, "0801 1003"},
      {&ItemQueryResponse::default_instance(), "08de01 1a0165", "status",
       SUCCESS, "1a0165 08de01"},
      {&ItemQueryResponse::default_instance(), "0801 6803", "results_source",
       NONE, "0801 6803"},
      {&ItemQueryResponse::default_instance(), "0801 600a", "data_source",
       UNKNOWN_DATA_SOURCE, "0801 600a"},
      {&DeltaItem::default_instance(), "0805 2001", "type", INSERT,
       "2001 0805"},
      {&GenerateIdsRequest::default_instance(), "1803 0801", "type",
       GenerateIdsRequest::FILES, "0801 1803"},
      {&GenerateIdsResponse::default_instance(), "1000 0a0161", "status",
       SUCCESS, "0a0161 1000"},
      {&GenerateIdsResponse::default_instance(), "10de01", "status", SUCCESS,
       "10de01"},
      // Negative: a ten-byte varint, kept whole.
      {&ItemQueryRequest::default_instance(), "e802ffffffffffffffffff01",
       "corpora", ItemQueryRequest::SUBSCRIBED, "e802ffffffffffffffffff01"},
      // Above 2^32 with low 32 bits 5, not a member: kept whole.
      {&ItemQueryRequest::default_instance(), "e8028580808010", "corpora",
       ItemQueryRequest::SUBSCRIBED, "e8028580808010"},
  };
  for (const auto& c : kCases)
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);

  // Only the low 32 bits are tested: 2^32 + 1 reads as SUBSCRIBED.
  ItemQueryRequest request;
  // The varint 81 80 80 80 10 is 2^32 + 1.
  ASSERT_TRUE(request.ParseFromString(FromHex("e8028180808010")));
  EXPECT_TRUE(request.has_corpora());
  EXPECT_EQ(request.corpora(), ItemQueryRequest::SUBSCRIBED);
  // Accepted as a member, the value leaves nothing in the unknown fields.
  EXPECT_EQ(request.unknown_fields().field_count(), 0);

  // A required enumeration that received only a non-member stays absent.
  TitleSpec title;
  // The partial parse keeps the value while operator 3 goes to the unknown fields, so the required
  // operator is missing.
  ASSERT_TRUE(title.ParsePartialFromString(FromHex("0803 120161")));
  EXPECT_EQ(title.value(), "a");
  EXPECT_FALSE(title.IsInitialized());
  DateSpec date;
  ASSERT_TRUE(date.ParsePartialFromString(FromHex("0800 1001")));
  EXPECT_TRUE(date.has_date_millis());
  EXPECT_FALSE(date.IsInitialized());
  SortSpec sort;
  // Type 8 is not a member, so the required type stays absent and the strict parse fails although
  // direction 1 is present.
  EXPECT_FALSE(sort.ParseFromString(FromHex("0808 1001")));
  ItemQueryDeltaResponse delta;
  // The single delta element carries type 5, which DeltaItem does not accept, so the element lacks
  // its required type and the outer response fails the check.
  ASSERT_TRUE(delta.ParsePartialFromString(FromHex("0801 12020805")));
  ASSERT_EQ(delta.delta_item_size(), 1);
  EXPECT_FALSE(delta.delta_item(0).has_type());
  EXPECT_FALSE(delta.IsInitialized());
}

// Repeated numbers go out one tag per element and come in either way; a
// non-member inside a packed run goes to the unknown fields alone.
TEST(QuerySchema, RepeatedNumbersReadPackedOrNot) {
  ItemQueryRequest request;
  // field: 2, 15, 60 in one packed run; 15 and 60 are not item fields.
  ASSERT_TRUE(request.ParseFromString(FromHex("0a03020f3c")));
  ASSERT_EQ(request.field_size(), 1);
  EXPECT_EQ(request.field(0), 2);
  // Each rejected number becomes its own unknown varint under field 1.
  EXPECT_EQ(request.unknown_fields().field_count(), 2);
  // Written back unpacked: the known 2 first (0802), then the unknown 15 (080f) and 60 (083c).
  EXPECT_EQ(ToHex(request.SerializeAsString()), "0802080f083c");

  // team_zelto_stable_id: unpacked 1, then packed 2 and 3.
  ItemQueryRequest ids;
  // a80301 is field 53 as a varint holding 1; aa03 is the same field with wire type 2 and a
  // two-byte packed body holding 2 and 3.
  ASSERT_TRUE(ids.ParseFromString(FromHex("a80301 aa03020203")));
  ASSERT_EQ(ids.team_zelto_stable_id_size(), 3);
  EXPECT_EQ(ids.team_zelto_stable_id(2), 3);
  // All three go out unpacked, each under the tag a8 03.
  EXPECT_EQ(ToHex(ids.SerializeAsString()), "a80301a80302a80303");

  ItemQueryResponse packed;
  ItemQueryResponse unpacked;
  // Field 14 packed (tag 72) and unpacked (tag 70) parse to the same list and serialize
  // identically.
  ASSERT_TRUE(packed.ParseFromString(FromHex("0801 72020102")));
  ASSERT_TRUE(unpacked.ParseFromString(FromHex("0801 7001 7002")));
  EXPECT_EQ(packed.SerializeAsString(), unpacked.SerializeAsString());
  EXPECT_EQ(packed.queried_team_zelto_stable_id_size(), 2);

  // field: 1, then a packed run of 1002, 1001 (reserved) and 3.
  FindByIdsRequest find;
  // ea07 is 106 + 7 × 128 = 1002, and e907 is 1001.
  ASSERT_TRUE(find.ParseFromString(FromHex("0801 0a05ea07e90703")));
  ASSERT_EQ(find.field_size(), 3);
  EXPECT_EQ(find.field(1), 1002);
  EXPECT_EQ(find.field(2), 3);
  // The kept 1, 1002 and 3 are written first; 1001 follows from the unknown fields.
  EXPECT_EQ(ToHex(find.SerializeAsString()), "080108ea07080308e907");
  // stable_id: packed 5, then unpacked 6.
  ASSERT_TRUE(find.ParseFromString(FromHex("320105 3006")));
  EXPECT_EQ(find.stable_id_size(), 2);
  EXPECT_EQ(ToHex(find.SerializeAsString()), "30053006");

  // The same packed input is tried on four request types, each with field 1 as a repeated number.
  for (const Message* prototype :
       {static_cast<const Message*>(&TeamZeltoQueryRequest::default_instance()),
        static_cast<const Message*>(
            &TeamZeltoFindByIdsRequest::default_instance()),
        static_cast<const Message*>(
            &MachineRootQueryRequest::default_instance()),
        static_cast<const Message*>(
            &ArbitrarySyncFolderQueryRequest::default_instance())}) {
    SCOPED_TRACE(prototype->GetTypeName());
    std::unique_ptr<Message> message(prototype->New());
    // Field 1 as a packed run of 4, 23 and 5.
    ASSERT_TRUE(message->ParseFromString(FromHex("0a03 04 17 05")));
    // 23 (0x17) is not kept as an element, so it goes out after 4 and 5 from the unknown fields.
    EXPECT_EQ(ToHex(message->SerializeAsString()), "080408050817");
  }
}

// The initialization check follows required fields into every held
// sub-message and element.
TEST(QuerySchema, InitializationCheck) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    bool initialized;
  };
  // Most cases pair a required field left unset with the same message completed, and several put
  // the incomplete message inside a holder to show the check reaching it.
  const Case kCases[] = {
      {"title without operator",
       [] {
         auto m = std::make_unique<TitleSpec>();
         m->set_value("v");
         return m;
       },
       false},
      {"title with both",
       [] {
         auto m = std::make_unique<TitleSpec>();
         m->set_value("v");
         m->set_operator_(TitleSpec::CONTAINS);
         return m;
       },
       true},
      {"date without millis",
       [] {
         auto m = std::make_unique<DateSpec>();
         m->set_operator_(DateSpec::EQUALS);
         return m;
       },
       false},
      {"action item type, empty",
       [] { return std::make_unique<ActionItemTypeSpec>(); }, true},
      {"local property spec without property",
       [] { return std::make_unique<LocalPropertySpec>(); }, true},
      {"local property spec, property without key",
       [] {
         // The property lacks its key, which its type requires, so the spec fails.
         auto m = std::make_unique<LocalPropertySpec>();
         m->mutable_property()->set_bool_value(true);
         return m;
       },
       false},
      {"sort with type only",
       [] {
         auto m = std::make_unique<SortSpec>();
         m->set_type(SortSpec::TITLE);
         return m;
       },
       false},
      {"sort with a property lacking its key",
       [] {
         auto m = std::make_unique<SortSpec>();
         m->set_type(SortSpec::TITLE);
         m->set_direction(SortSpec::ASCENDING);
         // Creating property_first without a key spoils the sort even though type and direction
         // are both set.
         m->mutable_property_first();
         return m;
       },
       false},
      {"request holding a sort with type only",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         m->mutable_sort()->set_type(SortSpec::TITLE);
         return m;
       },
       false},
      {"request holding a title without value",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         m->add_title()->set_operator_(TitleSpec::EQUALS);
         return m;
       },
       false},
      {"request holding a creator without value",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         // A creator is a UserSpec, which needs its value; invert alone is not enough.
         m->mutable_creator()->set_invert(true);
         return m;
       },
       false},
      {"request holding a local property without key",
       [] {
         auto m = std::make_unique<ItemQueryRequest>();
         m->add_local_property()->mutable_property();
         return m;
       },
       false},
      {"request holding empty spaces and action item types",
       [] {
         // None of these four holds an unset required field, so the request stays initialized.
         auto m = std::make_unique<ItemQueryRequest>();
         m->add_spaces();
         m->add_action_item_type();
         m->mutable_request_descriptor();
         m->mutable_categories();
         return m;
       },
       true},
      {"response without status",
       [] { return std::make_unique<ItemQueryResponse>(); }, false},
      {"response holding an item without id",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         m->set_status(SUCCESS);
         // An added item counts even when empty, and an item needs its id.
         m->add_item();
         return m;
       },
       false},
      {"response holding a promotion without type",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         m->set_status(SUCCESS);
         // An added promotion counts even when empty, and a promotion needs its type.
         m->add_promotion_item();
         return m;
       },
       false},
      {"response holding an item with id",
       [] {
         auto m = std::make_unique<ItemQueryResponse>();
         m->set_status(SUCCESS);
         m->add_item()->set_id("i");
         return m;
       },
       true},
      {"delta item without type", [] { return std::make_unique<DeltaItem>(); },
       false},
      {"delta item holding an item without id",
       [] {
         auto m = std::make_unique<DeltaItem>();
         m->set_type(UPDATE);
         m->mutable_item();
         return m;
       },
       false},
      {"people predict without status",
       [] { return std::make_unique<PeoplePredictResponse>(); }, false},
      {"people predict with status and people",
       [] {
         auto m = std::make_unique<PeoplePredictResponse>();
         m->set_status(SUCCESS);
         // An empty predicted person passes, so that element type has no required field left unset
         // here.
         m->add_predicted_people();
         return m;
       },
       true},
      {"internal without response",
       [] { return std::make_unique<ItemQueryResponseInternal>(); }, true},
      {"internal holding a response without status",
       [] {
         auto m = std::make_unique<ItemQueryResponseInternal>();
         m->mutable_response();
         return m;
       },
       false},
      {"query with options, request sort lacking direction",
       [] {
         auto m = std::make_unique<ItemQueryWithOptions>();
         m->mutable_request()->mutable_sort()->set_type(SortSpec::RECENT);
         return m;
       },
       false},
      {"query with options and token only",
       [] {
         auto m = std::make_unique<ItemQueryWithOptions>();
         m->mutable_options()->set_page_size(5);
         m->set_continuation_token("t");
         return m;
       },
       true},
      {"page holding a response without status",
       [] {
         auto m = std::make_unique<ItemQueryPage>();
         // Creating the response makes it present and therefore checked; a page with no response
         // passes.
         m->mutable_response();
         return m;
       },
       false},
      {"page without response",
       [] { return std::make_unique<ItemQueryPage>(); }, true},
      {"file-system query, property without key",
       [] {
         auto m = std::make_unique<ZeltoFSQuery>();
         // Creating the property without a key is enough to fail the check.
         m->mutable_local_property();
         return m;
       },
       false},
      {"file-system query, property with key",
       [] {
         auto m = std::make_unique<ZeltoFSQuery>();
         m->mutable_local_property()->set_key("k");
         return m;
       },
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> message = c.build();
    EXPECT_EQ(message->IsInitialized(), c.initialized);
    // Strict parsing refuses what fails the check; partial parsing keeps it.
    const std::string bytes = message->SerializePartialAsString();
    std::unique_ptr<Message> parsed(message->New());
    // The strict parse succeeds exactly when the check passes.
    EXPECT_EQ(parsed->ParseFromString(bytes), c.initialized);
    ASSERT_TRUE(parsed->ParsePartialFromString(bytes));
    // The partial round trip reproduces the bytes exactly, whether or not required fields are
    // missing.
    EXPECT_EQ(parsed->SerializePartialAsString(), bytes);
  }
}

// locale shares one "en" default; setting and clearing never changes it.
TEST(QuerySchema, LocaleDefaultIsShared) {
  QueryOptions options;
  options.set_locale("fr");
  EXPECT_EQ(options.locale(), "fr");
  // clear_locale drops presence, and the getter falls back to "en".
  options.clear_locale();
  EXPECT_FALSE(options.has_locale());
  EXPECT_EQ(options.locale(), "en");
  options.set_locale("de");
  options.Clear();
  // Clear resets the locale the same way clear_locale does.
  EXPECT_FALSE(options.has_locale());
  EXPECT_EQ(options.locale(), "en");
  EXPECT_EQ(QueryOptions().locale(), "en");

  QueryOptions mutated;
  // mutable_locale on an unset field starts from the default text and marks the field present.
  EXPECT_EQ(*mutated.mutable_locale(), "en");
  EXPECT_TRUE(mutated.has_locale());
  mutated.mutable_locale()->assign("xx");
  // Writing through the mutable pointer changes only this message's value; the default instance
  // still reads "en".
  EXPECT_EQ(QueryOptions::default_instance().locale(), "en");
}

TEST(QuerySchema, ClearRestoresDefaultsAndKeepsNothing) {
  ThumbnailRequest thumbnail;
  // 1840 is field 3, width 64; 2800 is crop false; 3001 is field 6, which the type does not
  // declare, so it is held among the unknown fields.
  ASSERT_TRUE(thumbnail.ParseFromString(FromHex("1840 2800 3001")));
  EXPECT_EQ(thumbnail.width(), 64);
  EXPECT_FALSE(thumbnail.crop());
  thumbnail.Clear();
  ExpectNothingPresent(thumbnail);
  EXPECT_EQ(thumbnail.width(), 128);
  EXPECT_TRUE(thumbnail.crop());
  // Clear drops the unknown fields as well as the known ones.
  EXPECT_EQ(thumbnail.unknown_fields().field_count(), 0);

  ItemQueryRequest request;
  request.set_limit(3);
  request.set_corpora(ItemQueryRequest::ALL);
  request.mutable_sort()->set_type(SortSpec::RECENT);
  // add_field takes the Field enumeration, so the number 2 is cast.
  request.add_field(static_cast<Field>(2));
  request.Clear();
  ExpectNothingPresent(request);
  EXPECT_EQ(request.limit(), 50);
  EXPECT_EQ(request.corpora(), ItemQueryRequest::SUBSCRIBED);
  // After Clear the sort getter returns the default instance, which reads its declared TITLE.
  EXPECT_EQ(request.sort().type(), SortSpec::TITLE);
  EXPECT_EQ(request.SerializeAsString(), "");
}

// Unknown numbers, the reserved ones included, survive a round trip.
TEST(QuerySchema, UnknownNumbersAreWrittenBack) {
  struct Case {
    const Message* prototype;
    const char* input;
    const char* written_back;
  };
  // a00101 is reserved number 20 (tag 160, a0 01) and b80107 reserved 23; 4805 and 4801 are
  // reserved 9 in ItemQueryResponse and QueryOptions; 3001 is ThumbnailRequest's undeclared 6.
  // Each goes back out after the known fields.
  const Case kCases[] = {
      {&ItemQueryRequest::default_instance(), "a00101 800205", "800205 a00101"},
      {&ItemQueryRequest::default_instance(), "b80107", "b80107"},
      {&ItemQueryResponse::default_instance(), "4805 0801", "0801 4805"},
      {&QueryOptions::default_instance(), "4801 0805", "0805 4801"},
      {&ThumbnailRequest::default_instance(), "3001 1801", "1801 3001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::unique_ptr<Message> message(c.prototype->New());
    // Partial calls keep the required-field check out of this round trip.
    ASSERT_TRUE(message->ParsePartialFromString(FromHex(c.input)));
    EXPECT_EQ(ToHex(message->SerializePartialAsString()),
              ToHex(FromHex(c.written_back)));
  }
}

// Merging appends repeated elements and merges singular sub-messages.
TEST(QuerySchema, MergeAppendsAndMergesIntoHeldMessages) {
  ItemQueryRequest target;
  target.add_title()->set_value("a");
  target.mutable_sort()->set_type(SortSpec::RECENT);
  ItemQueryRequest source;
  source.add_title()->set_value("b");
  source.mutable_sort()->set_direction(SortSpec::DESCENDING);
  source.set_limit(7);
  // Repeated titles are appended, limit takes the source's set value, and the held sort is merged
  // field by field, gaining direction while keeping type.
  target.MergeFrom(source);
  ASSERT_EQ(target.title_size(), 2);
  EXPECT_EQ(target.title(1).value(), "b");
  EXPECT_EQ(target.sort().type(), SortSpec::RECENT);
  EXPECT_EQ(target.sort().direction(), SortSpec::DESCENDING);
  // The merged sort has both required fields, which neither side's sort had alone.
  EXPECT_TRUE(target.sort().IsInitialized());
  EXPECT_EQ(target.limit(), 7);
}

}  // namespace
}  // namespace ds
}  // namespace zelto
