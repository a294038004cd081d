/*
 * Checks the compiled item-suggestion schema against its declaration and pins how its messages
 * behave on the wire. The first test walks the file descriptor found by path: header, top-level
 * types, a recursive message count, the Justification field layout, reserved ranges and options.
 * The later tests build or parse messages from hex through the shared FromHex/ToHex helpers and
 * compare the re-serialized bytes. They cover oneof last-wins rules, reserved field 1 kept as
 * unknown, undeclared enum numbers, repeated versus singular justifications, merging, negative
 * varints, packed and unpacked enum lists, fixed-width fields and the feedback tree. Each test
 * builds its own messages, so the tests share no state and need no order.
 */
#include <cstdint>
#include <memory>
#include <string>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/item_suggest.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

// Justification.person is deprecated and exercised on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace zelto {
namespace ds {
namespace {

using google::protobuf::Message;
using quarn::testing::FromHex;
using quarn::testing::ToHex;

// Registered name of the schema file; FindSchemaFile must find it under exactly this path or the
// first test stops at its ASSERT.
constexpr char kFile[] = "dataservice/proto/item_suggest.proto";

// Counts a message plus every message nested in it at any depth, recursing depth first. For
// example, a message with two nested types, one of which has one of its own, gives 1 + 1 + (1 + 1)
// = 4. Only nested messages are visited, not nested enums.
int CountMessages(const google::protobuf::Descriptor* message) {
  // Starts at one for the message itself, so a message with no nested types contributes exactly 1.
  int count = 1;
  for (int i = 0; i < message->nested_type_count(); ++i) {
    count += CountMessages(message->nested_type(i));
  }
  return count;
}

TEST(ItemSuggest, FileMatchesItsDeclaration) {
  // A null result means the path is not registered; ASSERT ends the test there so the descriptor
  // is never dereferenced.
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  // Package, syntax and imports are checked together; proto2 matters to the later tests, which
  // rely on has_ presence and on undeclared enum numbers going to the unknown fields.
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"dataservice/proto/formatting.proto",
       "dataservice/proto/permission.proto", "apps/lumo/lumo.proto"});
  // The second list, empty here, is the list of top-level enums (the item schema test passes its
  // enums in that place), so this file declares none at top level.
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"Action", "Justification", "DocumentNerritAction", "DocumentShareAction",
       "DocumentViewAction", "EmailViewAction", "CalendarEventAction",
       "DocumentWorkspaceAction", "DocumentTopicAction",
       "PopularDocumentAction", "CollaboratorActivityAction",
       "FormResponseAction", "PredictionSessionId", "SessionId",
       "EventIdMessage", "CreateUserFeedbackRequest",
       "CreateUserFeedbackResponse", "UserFeedback", "FeedbackItem"},
      {});
  // The file-level js_namespace extension must equal the proto package.
  EXPECT_EQ(file->options().GetExtension(lumo::js_namespace), "zelto.ds");
  // Sums CountMessages over every top-level message, so adding or removing a nested message
  // anywhere in the file changes the total of 45.
  int messages = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    messages += CountMessages(file->message_type(i));
  }
  EXPECT_EQ(messages, 45);

  // The oneof sits between person and event_time_millis.
  quarn::testing::ExpectFields(
      Justification::descriptor(),
      {{1, "display_text", "optional", "zelto.ds.FormattedText"},
       {2, "person", "repeated", "zelto.ds.Permission"},
       {3, "primary_person", "optional", "zelto.ds.Permission", "",
        "person_info"},
       {4, "all_people", "optional", "zelto.ds.PermissionList", "",
        "person_info"},
       {5, "event_time_millis", "optional", "int64"},
       {6, "justification_description", "optional", "zelto.ds.FormattedText"}});
  // person is kept but marked deprecated, which is why the deprecation warning is silenced at the
  // top of the file.
  EXPECT_TRUE(Justification::descriptor()
                  ->FindFieldByName("person")
                  ->options()
                  .deprecated());

  const auto* action = Action::descriptor();
  // Action must hold exactly 16 nested messages, and the loop below requires each of them to have
  // no fields at all.
  ASSERT_EQ(action->nested_type_count(), 16);
  for (int i = 0; i < action->nested_type_count(); ++i) {
    // The streamed name tells which nested type broke the rule.
    EXPECT_EQ(action->nested_type(i)->field_count(), 0)
        << action->nested_type(i)->name();
  }
  // Indices follow declaration order, so these two checks pin the first and the last of the 16
  // nested types.
  EXPECT_EQ(action->nested_type(0)->name(), "AcceptSuggestion");
  EXPECT_EQ(action->nested_type(15)->name(), "ViewResponses");

  // Message reserved ranges are half-open, so {1, 2} reserves field number 1 only.
  quarn::testing::ExpectReservedRanges(Action::descriptor(), {{1, 2}});
  quarn::testing::ExpectReservedRanges(DocumentShareAction::descriptor(),
                                       {{1, 2}});
  quarn::testing::ExpectReservedRanges(DocumentViewAction::descriptor(),
                                       {{1, 2}});
  quarn::testing::ExpectReservedRanges(EmailViewAction::descriptor(), {{1, 2}});
  // The empty list asserts that CalendarEventAction has no reserved range at all.
  quarn::testing::ExpectReservedRanges(CalendarEventAction::descriptor(), {});

  const auto* time_usec =
      EventIdMessage::descriptor()->FindFieldByName("time_usec");
  // ASSERT stops the test if time_usec is renamed, before the null descriptor would be
  // dereferenced.
  ASSERT_NE(time_usec, nullptr);
  // The field carries the jstype extension set to STRING.
  EXPECT_EQ(time_usec->options().GetExtension(lumo::jstype), lumo::STRING);
}

