/*
 * Checks approval.proto, a proto2 schema, through its generated classes, its descriptors and exact
 * wire bytes. The descriptor tests compare the file header, type list, enum values, field tables
 * and deprecation flags with inline expectations, and tell the approval's own Status apart from
 * the data service's result Status. The encoding tests build records and requests, compare their
 * hex with hand-written strings and parse those strings back. They cover field-number order,
 * proto2 presence, merging, map entries and enum numbers the schema does not declare.
 * SerializeDeterministic is the one shared helper, used where map key order must be fixed.
 */
#include <initializer_list>
#include <string>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/approval.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

// The deprecated requests and field are exercised on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace zelto {
namespace ds {
namespace {

using google::protobuf::Message;
using quarn::testing::FromHex;
using quarn::testing::ToHex;

// Map entries come out in key order only when asked for.
std::string SerializeDeterministic(const Message& message) {
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  message.SerializeToCodedStream(&coded);
  // Trim flushes the coded stream's buffer into bytes; the coded stream is still alive at the
  // return, so without it bytes could be returned missing its tail.
  coded.Trim();
  return bytes;
}

TEST(Approval, FileMatchesItsDeclaration) {
  const auto* file =
      quarn::testing::FindSchemaFile("dataservice/proto/approval.proto");
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(
      file, "zelto.ds", "proto2",
      {"dataservice/proto/dataservice_request_descriptor.proto",
       "dataservice/proto/status.proto", "apps/lumo/lumo.proto"});
  quarn::testing::ExpectTopLevelTypes(file,
                                      {"Approval",
                                       "ReviewerDecision",
                                       "ReviewerDecisionCapabilities",
                                       "ApprovalCapabilities",
                                       "ApprovalEvent",
                                       "ReassignedReviewers",
                                       "ApprovalQueryRequest",
                                       "ApprovalQueryResponse",
                                       "ApprovalFindByIdsRequest",
                                       "ApprovalFindByIdsResponse",
                                       "ApprovalEventQueryRequest",
                                       "ApprovalEventQueryResponse",
                                       "CreateApprovalRequest",
                                       "CancelApprovalRequest",
                                       "CommentApprovalRequest",
                                       "ApproveApprovalRequest",
                                       "DeclineApprovalRequest",
                                       "RecordApprovalDecisionRequest",
                                       "SetApprovalDueTimeRequest",
                                       "ReviewerReassignment",
                                       "ChangeApprovalReviewersRequest",
                                       "MutateApprovalResponse"},
                                      {});
  // The lumo extension on the file options carries the same name as the package.
  EXPECT_EQ(file->options().GetExtension(lumo::js_namespace), "zelto.ds");
  quarn::testing::ExpectEnumValues(Approval_Status_descriptor(),
                                   {{"STATUS_UNSPECIFIED", 0},
                                    {"IN_PROGRESS", 1},
                                    {"APPROVED", 2},
                                    {"CANCELLED", 3},
                                    {"DECLINED", 4}});
  quarn::testing::ExpectEnumValues(ReviewerDecision_Decision_descriptor(),
                                   {{"DECISION_UNSPECIFIED", 0},
                                    {"NO_DECISION", 1},
                                    {"APPROVED", 2},
                                    {"DECLINED", 3}});
  // The range runs past both ends, so -2, -1, 5 and 6 must be rejected for Status and 4 to 6 for
  // Decision, while every declared number passes.
  for (int n = -2; n <= 6; ++n) {
    EXPECT_EQ(Approval_Status_IsValid(n), n >= 0 && n <= 4) << n;
    EXPECT_EQ(ReviewerDecision_Decision_IsValid(n), n >= 0 && n <= 3) << n;
  }
  // Field 7 sits between 4 and 5; the encoding still writes 1 to 7.
  quarn::testing::ExpectFields(
      CreateApprovalRequest::descriptor(),
      {{1, "item_id", "optional", "string"},
       {2, "request_descriptor", "optional",
        "zelto.ds.DataserviceRequestDescriptor"},
       {3, "item_stable_id", "optional", "int64"},
       {4, "reviewer_id", "repeated", "string"},
       {7, "reviewer_email_address", "repeated", "string"},
       {5, "comment", "optional", "string"},
       {6, "due_time_millis", "optional", "int64"}});
  EXPECT_TRUE(CreateApprovalRequest::descriptor()
                  ->FindFieldByName("reviewer_id")
                  ->options()
                  .deprecated());
  // Of the four mutation requests only Approve and Decline carry the deprecated option; Cancel and
  // Comment must not.
  for (const auto* message : {ApproveApprovalRequest::descriptor(),
                              DeclineApprovalRequest::descriptor(),
                              CancelApprovalRequest::descriptor(),
                              CommentApprovalRequest::descriptor()}) {
    EXPECT_EQ(message->options().deprecated(),
              message->name() == "ApproveApprovalRequest" ||
                  message->name() == "DeclineApprovalRequest")
        << message->name();
  }
}

// Inside Approval, Status is the approval's own; the responses report the
// data service's result code.
TEST(Approval, StatusFieldsUseTheRightEnumeration) {
  struct Case {
    const google::protobuf::Descriptor* message;
    const char* type;
  };
  // Each message's "status" field is looked up by name: Approval and CompleteEvent must use the
  // nested Approval.Status, the four responses the package-level Status.
  const Case kCases[] = {
      {Approval::descriptor(), "zelto.ds.Approval.Status"},
      {ApprovalEvent_CompleteEvent::descriptor(), "zelto.ds.Approval.Status"},
      {ApprovalQueryResponse::descriptor(), "zelto.ds.Status"},
      {ApprovalFindByIdsResponse::descriptor(), "zelto.ds.Status"},
      {ApprovalEventQueryResponse::descriptor(), "zelto.ds.Status"},
      {MutateApprovalResponse::descriptor(), "zelto.ds.Status"},
  };
  for (const Case& c : kCases) {
    const auto* field = c.message->FindFieldByName("status");
    ASSERT_NE(field, nullptr) << c.message->name();
    EXPECT_EQ(quarn::testing::FieldTypeName(field), c.type)
        << c.message->name();
  }
  // In proto2 an unset enum reads as its first declared value, here the UNSPECIFIED zero of each
  // nested enum.
  EXPECT_EQ(Approval().status(), Approval::STATUS_UNSPECIFIED);
  EXPECT_EQ(ApprovalEvent_CompleteEvent().status(),
            Approval::STATUS_UNSPECIFIED);
  EXPECT_EQ(ReviewerDecision().decision(),
            ReviewerDecision::DECISION_UNSPECIFIED);
  EXPECT_EQ(RecordApprovalDecisionRequest().decision(),
            ReviewerDecision::DECISION_UNSPECIFIED);
  // zelto.ds.Status has no 0: unset and cleared, it reads SUCCESS.
  MutateApprovalResponse response;
  response.set_status(AUTH_ERROR);
  // Clear drops both the value and its presence, so the getter falls back to the default.
  response.Clear();
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.status(), SUCCESS);
  EXPECT_EQ(ApprovalQueryResponse().status(), SUCCESS);
  EXPECT_EQ(ApprovalFindByIdsResponse().status(), SUCCESS);
  EXPECT_EQ(ApprovalEventQueryResponse().status(), SUCCESS);
}

TEST(Approval, UndeclaredEnumNumbersAreKeptAsUnknown) {
  // In "3805 0a0161", tag 38 is Approval's status (field 7) holding 5, one past DECLINED; proto2
  // parsing moves such a number into unknown fields, so on output it follows the known id field.
  // Likewise "08de01" is 222 as a two-byte varint, "08ffffffffffffffffff01" is -1 in ten bytes,
  // and "0800" is 0, which zelto.ds.Status does not declare.
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&Approval::default_instance(), "3805 0a0161", "status", 0,
       "0a0161 3805"},
      {&ReviewerDecision::default_instance(), "1004", "decision", 0, "1004"},
      {&ApprovalEvent_CompleteEvent::default_instance(),
       "08ffffffffffffffffff01", "status", 0, "08ffffffffffffffffff01"},
      {&RecordApprovalDecisionRequest::default_instance(), "2804", "decision",
       0, "2804"},
      {&ApprovalQueryResponse::default_instance(), "0800", "status", 1, "0800"},
      {&ApprovalFindByIdsResponse::default_instance(), "08de01", "status", 1,
       "08de01"},
      {&ApprovalEventQueryResponse::default_instance(),
       "08ffffffffffffffffff01", "status", 1, "08ffffffffffffffffff01"},
      {&MutateApprovalResponse::default_instance(), "08de01 2200", "status", 1,
       "2200 08de01"},
  };
  for (const auto& c : kCases) {
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  }
}

