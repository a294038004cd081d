"""The independent peer and the C++ side agree on the data service's shared schemas.

As in test_schema_peer.py: Debian's Python protobuf runtime, with classes that
protoc generates from the same schema files, decodes what the C++ side encodes and
the other way round. Each side builds the samples (tools/dataservice_samples.cc)
with its own generated classes.
"""
import importlib

import pytest


def _rd():
    return importlib.import_module("common.data.request_descriptor_pb2")


def _ds(name):
    return importlib.import_module(f"dataservice.proto.{name}_pb2")


def request_descriptor():
    rd = _rd().RequestDescriptor
    return rd(reason=rd.CREATE_SHORTCUT,
              originator_app=1601,
              user_type=rd.PROD,
              sync_type=rd.MIXED_SYNC_TYPE,
              open_zelto_enum=rd.TRUE_VALUE,
              mutation_precondition_enum=rd.FALSE_VALUE,
              error_recovery_enum=rd.MIXED_VALUE,
              open_zelto=True,
              mutation_precondition=False,
              error_recovery=True,
              feature_rollout_label="rollout-\u00e9",
              user_in_domainless_customer=rd.FALSE_VALUE)


def _reduced(m):
    rd = _rd().RequestDescriptor
    m.reason = rd.SYNC_PUSHED_CHANGES
    m.open_zelto = False
    m.sync_type = rd.ASYNCHRONOUS
    m.error_recovery = True
    return m


def dataservice_request_descriptor():
    pb = _ds("dataservice_request_descriptor")
    return _reduced(pb.DataserviceRequestDescriptor())


def formatted_text():
    m = _ds("formatting").FormattedText()
    m.text_segment.add(text="Review ", bold=True)
    segment = m.text_segment.add(text="the plan", italic=False)
    segment.link.url = "https://example.com/d/1"
    return m


def date():
    return _ds("date").Date(year=-44, month=3, day=15)


def promotion_item():
    pb = _ds("promotion")
    return pb.PromotionItem(type=pb.PromotionItem.ITEMSUGGEST_PRIORITY_HAS_WORKSPACE)


def action_item():
    pb = _ds("action_item")
    return pb.ActionItem(id="ai-17", type=pb.ActionItem.ASSIGNMENT)


def query_suggestions():
    pb = _ds("suggest")
    m = pb.QuerySuggestions()
    result = m.spell_response.result.add()
    result.fragment.add(original="budgte", status=pb.SpellFragment.INCORRECT,
                        correction="budget")
    result.fragment.add(original="2024", status=pb.SpellFragment.CORRECT)
    m.nlp_response.suggested_query.extend(["budget 2024", ""])
    return m


def _permission(m):
    pb = _ds("permission")
    m.type = pb.Permission.AUDIENCE
    m.id = "0123456789"
    m.name = "Team \u00c5"
    m.unlisted = False
    m.photo_url = "https://example.com/p.png"
    m.role = pb.PUBLISHED_READER
    m.is_me = True
    m.email = "team@example.com"
    m.domain = "example.com"
    m.deleted = False
    m.focus_user_id = "f-1"
    m.audience_id = "aud-2"
    m.customer_id = "C03"
    return m


def permission_delta():
    pb = _ds("permission")
    status = _ds("status")
    delta_type = _ds("delta_type")
    m = pb.ListPermissionsDeltaResponse(status=status.PARTIAL_RESULTS)
    delta = m.delta_permission.add(type=delta_type.MOVE, prev_position=-1,
                                   position=4)
    _permission(delta.permission)
    m.delta_permission.add(type=delta_type.UPDATE)
    m.error_message = "partial"
    return m


def insert_permission():
    pb = _ds("permission")
    m = pb.InsertPermissionRequest(item_id="item-1", role=pb.COMMENTER,
                                   type=pb.Permission.BRAXEL_DOMAIN,
                                   value="example.com", email_message="hi",
                                   skip_notification_email=False,
                                   is_listed=True)
    _reduced(m.request_descriptor)
    return m


def action():
    pb = _ds("item_suggest")
    m = pb.Action()
    calendar = m.calendar_event_action
    calendar.sub_action.add().view_calendar_event.SetInParent()
    calendar.sub_action.add().open_document.SetInParent()
    calendar.sub_action.add()
    calendar.event_id = "evt-\u00e9"
    justification = calendar.justification
    justification.display_text.text_segment.add(text="Soon")
    justification.person.add(id="old-1")
    _permission(justification.all_people.permission.add())
    justification.all_people.permission.add()
    justification.event_time_millis = -5
    justification.justification_description.SetInParent()
    calendar.guest_count = 12
    return m


def session_id():
    pb = _ds("item_suggest")
    m = pb.SessionId()
    m.tovin_client_ids.extend([pb.SessionId.ZELTO_EMBEDDING_WORKSPACES_CLIENT,
                               pb.SessionId.UNSPECIFIED_CLIENT,
                               pb.SessionId.SARNITH_PEOPLE_SEARCH])
    m.event_id.time_usec = 1765700000123456
    m.event_id.server_ip = 0xc0a80001
    m.event_id.process_id = 0xfffffffe
    return m