// 127 is declared before 126, and both before 118.
TEST(ItemSuggest, TovinClientIdsInDeclarationOrder) {
  // Names and numbers are listed in declaration order, which is not numeric order, so moving a
  // declaration fails here even when every number stays the same.
  quarn::testing::ExpectEnumValues(
      SessionId_TovinClientId_descriptor(),
      {{"UNSPECIFIED_CLIENT", 0},
       {"DEFAULT_CLIENT", 102},
       {"QUICK_ACCESS_CLIENT", 110},
       {"ZELTO_ZERO_STATE_SEARCH_CLIENT", 113},
       {"ZELTO_PRIORITY", 116},
       {"ZELTO_WORKSPACES_CLIENT", 117},
       {"ZELTO_EMBEDDING_WORKSPACES_CLIENT", 127},
       {"ZELTO_ITEMS_FOR_WORKSPACE_CLIENT", 126},
       {"ZELTO_PEOPLE_CLIENT", 118},
       {"ZELTO_PEOPLE_WITH_ACTIONS_CLIENT", 119},
       {"CONTENT_FOR_EMAIL_CLIENT", 120},
       {"ZELTO_WORKING_SET_CLIENT", 122},
       {"SMART_TASKS_CLIENT", 123},
       {"ZELTO_PEOPLE_FOR_DOCUMENT_SHARING_CLIENT", 125},
       {"ZELTO_PRIORITY_NERRIT", 131},
       {"CONTENT_FOR_MEETING_CLIENT", 132},
       {"CONTENT_FOR_MEETING_GRID_VIEW_CLIENT", 133},
       {"LINKIFY_FOR_EMAIL", 140},
       {"SARNITH_PEOPLE_SEARCH", 141}});
  // Counts accepted numbers over -2..300, a span that covers every declared number (0 to 141) with
  // margin on both sides.
  int valid = 0;
  for (int n = -2; n <= 300; ++n) valid += SessionId_TovinClientId_IsValid(n);
  // 19 accepted numbers equal the 19 declared values, so no undeclared number inside the span is
  // accepted.
  EXPECT_EQ(valid, 19);
  // 121 and 124 lie between declared numbers but are gaps, which shows IsValid is not a plain
  // range test.
  EXPECT_FALSE(SessionId_TovinClientId_IsValid(121));
  EXPECT_FALSE(SessionId_TovinClientId_IsValid(124));
  // The most negative int32 checks the low end far outside the loop.
  EXPECT_FALSE(SessionId_TovinClientId_IsValid(INT32_MIN));
  for (int n = -2; n <= 4; ++n) {
    // Both feedback enums declare exactly 0, 1 and 2; probing -2..4 checks two numbers beyond each
    // edge.
    EXPECT_EQ(UserFeedback_Feature_IsValid(n), n >= 0 && n <= 2) << n;
    EXPECT_EQ(FeedbackItem_Type_IsValid(n), n >= 0 && n <= 2) << n;
  }
}