TEST(Approval, RecordEncodesEveryField) {
  Approval approval;
  approval.set_id("a");
  approval.set_initiator_id("i");
  auto* decision = approval.add_reviewer_decision();
  decision->set_reviewer_id("r");
  decision->set_decision(ReviewerDecision::APPROVED);
  decision->mutable_capabilities()->set_can_reassign(true);
  approval.mutable_capabilities()->set_can_cancel(true);
  approval.mutable_capabilities()->set_can_modify_due_date(false);
  approval.set_revision_id("v");
  approval.set_latest(true);
  approval.set_status(Approval::DECLINED);
  approval.set_create_time_millis(1);
  approval.set_modify_time_millis(2);
  approval.set_complete_time_millis(3);
  approval.set_due_time_millis(-1);
  // Reading the groups: 0a id, 12 initiator_id, 1a the reviewer decision (reviewer "r", decision
  // 2, capabilities 0801), 22 the capabilities with 0801 for can_cancel and 2800 for the false
  // can_modify_due_date, 2a revision_id, 30 latest, 38 status 4, then fields 8 to 11 for the four
  // times; -1 takes ten bytes because a negative int64 is sign-extended.
  const std::string kHex =
      "0a0161 120169 1a09 0a0172 1002 1a02 0801 2204 0801 2800 2a0176 3001 "
      "3804 4001 4802 5003 58ffffffffffffffffff01";
  // ToHex(FromHex(kHex)) turns the grouped string into plain hex so both sides compare alike.
  EXPECT_EQ(ToHex(approval.SerializeAsString()), ToHex(FromHex(kHex)));
  Approval parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_EQ(parsed.status(), Approval::DECLINED);
  EXPECT_EQ(parsed.reviewer_decision(0).decision(), ReviewerDecision::APPROVED);
  // Proto2 keeps presence for a scalar set to false, which is why 2800 is written and read back as
  // present.
  EXPECT_TRUE(parsed.capabilities().has_can_modify_due_date());
  EXPECT_EQ(parsed.due_time_millis(), -1);
}

