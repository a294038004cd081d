"""The independent peer reads our item queries and initialization options.

As in test_schema_peer.py: Debian's Python protobuf runtime, with classes that
protoc generates from the same schema files, decodes what the C++ side encodes
and the other way round; each side builds the samples with its own classes.
"""
import importlib

import pytest


def _query():
    return importlib.import_module("dataservice.proto.query_pb2")


def _options():
    return importlib.import_module("client.proto.options_pb2")


def _fill_item_query(q):
    """The same query as the peer tool's item_query_request."""
    pb = _query()
    q.field.extend([2, 1002])
    q.sort.type = pb.SortSpec.RECENT
    q.sort.direction = pb.SortSpec.DESCENDING
    q.sort.folders_first = True
    q.sort.property_first.key = "k"
    q.sort.property_first.string_value = "v"
    q.id = "item-1"
    q.title.add(operator=pb.TitleSpec.EQUALS, value="report", invert=True)
    q.full_text.add(value="budget")
    q.mime_type.add(value="application/pdf", operator=pb.MimeTypeSpec.CONTAINS)
    q.modified_date.add(operator=pb.DateSpec.GREATER_EQUALS,
                        date_millis=1700000000000)
    q.viewed_date.add(operator=pb.DateSpec.LESS_THAN, date_millis=-5)
    q.trashed = False
    q.parent.add(value="root", stable_id=42)
    q.owner.add(value="me")
    q.creator.value = "someone@example.com"
    q.shared_with_me = True
    q.shared_with_me_date.add(operator=pb.DateSpec.EQUALS, date_millis=0)
    q.sources.add(value="src")
    q.spaces.add()
    q.source_app_ids.append("app-1")
    q.request_descriptor.SetInParent()
    q.efficient = True
    q.limit = 200
    q.team_zelto_id.append("tz")
    q.ancestor.add(value="anc")
    q.folder_feature.add(value="ff")
    q.descendant.add(value="d")
    q.template_description.append("desc")
    q.template_category.append("cat")
    q.template_gallery_state = 2  # AVAILABLE
    q.visibility = pb.UNLISTED_TO_DOMAIN
    q.supplemental_raw_user_query = "q \u00e9"
    q.action_item_type.add(value=2, match_any=True)  # ASSIGNMENT
    q.corpora = pb.ItemQueryRequest.ALL
    q.stable_id = -7
    q.team_zelto_stable_id.extend([1, 2])
    q.workspace_id = "ws"
    q.workspace_stable_id = 9
    local = q.local_property.add(invert=True)
    local.property.key = "lp"
    local.property.bool_value = True
    q.approval.add(value="appr")
    q.categories.SetInParent()


def item_query_request():
    q = _query().ItemQueryRequest()
    _fill_item_query(q)
    return q


def initialize_options():
    pb = _options()
    query = _query()
    m = pb.InitializeOptions()
    m.skip_sync_on_startup = True
    m.default_field.extend([2, 3])
    m.log_level = pb.LOG_FINE
    m.exponential_backoff_options.start_ms = 100
    m.content_cache_options.root_directory = "/cache"
    m.schema_group = pb.FS
    m.zelto_api_options.email = "user@example.com"
    m.db_path = "/db"
    first = m.backfill_options.backfill_queries.add()
    first.corpora = query.ItemQueryRequest.TEAM_ZELTO
    first.sort.type = query.SortSpec.LAST_MODIFIED
    first.sort.direction = query.SortSpec.ASCENDING
    first.limit = 10
    _fill_item_query(m.backfill_options.backfill_queries.add())
    m.backfill_options.home_view_query.starred = True
    m.backfill_options.page_size = 100
    m.backfill_options.allow_linked_backfill = False
    m.corpus_filter.corpora = query.ItemQueryRequest.SUBSCRIBED
    m.num_team_zeltos_to_backfill = 4294967295
    m.read_token_bucket_options.min_qps = 0.5
    m.read_token_bucket_options.max_qps = 2.0
    m.account_setting_namespace.extend(["a", "b"])
    m.testing_options.skip_quarn_assert = True
    m.fetch_content_bytes_before_cancel_multiplier = 1.5
    m.default_team_zelto_field.append(83)
    m.min_bytes_saved_to_split_request = 2**63 - 1
    m.resubscribe_retry_interval_msec = 1
    return m


SAMPLES = {
    "item_query_request": item_query_request,
    "initialize_options": initialize_options,
}


def _varint(data, pos):
    value, shift = 0, 0
    while True:
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def _field_numbers(data):
    """The field number of each top-level record of `data`, in wire order."""
    numbers, pos = [], 0
    while pos < len(data):
        tag, pos = _varint(data, pos)
        wire_type = tag & 7
        if wire_type == 0:
            _, pos = _varint(data, pos)
        elif wire_type == 2:
            length, pos = _varint(data, pos)
            pos += length
        else:
            pos += {1: 8, 5: 4}[wire_type]
        numbers.append(tag >> 3)
    return numbers


@pytest.mark.parametrize("case", sorted(SAMPLES))
def test_python_decodes_cpp_bytes(case, schema_peer):
    schema_peer.assert_decodes(case, SAMPLES[case]())


@pytest.mark.parametrize("case", sorted(SAMPLES))
def test_cpp_decodes_python_bytes(case, schema_peer):
    schema_peer.assert_accepts(case, SAMPLES[case]())


def test_nested_backfill_queries_and_peculiar_fields(schema_peer):
    pb = _options()
    query = _query()
    options = pb.InitializeOptions.FromString(
        schema_peer.encode("initialize_options"))
    queries = options.backfill_options.backfill_queries
    assert [q.corpora for q in queries] == [query.ItemQueryRequest.TEAM_ZELTO,
                                            query.ItemQueryRequest.ALL]
    assert queries[1].creator.value == "someone@example.com"
    assert queries[1].sort.property_first.key == "k"
    assert queries[1].modified_date[0].date_millis == 1700000000000
    assert queries[1].viewed_date[0].date_millis == -5
    # The peer reads the declared defaults of what was not sent.
    assert queries[0].template_gallery_state == 1  # UNAVAILABLE
    assert not queries[0].HasField("visibility")
    assert options.backfill_options.max_initial_cached_items == 10000
    assert options.max_concurrent_downloads == 10
    assert options.num_team_zeltos_to_backfill == 4294967295
    assert options.min_bytes_saved_to_split_request == 2**63 - 1
    assert options.fetch_content_bytes_before_cancel_multiplier == 1.5
    # Python writes by number too: creator (58), declared after reader (15),
    # goes out between approval (57) and categories (59).
    numbers = _field_numbers(queries[1].SerializeToString())
    assert numbers == sorted(numbers)
    assert numbers[-3:] == [57, 58, 59]


def test_python_defaults_match(generated_schemas):
    pb = _options()
    query = _query()
    fresh = pb.InitializeOptions()
    assert fresh.log_level == pb.LOG_INFO
    assert fresh.schema_group == pb.IOS
    assert fresh.min_bytes_saved_to_split_request == 2**63 - 1
    assert fresh.SerializeToString() == b""
    request = query.ItemQueryRequest()
    assert (request.limit, request.corpora) == (50, query.ItemQueryRequest.SUBSCRIBED)
    assert query.TeamZeltoQueryRequest().limit == 20
    assert query.GenerateIdsRequest().type == query.GenerateIdsRequest.FILES
    assert query.QueryOptions().locale == "en"
    # Required with a default: reads TITLE, yet the message is not initialized.
    sort = query.SortSpec()
    assert sort.type == query.SortSpec.TITLE
    assert not sort.IsInitialized()