// A set member of a sub-action is an empty message: its tag and a zero length.
TEST(ItemSuggest, SubActionsEncodeTheirMemberAsAnEmptyRecord) {
  // One sub-action type, the oneof member that its hex must set, and the hex of that member alone.
  struct Case {
    const Message* prototype;
    const char* member;
    const char* hex;
  };
  // Each tag is field number times eight plus 2 for a length-delimited record: 0a is field 1, 12
  // field 2, 22 field 4, 32 field 6, each followed by 00, the zero length.
  const Case kCases[] = {
      {&DocumentNerritAction_DocumentNerritSubAction::default_instance(),
       "reply", "0a00"},
      {&DocumentNerritAction_DocumentNerritSubAction::default_instance(),
       "open_thread", "3200"},
      {&CalendarEventAction_CalendarEventSubAction::default_instance(),
       "open_document", "2200"},
      {&DocumentShareAction_DocumentShareSubAction::default_instance(),
       "response_to_request", "1200"},
      {&FormResponseAction_FormResponseSubAction::default_instance(),
       "view_responses", "1200"},
      {&EmailViewAction_EmailViewSubAction::default_instance(), "open", "0a00"},
      {&DocumentWorkspaceAction_DocumentWorkspaceSubAction::default_instance(),
       "add_to_workspace", "0a00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    // New() gives a fresh empty message of the prototype's dynamic type, owned by the unique_ptr,
    // so the shared default instance is never modified.
    std::unique_ptr<Message> message(c.prototype->New());
    const auto* descriptor = message->GetDescriptor();
    // Every sub-action type names its oneof action; a null result means the type has no such
    // oneof, and ASSERT stops this case.
    const auto* oneof = descriptor->FindOneofByName("action");
    ASSERT_NE(oneof, nullptr);
    // A fresh message has no oneof member set.
    EXPECT_EQ(
        message->GetReflection()->GetOneofFieldDescriptor(*message, oneof),
        nullptr);
    // With nothing set, nothing is written.
    EXPECT_EQ(message->SerializeAsString(), "");

    // Parsing the single empty record must set exactly the named member even though it carries no
    // fields.
    ASSERT_TRUE(message->ParseFromString(FromHex(c.hex)));
    const auto* set =
        message->GetReflection()->GetOneofFieldDescriptor(*message, oneof);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->name(), c.member);
    // Re-serializing yields the same bytes, so an empty member is written back as its tag and zero
    // length rather than dropped.
    EXPECT_EQ(ToHex(message->SerializeAsString()), c.hex);
  }
}

TEST(ItemSuggest, OneofKeepsTheLastMember) {
  DocumentNerritAction_DocumentNerritSubAction sub_action;
  // Setting resolve clears reply, since at most one oneof member is set at a time.
  sub_action.mutable_reply();
  sub_action.mutable_resolve();
  EXPECT_FALSE(sub_action.has_reply());
  EXPECT_EQ(sub_action.action_case(),
            DocumentNerritAction_DocumentNerritSubAction::kResolve);

  // Of several members on the wire the last one read wins.
  ASSERT_TRUE(sub_action.ParseFromString(FromHex("0a00 2200 1a00")));
  // The input carries fields 1, 4 and 3 in that order; field 3, reassign, is read last and is the
  // only one written back.
  EXPECT_EQ(sub_action.action_case(),
            DocumentNerritAction_DocumentNerritSubAction::kReassign);
  EXPECT_EQ(ToHex(sub_action.SerializeAsString()), "1a00");

  Action action;
  // Tags 1a (field 3) and 4a (field 9) are different members of action_detail, each holding one
  // empty sub-action 1200; field 9, read last, wins.
  ASSERT_TRUE(action.ParseFromString(FromHex("1a02 1200 4a02 1200")));
  EXPECT_EQ(action.action_detail_case(), Action::kPopularDocumentAction);
  // The same member twice is merged: both sub-actions are kept.
  ASSERT_TRUE(action.ParseFromString(FromHex("1a02 1200 1a02 1200")));
  // ParseFromString clears the message first, so this count reflects only the second input and
  // nothing from the parse before it.
  EXPECT_EQ(action.document_view_action().sub_action_size(), 2);

  Justification justification;
  // Setting all_people after primary_person clears primary_person inside the person_info oneof;
  // the getter then returns the default instance, whose id is empty.
  justification.mutable_primary_person()->set_id("p");
  justification.mutable_all_people()->add_permission()->set_id("q");
  EXPECT_FALSE(justification.has_primary_person());
  EXPECT_EQ(justification.primary_person().id(), "");
  // This element does not survive: ParseFromString below clears the message before reading, so
  // person holds only what is parsed.
  justification.add_person()->set_id("old");
  // The input sets primary_person (field 3, id "p"), one person (field 2, id "abc") and then
  // all_people (field 4); all_people is read last and wins the oneof.
  ASSERT_TRUE(justification.ParseFromString(
      FromHex("1a03 120170 1205 120361 6263 2202 0a00")));
  EXPECT_EQ(justification.person_info_case(), Justification::kAllPeople);
  ASSERT_EQ(justification.person_size(), 1);
  EXPECT_EQ(justification.person(0).id(), "abc");
}