TEST(Approval, MergeAppendsDecisionsAndMergesCapabilities) {
  Approval target;
  target.add_reviewer_decision()->set_reviewer_id("t");
  target.mutable_capabilities()->set_can_cancel(true);
  Approval source;
  source.add_reviewer_decision()->set_reviewer_id("s1");
  source.add_reviewer_decision()->set_reviewer_id("s2");
  source.mutable_capabilities()->set_can_review(true);
  // MergeFrom appends the source's repeated elements after the target's own and merges singular
  // submessages field by field, so the target ends with t, s1, s2 and both capability flags set.
  target.MergeFrom(source);
  ASSERT_EQ(target.reviewer_decision_size(), 3);
  EXPECT_EQ(target.reviewer_decision(0).reviewer_id(), "t");
  EXPECT_EQ(target.reviewer_decision(2).reviewer_id(), "s2");
  EXPECT_TRUE(target.capabilities().can_cancel());
  EXPECT_TRUE(target.capabilities().can_review());
}

// The event messages are independent fields, not a oneof.
TEST(Approval, EventHoldsSeveralDetails) {
  ApprovalEvent event;
  event.set_id("e");
  event.mutable_reviewer_change_event()->add_added_reviewer_ids("x");
  event.mutable_reviewer_change_event()
      ->add_reassigned_reviewers()
      ->set_removed_reviewer_id("o");
  event.mutable_comment_event()->set_comment("c");
  event.mutable_due_time_change_event()->set_prior_due_time_millis(9);
  event.set_create_time_millis(4);
  // 0a is id "e", 18 create_time_millis 4, 2a the comment_event holding "c", 42 the
  // due_time_change_event holding 9 in its field 2, and 4a the reviewer_change_event holding added
  // "x" and one reassignment with removed "o"; all three details coexist and come out by field
  // number, not in the order they were set.
  const std::string kHex =
      "0a0165 1804 2a03 0a0163 4202 1009 4a08 0a0178 1203 0a016f";
  EXPECT_EQ(ToHex(event.SerializeAsString()), ToHex(FromHex(kHex)));
  ApprovalEvent parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  EXPECT_TRUE(parsed.has_comment_event());
  EXPECT_TRUE(parsed.has_due_time_change_event());
  EXPECT_TRUE(parsed.has_reviewer_change_event());
  // create_event had no bytes in the input, so it stays absent.
  EXPECT_FALSE(parsed.has_create_event());
  EXPECT_EQ(parsed.reviewer_change_event()
                .reassigned_reviewers(0)
                .removed_reviewer_id(),
            "o");
}

