"""The independent peer and the C++ side agree on the item and category schemas.

As in test_schema_peer.py: Debian's Python protobuf runtime, with classes that
protoc generates from the same schema files, decodes what the C++ side encodes and
the other way round. Each side builds the samples (tools/item_samples.cc) with its
own generated classes.
"""
import importlib

import pytest


def _ds(name):
    return importlib.import_module(f"dataservice.proto.{name}_pb2")


def _varint(n):
    out = bytearray()
    while True:
        low, n = n & 0x7F, n >> 7
        if n:
            out.append(low | 0x80)
        else:
            out.append(low)
            return bytes(out)


# Fields that a newer peer knows and this one does not: a varint, a
# length-delimited field that is not UTF-8, and a fixed64.
_UNKNOWN = (_varint(5000 << 3) + _varint(42)
            + _varint(5001 << 3 | 2) + b"\x03\x00\xffz"
            + _varint(5002 << 3 | 1) + (0x0102030405060708).to_bytes(8, "little"))


def _person(person, person_id):
    pb = _ds("permission")
    person.type = pb.Permission.USER
    person.id = person_id
    person.name = "Person \u00e9 " + person_id
    person.email = person_id + "@example.com"
    person.role = pb.WRITER
    return person


def item():
    pb = _ds("item")
    approval = _ds("approval")
    m = pb.Item()
    m.id = "0B1a2b3c"
    m.parent.extend(["root", "folder-\u00e9"])
    m.title = "Plan \u2013 2025.txt"
    m.mime_type = "text/plain"
    m.starred = False
    m.trashed = True
    m.create_date_millis = 1765700000000
    m.file_size = -1
    _person(m.owner.add(), "o1")
    _person(m.owner.add(), "o2")
    _person(m.last_modifying_user, "m1")
    m.user_role = _ds("permission").COMMENTER
    m.image.width = 640
    m.image.rotation = -90
    m.visibility.add().type = _ds("permission").Permission.ANYONE
    m.available_offline = True
    m.local_only = False
    m.partial = pb.PARTIAL_ITEM_SUGGEST
    prop = m.property.add()
    prop.key = "k"
    prop.binary_value = b"\x00\x01\xfe"
    prop.int64_value = -5
    m.export_links.add().mime_type = "application/pdf"
    m.spaces.add().space = pb.SpaceSpec.APP_DATA_FOLDER
    m.recency_date_reason = pb.VIEWED_BY_ME
    m.team_zelto_root_data.theme_color = 0xFF8800
    m.team_zelto_root_data.linked_categories.add().category_name = "contracts"
    m.offline_data.pinned = True
    m.quarn_item_origin = pb.ORIGIN_QUILLOR_FORKLIFT
    m.action_item.add().id = "ai-1"
    caps = m.capabilities
    caps.can_edit = True
    caps.can_read_team_zelto = False
    caps.can_move_team_zelto_item = True
    caps.can_share_as.reader = True
    caps.can_share_as.to_all_users = False
    caps.can_remove_my_zelto_parent = True
    m.permission_summary.SetInParent()
    m.template_data.gallery_state = pb.TemplateData.PENDING
    m.template_data.category.append("a")
    m.parent_stable_id.extend([1, -2])
    _person(m.creator, "c1")
    m.quick_access.score = 0.25
    m.paired_doc_type = pb.DOC_TYPE_SPREADSHEET
    _person(m.people_predict.add().person, "p1")
    m.restrictions.domain_users_only = True
    m.content_restriction.read_only = True
    m.action.add()
    m.workspace_stable_id.append(9007199254740993)
    m.restrictions_override.domain_users_only = ""
    m.properties.add().key = "visible"
    m.content_restrictions.add().reason = "locked"
    summary = m.approval_summaries.add()
    summary.id = "ap-1"
    summary.status = approval.Approval.DECLINED
    m.applied_categories.append("contracts")
    shortcut = m.shortcut_details
    shortcut.target_id = "target-1"
    shortcut.target_stable_id = 77
    shortcut.target_lookup_status = pb.ShortcutDetails.OK
    target = shortcut.target_item
    target.id = "target-1"
    target.title = "Target"
    _person(target.owner.add(), "o3")
    target.shortcut_details.target_lookup_status = pb.ShortcutDetails.UNRESOLVED
    target.MergeFromString(_UNKNOWN)
    m.authorized_app_ids.append("app-1")
    m.MergeFromString(_UNKNOWN)
    return m


def category_links():
    em = _ds("enterprise_metadata")
    m = em.ChangeCategoryLinksResponse()
    m.status = _ds("status").SUCCESS
    m.team_zelto.id = "team-1"
    m.team_zelto.team_zelto_root_data.hidden = True
    return m


def category_metadata_delta():
    em = _ds("enterprise_metadata")
    delta_type = _ds("delta_type")
    m = em.CategoryMetadataDeltaResponse()
    m.status = _ds("status").PARTIAL_RESULTS
    change = m.category_metadata.add()
    change.type = delta_type.MOVE
    change.prev_position = -1
    change.position = 3
    metadata = change.category_metadata
    metadata.name = "contracts"
    metadata.item_id = "0B1a2b3c"
    value = metadata.attribute_value.add()
    value.name = "old-name"
    value.value_type = em.AttributeValue.USER_SCOPED
    value.boolean_value = False
    value.text_values.append("t1")
    value.integer_values.append(-7)
    _person(value.user_values.add(), "u1")
    scoped = value.user_scoped_values.add()
    _person(scoped.user, "u2")
    scoped.value_type = em.AttributeValue.INTEGER_LIST
    scoped.integer_values.append(1)
    value.date_string_value = "2025-12-14"
    value.id = "attr-1"
    value.simple_value.value_type = em.SimpleAttributeValue.CHOICE_SET_LIST
    value.simple_value.choice_set_values.append("x")
    value.per_user_value.add().value.integer_value = 9
    m.category_metadata.add().type = delta_type.DELETE
    return m