// Field 1 is reserved where the Part says so: on the wire it is an unknown
// field, written back after the known ones.
TEST(ItemSuggest, ReservedFieldOneIsKeptAsUnknown) {
  // The four types whose reserved range covers field 1.
  const Message* const kPrototypes[] = {
      &Action::default_instance(),
      &DocumentShareAction::default_instance(),
      &DocumentViewAction::default_instance(),
      &EmailViewAction::default_instance(),
  };
  for (const Message* prototype : kPrototypes) {
    SCOPED_TRACE(prototype->GetDescriptor()->name());
    // A fresh instance per type keeps the shared default instances untouched.
    std::unique_ptr<Message> message(prototype->New());
    // Field 1 (bytes "x") ahead of an empty record of field 2.
    ASSERT_TRUE(message->ParseFromString(FromHex("0a0178 1200")));
    // The parser has no field 1 in these types, so the record lands in the unknown set as its only
    // entry.
    const auto& unknown = message->GetReflection()->GetUnknownFields(*message);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    // Known fields are written first and unknown fields after them, so the input order 0a0178 then
    // 1200 comes back swapped.
    EXPECT_EQ(ToHex(message->SerializeAsString()), "12000a0178");
  }
}

TEST(ItemSuggest, ShareeRoleReadsOwnerAndKeepsUndeclaredNumbers) {
  DocumentShareAction share;
  // The unset sharee_role reads OWNER.
  EXPECT_EQ(share.sharee_role(), OWNER);
  share.set_sharee_role(COMMENTER);
  // Clear resets presence as well as the value, so the getter falls back to OWNER again.
  share.Clear();
  EXPECT_FALSE(share.has_sharee_role());
  EXPECT_EQ(share.sharee_role(), OWNER);

  // Tag 18 is field 3 as a varint; the values 0, 8 and a ten-byte -1 are not declared role
  // numbers, so each goes to the unknown fields and the role stays unset.
  for (const char* hex : {"1800", "1808", "18ffffffffffffffffff01"}) {
    SCOPED_TRACE(hex);
    // A 1200 record of field 2 follows the role, so the input order differs from the output order.
    ASSERT_TRUE(share.ParseFromString(FromHex(std::string(hex) + "1200")));
    EXPECT_FALSE(share.has_sharee_role());
    EXPECT_EQ(share.sharee_role(), OWNER);
    // Output puts the known 1200 first and the unknown role record after it.
    EXPECT_EQ(ToHex(share.SerializeAsString()), std::string("1200") + hex);
  }
}

// Two actions repeat their justification; the others hold one and merge a
// second one into it.
TEST(ItemSuggest, RepeatedAndSingleJustifications) {
  // Two justifications with event times 1 and 2.
  DocumentViewAction view;
  // Tag 1a is field 3, a repeated justification here; inside each, tag 28 is event_time_millis
  // (field 5) with the values 1 and 2.
  ASSERT_TRUE(view.ParseFromString(FromHex("1a02 2801 1a02 2802")));
  ASSERT_EQ(view.justification_size(), 2);
  EXPECT_EQ(view.justification(1).event_time_millis(), 2);
  FormResponseAction form;
  // FormResponseAction holds its repeated justification at field 2 (tag 12).
  ASSERT_TRUE(form.ParseFromString(FromHex("1202 2801 1202 2802")));
  EXPECT_EQ(form.justification_size(), 2);

  DocumentTopicAction topic;
  // DocumentTopicAction holds one justification at field 2, so the second record merges into the
  // first: time 1 stays because the second sets no time, and display_text (0a) with one empty text
  // segment (0a00) is added.
  ASSERT_TRUE(topic.ParseFromString(FromHex("1202 2801 1204 0a02 0a00")));
  EXPECT_EQ(topic.justification().event_time_millis(), 1);
  EXPECT_EQ(topic.justification().display_text().text_segment_size(), 1);
}