// Declared 1, 2, 3, 4, 7, 5, 6, written 1 to 7, each list element on its own.
TEST(Approval, CreateRequestEncodesInNumberOrder) {
  CreateApprovalRequest request;
  request.set_item_id("i");
  request.mutable_request_descriptor()->set_error_recovery(true);
  request.set_item_stable_id(5);
  request.add_reviewer_id("r");
  request.add_reviewer_email_address("a@x");
  request.add_reviewer_email_address("b@x");
  request.set_comment("c");
  request.set_due_time_millis(6);
  // 1202 2001 is request_descriptor holding field 4 set to 1, and after due_time (3006) each
  // address "a@x" and "b@x" gets its own 3a tag with length 3.
  const std::string kHex =
      "0a0169 1202 2001 1805 220172 2a0163 3006 3a036140 78 3a03624078";
  EXPECT_EQ(ToHex(request.SerializeAsString()), ToHex(FromHex(kHex)));
  CreateApprovalRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  ASSERT_EQ(parsed.reviewer_email_address_size(), 2);
  EXPECT_EQ(parsed.reviewer_email_address(1), "b@x");
  EXPECT_EQ(parsed.reviewer_id(0), "r");
}

// The deprecated requests read and write like their neighbours; strings take
// any bytes.
TEST(Approval, MutationRequestsShareTheirLayout) {
  // Debug builds log invalid UTF-8 in string fields without refusing it.
  quarn::testing::ProtobufLogCapture log;
  // Field 1 holds the bytes ff 01, which are not valid UTF-8, field 2 "a", field 3 an empty
  // length-delimited value, field 4 the varint 7 and field 5 "c".
  const std::string kHex = "0a02ff01 1201 61 1a00 2007 2a0163";
  CancelApprovalRequest cancel;
  ApproveApprovalRequest approve;
  DeclineApprovalRequest decline;
  CommentApprovalRequest comment;
  // Parsing with no unknown fields and writing the same bytes back shows that all four messages
  // declare fields 1 to 5 with these numbers and wire types.
  for (Message* message :
       std::initializer_list<Message*>{&cancel, &approve, &decline, &comment}) {
    SCOPED_TRACE(message->GetDescriptor()->name());
    ASSERT_TRUE(message->ParseFromString(FromHex(kHex)));
    EXPECT_EQ(
        message->GetReflection()->GetUnknownFields(*message).field_count(), 0);
    EXPECT_EQ(ToHex(message->SerializeAsString()), ToHex(FromHex(kHex)));
  }
  EXPECT_EQ(approve.item_id(), "\xff\x01");
  EXPECT_EQ(approve.item_stable_id(), 7);

  ChangeApprovalReviewersRequest change;
  change.add_reviewer_email_addresses_to_add("n");
  auto* swap = change.add_reviewer_reassignment();
  swap->set_reviewer_email_address_to_remove("o");
  swap->set_reviewer_email_address_to_add("p");
  change.set_comment("c");
  // 2a (field 5) adds "n", 32 (field 6) is the reassignment with remove "o" at field 1 and add "p"
  // at field 2, and 3a (field 7) is the comment.
  EXPECT_EQ(ToHex(change.SerializeAsString()),
            ToHex(FromHex("2a016e 3206 0a016f 120170 3a0163")));
}

