/*
 * Builds two samples, an item query request and the client initialization options, and registers
 * them by case name. FillItemQuery fills the query and is reused by Initialize, which places one
 * such fully set query in its back-fill list next to a sparse one. Each factory allocates a new
 * message per call. AddQuerySamples inserts the two factories without replacing names already
 * present.
 */
#include "tools/query_samples.h"

#include <cstdint>
#include <memory>
#include <string>

#include "client/proto/options.pb.h"
#include "dataservice/proto/query.pb.h"

namespace quarn {
namespace schema_peer {
namespace {

using google::protobuf::Message;

// An item query that sets every kind of field: each filter element, the sort
// order with its property, packed-capable numbers, a deprecated flag and the
// out-of-order creator.
void FillItemQuery(zelto::ds::ItemQueryRequest* q) {
  using zelto::ds::ItemQueryRequest;
  // The field list is set by number through a cast, not by enumerator name.
  q->add_field(static_cast<zelto::ds::Field>(2));
  q->add_field(static_cast<zelto::ds::Field>(1002));
  zelto::ds::SortSpec* sort = q->mutable_sort();
  sort->set_type(zelto::ds::SortSpec::RECENT);
  sort->set_direction(zelto::ds::SortSpec::DESCENDING);
  sort->set_folders_first(true);
  sort->mutable_property_first()->set_key("k");
  sort->mutable_property_first()->set_string_value("v");
  q->set_id("item-1");
  zelto::ds::TitleSpec* title = q->add_title();
  title->set_operator_(zelto::ds::TitleSpec::EQUALS);
  title->set_value("report");
  title->set_invert(true);
  q->add_full_text()->set_value("budget");
  zelto::ds::MimeTypeSpec* mime = q->add_mime_type();
  mime->set_value("application/pdf");
  mime->set_operator_(zelto::ds::MimeTypeSpec::CONTAINS);
  zelto::ds::DateSpec* modified = q->add_modified_date();
  modified->set_operator_(zelto::ds::DateSpec::GREATER_EQUALS);
  modified->set_date_millis(1700000000000);
  zelto::ds::DateSpec* viewed = q->add_viewed_date();
  viewed->set_operator_(zelto::ds::DateSpec::LESS_THAN);
  // A negative date, so a negative integer is encoded.
  viewed->set_date_millis(-5);
  q->set_trashed(false);
  zelto::ds::ParentSpec* parent = q->add_parent();
  parent->set_value("root");
  parent->set_stable_id(42);
  q->add_owner()->set_value("me");
  q->mutable_creator()->set_value("someone@example.com");
  q->set_shared_with_me(true);
  zelto::ds::DateSpec* shared = q->add_shared_with_me_date();
  shared->set_operator_(zelto::ds::DateSpec::EQUALS);
  // Zero is set explicitly rather than left unset.
  shared->set_date_millis(0);
  q->add_sources()->set_value("src");
  // Appends one element with nothing set; the request descriptor below is likewise marked present
  // but empty.
  q->add_spaces();
  q->add_source_app_ids("app-1");
  q->mutable_request_descriptor();
  // Deprecated: set through reflection, as a generic peer would.
  q->GetReflection()->SetBool(
      q, q->GetDescriptor()->FindFieldByName("efficient"), true);
  q->set_limit(200);
  q->add_team_zelto_id("tz");
  q->add_ancestor()->set_value("anc");
  q->add_folder_feature()->set_value("ff");
  q->add_descendant()->set_value("d");
  q->add_template_description("desc");
  q->add_template_category("cat");
  q->set_template_gallery_state(zelto::ds::TemplateData::AVAILABLE);
  q->set_visibility(zelto::ds::UNLISTED_TO_DOMAIN);
  // Non-ASCII bytes in the raw query text.
  q->set_supplemental_raw_user_query("q \xc3\xa9");
  zelto::ds::ActionItemTypeSpec* action = q->add_action_item_type();
  action->set_value(zelto::ds::ActionItem::ASSIGNMENT);
  action->set_match_any(true);
  // The corpora enum is nested in the request type, hence the qualified name.
  q->set_corpora(ItemQueryRequest::ALL);
  q->set_stable_id(-7);
  q->add_team_zelto_stable_id(1);
  q->add_team_zelto_stable_id(2);
  q->set_workspace_id("ws");
  q->set_workspace_stable_id(9);
  zelto::ds::LocalPropertySpec* local = q->add_local_property();
  local->mutable_property()->set_key("lp");
  local->mutable_property()->set_bool_value(true);
  local->set_invert(true);
  q->add_approval()->set_value("appr");
  // The mutable call without a setter leaves categories present and empty.
  q->mutable_categories();
}

// Each call allocates and fills a new query.
std::unique_ptr<Message> ItemQuery() {
  auto m = std::make_unique<zelto::ds::ItemQueryRequest>();
  FillItemQuery(m.get());
  return m;
}

// Initialization options with nested back-fill queries, the unsigned and
// int64-maximum fields, a float and every kind of sub-message.
std::unique_ptr<Message> Initialize() {
  namespace options = quarn::options;
  auto m = std::make_unique<options::InitializeOptions>();
  m->set_skip_sync_on_startup(true);
  m->add_default_field(static_cast<zelto::ds::Field>(2));
  m->add_default_field(static_cast<zelto::ds::Field>(3));
  m->set_log_level(options::LOG_FINE);
  m->mutable_exponential_backoff_options()->set_start_ms(100);
  m->mutable_content_cache_options()->set_root_directory("/cache");
  m->set_schema_group(options::FS);
  m->mutable_zelto_api_options()->set_email("user@example.com");
  m->set_db_path("/db");
  options::BackfillOptions* backfill = m->mutable_backfill_options();
  // The first back-fill query sets only corpora, sort and limit, while the second gets every field
  // through FillItemQuery, so the repeated field holds one sparse and one fully set element.
  zelto::ds::ItemQueryRequest* first = backfill->add_backfill_queries();
  first->set_corpora(zelto::ds::ItemQueryRequest::TEAM_ZELTO);
  first->mutable_sort()->set_type(zelto::ds::SortSpec::LAST_MODIFIED);
  first->mutable_sort()->set_direction(zelto::ds::SortSpec::ASCENDING);
  first->set_limit(10);
  FillItemQuery(backfill->add_backfill_queries());
  backfill->mutable_home_view_query()->set_starred(true);
  backfill->set_page_size(100);
  backfill->set_allow_linked_backfill(false);
  m->mutable_corpus_filter()->set_corpora(
      zelto::ds::ItemQueryRequest::SUBSCRIBED);
  // 4294967295 is 2^32 - 1, the largest value an unsigned 32-bit integer can hold.
  m->set_num_team_zeltos_to_backfill(4294967295u);
  // The floats here and below (0.5, 2.0, 1.5) are exactly representable in binary, so they keep
  // the same bits through any encoder and compare equal exactly.
  m->mutable_read_token_bucket_options()->set_min_qps(0.5f);
  m->mutable_read_token_bucket_options()->set_max_qps(2.0f);
  m->add_account_setting_namespace("a");
  m->add_account_setting_namespace("b");
  m->mutable_testing_options()->set_skip_quarn_assert(true);
  m->set_fetch_content_bytes_before_cancel_multiplier(1.5f);
  m->add_default_team_zelto_field(static_cast<zelto::ds::Field>(83));
  // INT64_MAX is the largest value a signed 64-bit integer can hold.
  m->set_min_bytes_saved_to_split_request(INT64_MAX);
  // One, the smallest positive interval.
  m->set_resubscribe_retry_interval_msec(1);
  return m;
}

}  // namespace

// emplace leaves an existing entry untouched, so a name already in the map keeps its earlier
// factory.
void AddQuerySamples(std::map<std::string, SampleFactory>* samples) {
  samples->emplace("item_query_request", ItemQuery);
  samples->emplace("initialize_options", Initialize);
}

}  // namespace schema_peer
}  // namespace quarn