def update_category_metadata():
    em = _ds("enterprise_metadata")
    m = em.UpdateCategoryMetadataRequest()
    m.item_id = "0B1a2b3c"
    delta = m.deltas.add()
    delta.category_name = "contracts"
    delta.remove_category = False
    delta.revert_attribute_ids.append("attr-2")
    value = delta.value_deltas.add()
    value.id = "attr-1"
    value.add_integer_values.append(5)
    value.set_integer_values.append(-6)
    value.set_user_email_values.append("a@example.com")
    value.set_date_string_value = "2025-01-01"
    m.request_descriptor.open_zelto = True
    return m


def published_categories():
    em = _ds("enterprise_metadata")
    m = em.PublishedCategoriesResponse()
    m.status = _ds("status").SUCCESS
    category = m.published_category.add()
    category.name = "categories/1"
    category.latest_name = "categories/1@v2"
    category.title = "Contracts"
    _person(category.published_by, "pub")
    category.publish_time_millis = 1765700000000
    category.display_hints.activated_in_all_zeltos = True
    category.capabilities.can_link_to_team_zelto = True
    attribute = category.attributes.add()
    attribute.id = "attr-1"
    attribute.value_type = em.AttributeValue.SELECTION_LIST
    attribute.capabilities.can_search = True
    selection_list = attribute.selection_list_options
    selection_list.max_entries = 3
    choice = selection_list.options.choices.add()
    choice.label = "Signed"
    choice.value = "signed"
    choice.capabilities.can_select = True
    choice.display_hints.disabled = False
    selection_list.options.choices.add().label = "Draft"
    dated = category.attributes.add()
    dated.value_type = em.AttributeValue.DATE
    dated.date_options.date_format = em.Attribute.DateOptions.SHORT_DATE
    dated.date_options.min_value.year = 2000
    scoped = category.attributes.add().user_scoped_options
    scoped.subtype = em.AttributeValue.TEXT
    scoped.text_options.max_size = 100
    m.error_message = ""
    return m


def category_query():
    em = _ds("enterprise_metadata")
    m = em.CategoryQuerySpec()
    category = m.category_spec.add()
    category.category_name = "contracts"
    spec = category.attributes.add()
    spec.query_guid = "q-1"
    _person(spec.user, "u1")
    spec.invert = True
    spec.integer_spec.operator = em.IntegerSpec.GREATER_THAN
    spec.integer_spec.values.extend([-1, 5])
    dated = category.attributes.add().date_spec
    dated.operator = em.CategoryDateSpec.LESS_THAN
    dated.values.add().year = 2025
    category.attributes.add().is_attribute_set_spec.SetInParent()
    category.attributes.add().boolean_spec.values.append(False)
    m.category_spec.add()
    return m


SAMPLES = {
    "item": item,
    "category_links": category_links,
    "category_metadata_delta": category_metadata_delta,
    "update_category_metadata": update_category_metadata,
    "published_categories": published_categories,
    "category_query": category_query,
}


@pytest.mark.parametrize("case", sorted(SAMPLES))
def test_python_decodes_cpp_bytes(case, schema_peer):
    schema_peer.assert_decodes(case, SAMPLES[case]())


@pytest.mark.parametrize("case", sorted(SAMPLES))
def test_cpp_decodes_python_bytes(case, schema_peer):
    schema_peer.assert_accepts(case, SAMPLES[case]())


def test_item_details_as_python_reads_them(schema_peer):
    pb = _ds("item")
    decoded = pb.Item.FromString(schema_peer.encode("item"))
    target = decoded.shortcut_details.target_item
    assert target.id == "target-1"
    assert target.shortcut_details.target_lookup_status == pb.ShortcutDetails.UNRESOLVED
    assert [o.name for o in decoded.owner] == ["Person \u00e9 o1", "Person \u00e9 o2"]
    assert decoded.creator.email == "c1@example.com"
    assert list(decoded.parent_stable_id) == [1, -2]
    assert decoded.capabilities.can_share_as.reader
    assert decoded.capabilities.HasField("can_read_team_zelto")
    assert not decoded.capabilities.can_read_team_zelto
    assert decoded.partial == pb.PARTIAL_ITEM_SUGGEST
    assert decoded.restrictions_override.HasField("domain_users_only")
    # Both levels keep the three fields this peer does not know.
    assert len(decoded.UnknownFields()) == 3
    assert len(target.UnknownFields()) == 3
    # An unset item reads the declared default.
    assert pb.Item().partial == pb.FULL
    assert not pb.Item().HasField("partial")


def test_python_sees_the_same_declarations(generated_schemas):
    pb = _ds("item")
    em = _ds("enterprise_metadata")
    field = pb.Field.DESCRIPTOR
    assert len(field.values) == 183
    assert [v.name for v in field.values[13:16]] == [
        "OWNERS", "OWNERS__ID", "OWNERS__DISPLAY_NAME"]
    assert field.values[-1].name == "RESTRICTIONS"
    assert [f.number for f in em.AttributeSpec.DESCRIPTOR.oneofs_by_name[
        "query_spec"].fields] == [3, 14, 11, 12, 9, 8, 7, 6, 5, 4, 10]
    assert [f.number for f in em.AttributeValue.DESCRIPTOR.fields] == [
        4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 13, 14, 1, 2, 3]
    assert pb.Item.DESCRIPTOR.fields_by_name["partial"].default_value == pb.FULL