TEST(Approval, FindByIdsMapEntries) {
  // Two entries with key "k": the later value replaces the earlier as a whole.
  ApprovalFindByIdsResponse response;
  // Both entries are field 2 with key "k"; the first value is an Approval with id "a", the second
  // an Approval with latest (field 6) set to 1.
  ASSERT_TRUE(response.ParseFromString(
      FromHex("1208 0a016b 1203 0a0161 1207 0a016b 1202 3001")));
  ASSERT_EQ(response.approval_size(), 1);
  const Approval& kept = response.approval().at("k");
  // The first value's id is gone, so parsing did not merge the two values.
  EXPECT_FALSE(kept.has_id());
  EXPECT_TRUE(kept.latest());

  // An entry without a key maps ""; one without a value maps an empty record.
  ASSERT_TRUE(response.ParseFromString(FromHex("1202 1200 1203 0a0178")));
  // "1202 1200" holds only an empty value and "1203 0a0178" only key "x"; ParseFromString clears
  // the earlier map first, so exactly these two entries remain.
  ASSERT_EQ(response.approval_size(), 2);
  EXPECT_EQ(response.approval().count(""), 1u);
  EXPECT_EQ(response.approval().at("x").ByteSizeLong(), 0u);

  // Merging replaces the values of keys the target holds.
  ApprovalFindByIdsResponse target;
  (*target.mutable_approval())["a"].set_id("old");
  (*target.mutable_approval())["b"].set_id("b");
  ApprovalFindByIdsResponse source;
  (*source.mutable_approval())["a"].set_latest(true);
  // For map fields MergeFrom overwrites the value of a shared key instead of merging into it, so
  // "a" loses its id while "b" is untouched.
  target.MergeFrom(source);
  EXPECT_EQ(target.approval().at("b").id(), "b");
  EXPECT_FALSE(target.approval().at("a").has_id());
  EXPECT_TRUE(target.approval().at("a").latest());

  // Deterministic output sorts by key bytes.
  ApprovalFindByIdsResponse sorted;
  sorted.set_status(SUCCESS);
  (*sorted.mutable_approval())["\xc3\xa9"].set_id("2");
  (*sorted.mutable_approval())["b"].set_id("1");
  (*sorted.mutable_approval())["B"].set_id("0");
  sorted.set_error_message("e");
  // Keys sort by raw bytes, "B" (42) before "b" (62) before c3 a9; status SUCCESS leads as 0801,
  // the entries follow in key order as field 2, and error_message comes last as field 3.
  EXPECT_EQ(ToHex(SerializeDeterministic(sorted)),
            ToHex(FromHex("0801 1208 0a0142 1203 0a0130 "
                          "1208 0a0162 1203 0a0131 "
                          "1209 0a02c3a9 1203 0a0132 1a0165")));
}

}  // namespace
}  // namespace ds
}  // namespace zelto