def user_feedback():
    pb = _ds("item_suggest")
    m = pb.CreateUserFeedbackRequest()
    feedback = m.user_feedback.add(feature=pb.UserFeedback.PRIORITY_ITEM)
    item = feedback.feedback_item
    item.type = pb.FeedbackItem.NOT_HELPFUL_RIGHT_NOW
    item.item_id = "root"
    child = item.child_item.add(item_id="child")
    child.child_item.add(type=pb.FeedbackItem.IMPLICIT_REJECT)
    m.user_feedback.add()
    return m


def _approval(m, approval_id):
    pb = _ds("approval")
    m.id = approval_id
    m.initiator_id = "u-1"
    decision = m.reviewer_decision.add(reviewer_id="u-2",
                                       decision=pb.ReviewerDecision.DECLINED)
    decision.capabilities.can_reassign = True
    m.reviewer_decision.add(decision=pb.ReviewerDecision.DECISION_UNSPECIFIED)
    m.capabilities.can_cancel = True
    m.capabilities.can_comment = False
    m.capabilities.can_review = True
    m.capabilities.can_add_reviewers = False
    m.capabilities.can_modify_due_date = True
    m.revision_id = "rev-3"
    m.latest = True
    m.status = pb.Approval.CANCELLED
    m.create_time_millis = 1765700000000
    m.modify_time_millis = 1765700000001
    m.complete_time_millis = 1765700000002
    m.due_time_millis = -1
    return m


def approval_find_by_ids():
    pb = _ds("approval")
    m = pb.ApprovalFindByIdsResponse(status=_ds("status").SUCCESS)
    _approval(m.approval["b-2"], "b")
    _approval(m.approval["a-1"], "a")
    m.approval[""].SetInParent()
    m.error_message = "none"
    return m


def approval_events():
    pb = _ds("approval")
    m = pb.ApprovalEventQueryResponse(
        status=_ds("status").TEMPORARILY_UNAVAILABLE)
    event = m.approval_event.add(id="ev-1", creator_id="u-1",
                                 create_time_millis=1765700000000)
    event.decision_event.reviewer_decision.decision = (
        pb.ReviewerDecision.APPROVED)
    event.decision_event.comment = "ok"
    event.comment_event.comment = "c"
    event.create_event.comment = "please"
    event.create_event.due_time_millis = 5
    event.create_event.reviewer_ids.extend(["u-2", "u-3"])
    event.complete_event.status = pb.Approval.APPROVED
    event.complete_event.comment = "done"
    event.due_time_change_event.due_time_millis = 7
    event.due_time_change_event.prior_due_time_millis = 5
    change = event.reviewer_change_event
    change.added_reviewer_ids.append("u-4")
    change.reassigned_reviewers.add(removed_reviewer_id="u-2",
                                    added_reviewer_id="u-5")
    change.comment = "swap"
    m.approval_event.add()
    m.error_message = ""
    return m


def create_approval():
    pb = _ds("approval")
    m = pb.CreateApprovalRequest(item_id="item-1",
                                 item_stable_id=9007199254740993,
                                 comment="please review",
                                 due_time_millis=1765800000000)
    _reduced(m.request_descriptor)
    m.reviewer_id.append("u-2")
    m.reviewer_email_address.extend(["a@example.com", "b@example.com"])
    return m


SAMPLES = {f.__name__: f for f in [
    request_descriptor, dataservice_request_descriptor, formatted_text, date,
    promotion_item, action_item, query_suggestions, permission_delta,
    insert_permission, action, session_id, user_feedback, approval_find_by_ids,
    approval_events, create_approval,
]}


@pytest.mark.parametrize("case", sorted(SAMPLES))
def test_python_decodes_cpp_bytes(case, schema_peer):
    schema_peer.assert_decodes(case, SAMPLES[case]())


@pytest.mark.parametrize("case", sorted(SAMPLES))
def test_cpp_decodes_python_bytes(case, schema_peer):
    schema_peer.assert_accepts(case, SAMPLES[case]())


def test_peer_sees_the_declaration_order(generated_schemas):
    """Both runtimes report fields 8 to 10 and 7 in declaration order."""
    rd = _rd().RequestDescriptor.DESCRIPTOR
    assert [f.number for f in rd.fields] == [1, 2, 3, 4, 8, 9, 10, 5, 6, 7,
                                              11, 12]
    create = _ds("approval").CreateApprovalRequest.DESCRIPTOR
    assert [f.number for f in create.fields] == [1, 2, 3, 4, 7, 5, 6]
    origin = _rd().RequestDescriptor.OriginatorApp
    assert origin.Name(1601) == "ORIGINATOR_APP_1601"
    assert len(origin.keys()) == 104


def test_peer_keeps_undeclared_enum_numbers(generated_schemas):
    """The peer, too, keeps a status number that the enumeration lacks."""
    pb = _ds("approval")
    # status 222 ahead of error_message "x".
    data = bytes.fromhex("08de01" "1a0178")
    m = pb.MutateApprovalResponse.FromString(data)
    assert not m.HasField("status")
    assert m.SerializeToString().hex() == "1a0178" "08de01"
