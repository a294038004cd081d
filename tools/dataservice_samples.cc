/*
 * Factories here each build one populated message of the dataservice and request-descriptor
 * schemas and return it as a generic Message. AddDataserviceSamples registers them by name in a
 * caller-owned map. The Fill helpers put the same content into several samples: FillReduced into
 * three, FillPermission into two, FillApproval twice. Beyond ordinary values, the samples hold
 * appended repeated elements with nothing set, submessages created empty through mutable_, fields
 * set explicitly to false or empty, and map entries including an empty key.
 */
#include "tools/dataservice_samples.h"

#include <memory>
#include <string>

#include "common/data/request_descriptor.pb.h"
#include "dataservice/proto/action_item.pb.h"
#include "dataservice/proto/approval.pb.h"
#include "dataservice/proto/dataservice_request_descriptor.pb.h"
#include "dataservice/proto/date.pb.h"
#include "dataservice/proto/formatting.pb.h"
#include "dataservice/proto/item_suggest.pb.h"
#include "dataservice/proto/permission.pb.h"
#include "dataservice/proto/promotion.pb.h"
#include "dataservice/proto/suggest.pb.h"

// The samples set deprecated fields on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quarn {
namespace schema_peer {
namespace {

using apps::zelto::common::data::RequestDescriptor;
using google::protobuf::Message;
namespace ds = zelto::ds;

// Sets both the enum form and the bool form of open_zelto, mutation_precondition and
// error_recovery in the same message.
std::unique_ptr<Message> FullRequestDescriptor() {
  auto m = std::make_unique<RequestDescriptor>();
  m->set_reason(RequestDescriptor::CREATE_SHORTCUT);
  // An integer is cast into the enum type instead of naming a constant, so the value is given by
  // number alone.
  m->set_originator_app(static_cast<RequestDescriptor::OriginatorApp>(1601));
  m->set_user_type(RequestDescriptor::PROD);
  m->set_sync_type(RequestDescriptor::MIXED_SYNC_TYPE);
  m->set_open_zelto_enum(RequestDescriptor::TRUE_VALUE);
  m->set_mutation_precondition_enum(RequestDescriptor::FALSE_VALUE);
  m->set_error_recovery_enum(RequestDescriptor::MIXED_VALUE);
  m->set_open_zelto(true);
  m->set_mutation_precondition(false);
  m->set_error_recovery(true);
  // The string ends in escaped bytes above 0x7f rather than plain ASCII.
  m->set_feature_rollout_label("rollout-\xc3\xa9");
  m->set_user_in_domainless_customer(RequestDescriptor::FALSE_VALUE);
  return m;
}

// ReducedRequestDescriptor, InsertPermission and CreateApproval all use this, so changing it
// changes all three samples.
void FillReduced(ds::DataserviceRequestDescriptor* m) {
  m->set_reason(RequestDescriptor::SYNC_PUSHED_CHANGES);
  m->set_open_zelto(false);
  m->set_sync_type(RequestDescriptor::ASYNCHRONOUS);
  m->set_error_recovery(true);
}

std::unique_ptr<Message> ReducedRequestDescriptor() {
  auto m = std::make_unique<ds::DataserviceRequestDescriptor>();
  FillReduced(m.get());
  return m;
}

std::unique_ptr<Message> FormattedText() {
  auto m = std::make_unique<ds::FormattedText>();
  auto* segment = m->add_text_segment();
  segment->set_text("Review ");
  segment->set_bold(true);
  // The pointer is reused: each add_text_segment appends a new element, so the segments keep this
  // order.
  segment = m->add_text_segment();
  segment->set_text("the plan");
  segment->mutable_link()->set_url("https://example.com/d/1");
  // Set explicitly to false rather than left unset.
  segment->set_italic(false);
  return m;
}

std::unique_ptr<Message> Date() {
  auto m = std::make_unique<ds::Date>();
  // A negative year is stored as given.
  m->set_year(-44);
  m->set_month(3);
  m->set_day(15);
  return m;
}

std::unique_ptr<Message> Promotion() {
  auto m = std::make_unique<ds::PromotionItem>();
  m->set_type(ds::PromotionItem::ITEMSUGGEST_PRIORITY_HAS_WORKSPACE);
  return m;
}

std::unique_ptr<Message> ActionItem() {
  auto m = std::make_unique<ds::ActionItem>();
  m->set_id("ai-17");
  m->set_type(ds::ActionItem::ASSIGNMENT);
  return m;
}

std::unique_ptr<Message> QuerySuggestions() {
  auto m = std::make_unique<ds::QuerySuggestions>();
  // mutable_spell_response creates the submessage on first use, before add_result appends to it.
  auto* result = m->mutable_spell_response()->add_result();
  auto* fragment = result->add_fragment();
  fragment->set_original("budgte");
  fragment->set_status(ds::SpellFragment::INCORRECT);
  fragment->set_correction("budget");
  // The second fragment has no correction, unlike the first.
  fragment = result->add_fragment();
  fragment->set_original("2024");
  fragment->set_status(ds::SpellFragment::CORRECT);
  m->mutable_nlp_response()->add_suggested_query("budget 2024");
  // The empty string is still appended, so suggested_query has two elements.
  m->mutable_nlp_response()->add_suggested_query("");
  return m;
}

// Shared by PermissionDelta and Action, in each case as a nested permission.
void FillPermission(ds::Permission* m) {
  m->set_type(ds::Permission::AUDIENCE);
  m->set_id("0123456789");
  m->set_name("Team \xc3\x85");
  m->set_unlisted(false);
  m->set_photo_url("https://example.com/p.png");
  m->set_role(ds::PUBLISHED_READER);
  m->set_is_me(true);
  m->set_email("team@example.com");
  m->set_domain("example.com");
  m->set_deleted(false);
  m->set_focus_user_id("f-1");
  m->set_audience_id("aud-2");
  m->set_customer_id("C03");
}

std::unique_ptr<Message> PermissionDelta() {
  auto m = std::make_unique<ds::ListPermissionsDeltaResponse>();
  m->set_status(ds::PARTIAL_RESULTS);
  auto* delta = m->add_delta_permission();
  delta->set_type(ds::MOVE);
  FillPermission(delta->mutable_permission());
  delta->set_prev_position(-1);
  delta->set_position(4);
  // The second delta has only its type; no permission or positions are set.
  m->add_delta_permission()->set_type(ds::UPDATE);
  m->set_error_message("partial");
  return m;
}

std::unique_ptr<Message> InsertPermission() {
  auto m = std::make_unique<ds::InsertPermissionRequest>();
  m->set_item_id("item-1");
  m->set_role(ds::COMMENTER);
  m->set_type(ds::Permission::BRAXEL_DOMAIN);
  m->set_value("example.com");
  m->set_email_message("hi");
  m->set_skip_notification_email(false);
  // Fills the nested descriptor with the same four fields as the standalone reduced sample.
  FillReduced(m->mutable_request_descriptor());
  m->set_is_listed(true);
  return m;
}

std::unique_ptr<Message> Action() {
  auto m = std::make_unique<ds::Action>();
  auto* calendar = m->mutable_calendar_event_action();
  calendar->add_sub_action()->mutable_view_calendar_event();
  calendar->add_sub_action()->mutable_open_document();
  // The third sub-action is appended with nothing set in it.
  calendar->add_sub_action();
  calendar->set_event_id("evt-\xc3\xa9");
  auto* justification = calendar->mutable_justification();
  justification->mutable_display_text()->add_text_segment()->set_text("Soon");
  justification->add_person()->set_id("old-1");
  FillPermission(justification->mutable_all_people()->add_permission());
  // A second permission is appended empty, after the filled one.
  justification->mutable_all_people()->add_permission();
  justification->set_event_time_millis(-5);
  // Calling mutable_ creates the submessage with no content, so it is present but empty.
  justification->mutable_justification_description();
  calendar->set_guest_count(12);
  return m;
}

std::unique_ptr<Message> SessionId() {
  auto m = std::make_unique<ds::SessionId>();
  // Repeated enum values keep insertion order, with UNSPECIFIED_CLIENT in the middle.
  m->add_tovin_client_ids(ds::SessionId::ZELTO_EMBEDDING_WORKSPACES_CLIENT);
  m->add_tovin_client_ids(ds::SessionId::UNSPECIFIED_CLIENT);
  m->add_tovin_client_ids(ds::SessionId::SARNITH_PEOPLE_SEARCH);
  auto* event = m->mutable_event_id();
  event->set_time_usec(1765700000123456);
  event->set_server_ip(0xc0a80001);
  event->set_process_id(0xfffffffe);
  return m;
}

std::unique_ptr<Message> UserFeedback() {
  auto m = std::make_unique<ds::CreateUserFeedbackRequest>();
  auto* feedback = m->add_user_feedback();
  feedback->set_feature(ds::UserFeedback::PRIORITY_ITEM);
  auto* item = feedback->mutable_feedback_item();
  item->set_type(ds::FeedbackItem::NOT_HELPFUL_RIGHT_NOW);
  item->set_item_id("root");
  auto* child = item->add_child_item();
  child->set_item_id("child");
  // The grandchild has only a type and no item_id.
  child->add_child_item()->set_type(ds::FeedbackItem::IMPLICIT_REJECT);
  // A second feedback entry is appended with nothing set.
  m->add_user_feedback();
  return m;
}

// Both calls differ only in `id`; every other field is identical.
void FillApproval(ds::Approval* m, const std::string& id) {
  m->set_id(id);
  m->set_initiator_id("u-1");
  auto* decision = m->add_reviewer_decision();
  decision->set_reviewer_id("u-2");
  decision->set_decision(ds::ReviewerDecision::DECLINED);
  decision->mutable_capabilities()->set_can_reassign(true);
  // The second reviewer decision sets only the decision, with no reviewer_id or capabilities.
  m->add_reviewer_decision()->set_decision(
      ds::ReviewerDecision::DECISION_UNSPECIFIED);
  auto* capabilities = m->mutable_capabilities();
  capabilities->set_can_cancel(true);
  capabilities->set_can_comment(false);
  capabilities->set_can_review(true);
  capabilities->set_can_add_reviewers(false);
  capabilities->set_can_modify_due_date(true);
  m->set_revision_id("rev-3");
  m->set_latest(true);
  m->set_status(ds::Approval::CANCELLED);
  m->set_create_time_millis(1765700000000);
  m->set_modify_time_millis(1765700000001);
  m->set_complete_time_millis(1765700000002);
  // A negative due time, unlike the positive times above it.
  m->set_due_time_millis(-1);
}

std::unique_ptr<Message> ApprovalFindByIds() {
  auto m = std::make_unique<ds::ApprovalFindByIdsResponse>();
  m->set_status(ds::SUCCESS);
  // operator[] inserts a default entry under the key and returns it for filling. Keys "b-2" and
  // "a-1" differ from the ids "b" and "a" put inside the values.
  FillApproval(&(*m->mutable_approval())["b-2"], "b");
  FillApproval(&(*m->mutable_approval())["a-1"], "a");
  (*m->mutable_approval())[""];
  m->set_error_message("none");
  return m;
}

std::unique_ptr<Message> ApprovalEvents() {
  auto m = std::make_unique<ds::ApprovalEventQueryResponse>();
  m->set_status(ds::TEMPORARILY_UNAVAILABLE);
  auto* event = m->add_approval_event();
  event->set_id("ev-1");
  event->set_creator_id("u-1");
  event->set_create_time_millis(1765700000000);
  // Several event submessages are filled on the same event, one after another.
  auto* decision = event->mutable_decision_event();
  decision->mutable_reviewer_decision()->set_decision(
      ds::ReviewerDecision::APPROVED);
  decision->set_comment("ok");
  event->mutable_comment_event()->set_comment("c");
  auto* create = event->mutable_create_event();
  create->set_comment("please");
  create->set_due_time_millis(5);
  create->add_reviewer_ids("u-2");
  create->add_reviewer_ids("u-3");
  auto* complete = event->mutable_complete_event();
  complete->set_status(ds::Approval::APPROVED);
  complete->set_comment("done");
  auto* due = event->mutable_due_time_change_event();
  due->set_due_time_millis(7);
  due->set_prior_due_time_millis(5);
  auto* change = event->mutable_reviewer_change_event();
  change->add_added_reviewer_ids("u-4");
  auto* reassigned = change->add_reassigned_reviewers();
  reassigned->set_removed_reviewer_id("u-2");
  reassigned->set_added_reviewer_id("u-5");
  change->set_comment("swap");
  // A second event is appended with nothing set.
  m->add_approval_event();
  // The error message is set explicitly to the empty string.
  m->set_error_message("");
  return m;
}

std::unique_ptr<Message> CreateApproval() {
  auto m = std::make_unique<ds::CreateApprovalRequest>();
  m->set_item_id("item-1");
  FillReduced(m->mutable_request_descriptor());
  // A literal above the 32-bit range, so item_stable_id needs a 64-bit field.
  m->set_item_stable_id(9007199254740993);
  m->add_reviewer_id("u-2");
  m->add_reviewer_email_address("a@example.com");
  m->add_reviewer_email_address("b@example.com");
  m->set_comment("please review");
  m->set_due_time_millis(1765800000000);
  return m;
}

}  // namespace

// std::map::insert skips names already present in `*samples`, so an entry registered earlier under
// the same name stays. Only the factory functions are stored; each message is built when its
// factory is called.
void AddDataserviceSamples(std::map<std::string, SampleFactory>* samples) {
  samples->insert({
      {"request_descriptor", FullRequestDescriptor},
      {"dataservice_request_descriptor", ReducedRequestDescriptor},
      {"formatted_text", FormattedText},
      {"date", Date},
      {"promotion_item", Promotion},
      {"action_item", ActionItem},
      {"query_suggestions", QuerySuggestions},
      {"permission_delta", PermissionDelta},
      {"insert_permission", InsertPermission},
      {"action", Action},
      {"session_id", SessionId},
      {"user_feedback", UserFeedback},
      {"approval_find_by_ids", ApprovalFindByIds},
      {"approval_events", ApprovalEvents},
      {"create_approval", CreateApproval},
  });
}

}  // namespace schema_peer
}  // namespace quarn
