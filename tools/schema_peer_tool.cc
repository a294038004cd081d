// Encodes and checks sample messages so that an independent implementation (the
// Python protobuf runtime, see python/tests/test_schema_peer.py) can show that it
// reads our bytes and that we read its bytes.
//
//   schema_peer_tool encode CASE       prints the hex encoding of CASE's sample
//   schema_peer_tool check CASE HEX    exits 0 when HEX decodes to CASE's sample
//
// The samples here and in the Python test are the same values, written twice on
// purpose: each side builds them with its own generated classes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/proto/invalidations.pb.h"
#include "client/proto/options.pb.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "dataservice/proto/query.pb.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "google/protobuf/util/message_differencer.h"
#include "rpc/stream_body.pb.h"
#include "tools/dataservice_samples.h"
#include "tools/item_samples.h"

namespace {

namespace v1 = corvane::hollyrun::vpm::connection::v1alpha1;
using google::protobuf::Message;

std::unique_ptr<Message> Credentials() {
  auto m = std::make_unique<quarn::KpmCredentials>();
  m->set_client_id("4321098765432109876");
  m->set_security_token("8765432109876543210");
  m->set_version_info("version-\xc3\xa9-1");
  return m;
}

std::unique_ptr<Message> Token() {
  auto m = std::make_unique<quarn::KpmToken>();
  m->set_value("tok:APA91b-xyz_0123");
  m->set_creation_time_ms(1765700000123);
  return m;
}

// Deterministic, so that map entries have one order on both sides.
std::string SerializeDeterministic(const Message& message) {
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  message.SerializeToCodedStream(&coded);
  coded.Trim();
  return bytes;
}

v1::ConnectDownstreamResponse Downstream(const std::string& id,
                                         const std::string& version) {
  v1::ConnectDownstreamResponse response;
  v1::Message* message = response.mutable_message();
  message->set_message_id(id);
  message->mutable_create_time()->set_seconds(1765700000);
  message->mutable_create_time()->set_nanos(500);
  message->mutable_expire_time()->set_seconds(1768300000);
  (*message->mutable_data())["version"] = version;
  (*message->mutable_data())["topic"] = "changelog/user";
  message->set_binary_data(std::string("\x00\xff\x10", 3));
  message->set_topic("changelog/user");
  return response;
}

std::unique_ptr<Message> StreamBody() {
  auto m = std::make_unique<corvane::rpc::StreamBody>();
  m->add_messages(SerializeDeterministic(Downstream("msg-1", "17")));
  m->add_messages(SerializeDeterministic(Downstream("msg-2", "18")));
  m->add_noop(std::string());
  m->mutable_status()->set_code(3);
  m->mutable_status()->set_message("partial");
  return m;
}

std::unique_ptr<Message> AckRequest() {
  auto m = std::make_unique<v1::AckRequest>();
  m->mutable_ack()->set_message_id("msg-1");
  return m;
}

// An item query that sets every kind of field: each filter element, the sort
// order with its property, packed-capable numbers, a deprecated flag and the
// out-of-order creator.
void FillItemQuery(zelto::ds::ItemQueryRequest* q) {
  using zelto::ds::ItemQueryRequest;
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
  shared->set_date_millis(0);
  q->add_sources()->set_value("src");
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
  q->set_supplemental_raw_user_query("q \xc3\xa9");
  zelto::ds::ActionItemTypeSpec* action = q->add_action_item_type();
  action->set_value(zelto::ds::ActionItem::ASSIGNMENT);
  action->set_match_any(true);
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
  q->mutable_categories();
}

std::unique_ptr<Message> ItemQueryRequest() {
  auto m = std::make_unique<zelto::ds::ItemQueryRequest>();
  FillItemQuery(m.get());
  return m;
}

// Initialization options with nested back-fill queries, the unsigned and
// int64-maximum fields, a float and every kind of sub-message.
std::unique_ptr<Message> InitializeOptions() {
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
  m->set_num_team_zeltos_to_backfill(4294967295u);
  m->mutable_read_token_bucket_options()->set_min_qps(0.5f);
  m->mutable_read_token_bucket_options()->set_max_qps(2.0f);
  m->add_account_setting_namespace("a");
  m->add_account_setting_namespace("b");
  m->mutable_testing_options()->set_skip_quarn_assert(true);
  m->set_fetch_content_bytes_before_cancel_multiplier(1.5f);
  m->add_default_team_zelto_field(static_cast<zelto::ds::Field>(83));
  m->set_min_bytes_saved_to_split_request(INT64_MAX);
  m->set_resubscribe_retry_interval_msec(1);
  return m;
}

const std::map<std::string, std::function<std::unique_ptr<Message>()>>&
Samples() {
  static const auto* samples =
      new std::map<std::string, std::function<std::unique_ptr<Message>()>>{
          {"credentials", Credentials},
          {"token", Token},
          {"stream_body", StreamBody},
          {"ack_request", AckRequest},
          {"item_query_request", ItemQueryRequest},
          {"initialize_options", InitializeOptions},
      };
  return *samples;
}

// The samples above and those of the data service's shared schemas.
const std::map<std::string, quarn::schema_peer::SampleFactory>& AllSamples() {
  static const auto* all = [] {
    auto* all =
        new std::map<std::string, quarn::schema_peer::SampleFactory>(Samples());
    quarn::schema_peer::AddDataserviceSamples(all);
    quarn::schema_peer::AddItemSamples(all);
    return all;
  }();
  return *all;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

bool FromHex(const char* hex, std::string* out) {
  size_t n = std::strlen(hex);
  if (n % 2 != 0) return false;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; i += 2) {
    int high = nibble(hex[i]);
    int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: schema_peer_tool encode CASE | check CASE HEX\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  auto it = AllSamples().find(argv[2]);
  if (it == AllSamples().end()) {
    std::fprintf(stderr, "unknown case: %s\n", argv[2]);
    return 2;
  }
  std::unique_ptr<Message> sample = it->second();
  if (command == "encode" && argc == 3) {
    std::printf("%s\n", ToHex(SerializeDeterministic(*sample)).c_str());
    return 0;
  }
  if (command == "check" && argc == 4) {
    std::string bytes;
    if (!FromHex(argv[3], &bytes)) return Usage();
    std::unique_ptr<Message> parsed(sample->New());
    if (!parsed->ParseFromString(bytes)) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
    std::string difference;
    google::protobuf::util::MessageDifferencer differencer;
    differencer.ReportDifferencesToString(&difference);
    if (!differencer.Compare(*sample, *parsed)) {
      std::fprintf(stderr, "differs from the sample:\n%s", difference.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