TEST(ItemSuggest, MergeAppendsSubActionsAndReplacesScalars) {
  DocumentWorkspaceAction target;
  // The first element has add_to_workspace set.
  target.add_sub_action()->mutable_add_to_workspace();
  target.set_workspace_id("old");
  target.mutable_justification()->set_event_time_millis(5);
  DocumentWorkspaceAction source;
  // An element with nothing set still counts as an element and is appended by the merge.
  source.add_sub_action();
  source.set_workspace_id("new");
  source.mutable_justification()->mutable_display_text();
  // MergeFrom appends repeated elements, overwrites scalars that the source sets and merges set
  // submessages field by field, so the justification keeps time 5 and gains display_text.
  target.MergeFrom(source);
  ASSERT_EQ(target.sub_action_size(), 2);
  EXPECT_TRUE(target.sub_action(0).has_add_to_workspace());
  EXPECT_EQ(target.sub_action(1).action_case(),
            DocumentWorkspaceAction_DocumentWorkspaceSubAction::ACTION_NOT_SET);
  EXPECT_EQ(target.workspace_id(), "new");
  EXPECT_EQ(target.justification().event_time_millis(), 5);
  EXPECT_TRUE(target.justification().has_display_text());
}

// Negative 32- and 64-bit numbers take ten bytes; identifiers take any bytes.
TEST(ItemSuggest, CalendarEventActionEncoding) {
  // Debug builds log invalid UTF-8 in string fields without refusing it.
  quarn::testing::ProtobufLogCapture log;
  CalendarEventAction calendar;
  calendar.add_sub_action()->mutable_present();
  // An explicit length keeps the NUL byte, which a char-pointer constructor would stop at.
  calendar.set_event_id(std::string("\xff\x00", 2));
  // An int64 of -1 takes ten varint bytes; guest_count, the 32-bit field, is sign-extended and its
  // -2 also takes ten.
  calendar.mutable_justification()->set_event_time_millis(-1);
  calendar.set_guest_count(-2);
  // Expected: sub_action (0a) holding present (1a00), event_id (12) of two bytes, justification
  // (1a) of 11 bytes with event_time_millis (28), then guest_count (20).
  const std::string kHex =
      "0a02 1a00 1202 ff00 1a0b 28ffffffffffffffffff01 "
      "20feffffffffffffffff01";
  // Both sides pass through FromHex and ToHex, so the spaces in kHex play no part in the
  // comparison.
  EXPECT_EQ(ToHex(calendar.SerializeAsString()), ToHex(FromHex(kHex)));
  CalendarEventAction parsed;
  // Parsing the same bytes restores the binary id and both negative numbers.
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.event_id(), std::string("\xff\x00", 2));
  EXPECT_EQ(parsed.guest_count(), -2);
  EXPECT_EQ(parsed.justification().event_time_millis(), -1);
}

// Written one tag-0x08 varint per element; read packed or not, mixed, in input
// order, with undeclared numbers kept as unknown varints of field 1.
TEST(ItemSuggest, TovinClientIdsAreUnpackedAndReadEitherWay) {
  SessionId session;
  // 116 is 0x74, and each element gets its own 08 tag, so the list is written unpacked.
  session.add_tovin_client_ids(SessionId::ZELTO_PRIORITY);
  session.add_tovin_client_ids(SessionId::UNSPECIFIED_CLIENT);
  // event_id sits at field 2 (tag 12, five bytes); its process_id is fixed32 (tag 1d) written as
  // four little-endian bytes, 07 00 00 00.
  session.mutable_event_id()->set_process_id(7);
  EXPECT_EQ(ToHex(session.SerializeAsString()), "0874080012051d07000000");

  SessionId parsed;
  // 102, packed (110, 121, 113), 141.
  ASSERT_TRUE(parsed.ParseFromString(FromHex("0866 0a04 6e 79 71 00 088d01")));
  // 121 is not declared and leaves the list, so five values remain in input order: 102, 110, 113,
  // 0, 141.
  ASSERT_EQ(parsed.tovin_client_ids_size(), 5);
  EXPECT_EQ(parsed.tovin_client_ids(0), SessionId::DEFAULT_CLIENT);
  EXPECT_EQ(parsed.tovin_client_ids(1), SessionId::QUICK_ACCESS_CLIENT);
  EXPECT_EQ(parsed.tovin_client_ids(2),
            SessionId::ZELTO_ZERO_STATE_SEARCH_CLIENT);
  EXPECT_EQ(parsed.tovin_client_ids(3), SessionId::UNSPECIFIED_CLIENT);
  EXPECT_EQ(parsed.tovin_client_ids(4), SessionId::SARNITH_PEOPLE_SEARCH);
  // 121 is kept as an unknown varint of field 1 even though it arrived inside a packed run.
  ASSERT_EQ(parsed.unknown_fields().field_count(), 1);
  EXPECT_EQ(parsed.unknown_fields().field(0).number(), 1);
  EXPECT_EQ(parsed.unknown_fields().field(0).varint(), 121u);
  // The known elements are written unpacked in list order, followed by the unknown 121 as 0879.
  EXPECT_EQ(ToHex(parsed.SerializeAsString()),
            "0866086e0871080008"
            "8d01"
            "0879");
}

TEST(ItemSuggest, EventIdUsesFixedWidthNumbers) {
  EventIdMessage id;
  // A time_usec of -1 is a varint and takes ten bytes after its 08 tag.
  id.set_time_usec(-1);
  // server_ip is fixed32 (tag 15, field 2) written little-endian, so 0x0a000001 becomes 01 00 00
  // 0a.
  id.set_server_ip(0x0a000001);
  // process_id is fixed32 (tag 1d, field 3): 0xfffffffe becomes fe ff ff ff.
  id.set_process_id(0xfffffffe);
  const std::string kHex = "08ffffffffffffffffff01 150100000a 1dfeffffff";
  EXPECT_EQ(ToHex(id.SerializeAsString()), ToHex(FromHex(kHex)));
  PredictionSessionId prediction;
  *prediction.mutable_event_id() = id;
  // Nested as field 1 of PredictionSessionId, the message is 0x15 = 21 bytes long: 11 for the
  // time, then 5 each for the two fixed32 fields.
  EXPECT_EQ(ToHex(prediction.SerializeAsString()),
            "0a15" + ToHex(FromHex(kHex)));
}

TEST(ItemSuggest, FeedbackItemsFormATree) {
  CreateUserFeedbackRequest request;
  // An empty request and an empty response both serialize to nothing.
  EXPECT_EQ(request.SerializeAsString(), "");
  EXPECT_EQ(CreateUserFeedbackResponse().SerializeAsString(), "");
  UserFeedback* feedback = request.add_user_feedback();
  // A new UserFeedback reads UNSPECIFIED, and its unset feedback_item reads the default instance,
  // whose type is UNSPECIFIED_FEEDBACK.
  EXPECT_EQ(feedback->feature(), UserFeedback::UNSPECIFIED);
  EXPECT_EQ(feedback->feedback_item().type(),
            FeedbackItem::UNSPECIFIED_FEEDBACK);
  feedback->set_feature(UserFeedback::SUGGESTED_WORKSPACE);
  FeedbackItem* item = feedback->mutable_feedback_item();
  item->set_type(FeedbackItem::IMPLICIT_REJECT);
  item->set_item_id("w");
  item->add_child_item()->set_item_id("a");
  // child_item is a repeated FeedbackItem, so items nest to any depth.
  item->mutable_child_item(0)->add_child_item()->set_type(
      FeedbackItem::NOT_HELPFUL_RIGHT_NOW);
  // user_feedback (0a) of 18 bytes holds feature 2 (0802) and feedback_item (12) of 14 bytes: type
  // 1, item_id "w", and child_item (1a) with item_id "a" plus its own child of type 2.
  const std::string kHex = "0a12 0802 120e 0801 120177 1a07 120161 1a02 0802";
  EXPECT_EQ(ToHex(request.SerializeAsString()), ToHex(FromHex(kHex)));

  // Undeclared numbers of the two enums stay unknown.
  UserFeedback parsed;
  // 0803 sets feature 3 and 1202 0803 sets type 3 inside feedback_item; 3 is outside 0..2 for both
  // enums, so each goes to the unknown fields of its own message.
  ASSERT_TRUE(parsed.ParseFromString(FromHex("0803 1202 0803")));
  EXPECT_FALSE(parsed.has_feature());
  EXPECT_FALSE(parsed.feedback_item().has_type());
  // One unknown field at the top level and one inside feedback_item, both numbered 1.
  EXPECT_EQ(parsed.unknown_fields().field_count(), 1);
  EXPECT_EQ(parsed.feedback_item().unknown_fields().field(0).number(), 1);
  // The known field 2 comes first with its inner unknown kept inside it, then the top-level
  // unknown.
  EXPECT_EQ(ToHex(parsed.SerializeAsString()), "120208030803");
}

}  // namespace
}  // namespace ds
}  // namespace zelto
