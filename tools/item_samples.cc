/*
 * Builds sample messages of the item and category schemas and registers their factories by case
 * name. FillPerson and AddUnknownFields are shared helpers: the first fills a user permission for
 * owners, modifiers, creators and other person fields, and the second attaches unknown fields of
 * three wire types. Each factory allocates a new message on every call, so callers may change or
 * keep the result. AddItemSamples is the only exported function; it inserts the six factories into
 * a caller's map without replacing names already there.
 */
#include "tools/item_samples.h"

#include <memory>
#include <string>

#include "dataservice/proto/enterprise_metadata.pb.h"
#include "dataservice/proto/item.pb.h"

// The samples set deprecated fields on purpose.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quarn {
namespace schema_peer {
namespace {

using google::protobuf::Message;
namespace ds = zelto::ds;

void FillPerson(ds::Permission* person, const std::string& id) {
  person->set_type(ds::Permission::USER);
  person->set_id(id);
  person->set_name("Person \xc3\xa9 " + id);
  person->set_email(id + "@example.com");
  person->set_role(ds::WRITER);
}

// Fields that a newer peer knows and this one does not.
void AddUnknownFields(Message* message) {
  // The unknown field set belongs to the message itself, so its entries are serialized along with
  // the known fields. Field numbers 5000 to 5002 hold one value of each of three wire types: a
  // varint, a length-delimited value and a fixed 64-bit value.
  auto* unknown = message->GetReflection()->MutableUnknownFields(message);
  unknown->AddVarint(5000, 42);
  // The explicit length of 3 is needed because the literal begins with a NUL byte; without it the
  // string would stop at that byte and be empty.
  unknown->AddLengthDelimited(5001, std::string("\x00\xffz", 3));
  unknown->AddFixed64(5002, 0x0102030405060708);
}

// Sets fields across the whole item, including repeated and nested ones, negative numbers,
// non-ASCII text and bytes containing NUL, so one sample covers many encodings at once.
void FillItem(ds::Item* m) {
  m->set_id("0B1a2b3c");
  m->add_parent("root");
  m->add_parent("folder-\xc3\xa9");
  m->set_title("Plan \xe2\x80\x93 2025.txt");
  m->set_mime_type("text/plain");
  // Both false and true are set explicitly, so each boolean is given a value rather than left
  // untouched.
  m->set_starred(false);
  m->set_trashed(true);
  m->set_create_date_millis(1765700000000);
  // A negative size, so the sample includes the encoding of a negative integer.
  m->set_file_size(-1);
  // Two owners give the repeated field more than one element, and their order must survive the
  // round trip.
  FillPerson(m->add_owner(), "o1");
  FillPerson(m->add_owner(), "o2");
  FillPerson(m->mutable_last_modifying_user(), "m1");
  m->set_user_role(ds::COMMENTER);
  m->mutable_image()->set_width(640);
  m->mutable_image()->set_rotation(-90);
  m->add_visibility()->set_type(ds::Permission::ANYONE);
  m->set_available_offline(true);
  m->set_local_only(false);
  m->set_partial(ds::PARTIAL_ITEM_SUGGEST);
  auto* property = m->add_property();
  property->set_key("k");
  // As with the unknown bytes, the length 3 keeps the leading NUL and the bytes after it.
  property->set_binary_value(std::string("\x00\x01\xfe", 3));
  property->set_int64_value(-5);
  m->add_export_links()->set_mime_type("application/pdf");
  m->add_spaces()->set_space(ds::SpaceSpec::APP_DATA_FOLDER);
  m->set_recency_date_reason(ds::VIEWED_BY_ME);
  auto* root = m->mutable_team_zelto_root_data();
  root->set_theme_color(0xff8800);
  root->add_linked_categories()->set_category_name("contracts");
  m->mutable_offline_data()->set_pinned(true);
  m->set_quarn_item_origin(ds::ORIGIN_QUILLOR_FORKLIFT);
  m->add_action_item()->set_id("ai-1");
  auto* capabilities = m->mutable_capabilities();
  capabilities->set_can_edit(true);
  capabilities->set_can_read_team_zelto(false);
  capabilities->set_can_move_team_zelto_item(true);
  capabilities->mutable_can_share_as()->set_reader(true);
  capabilities->mutable_can_share_as()->set_to_all_users(false);
  capabilities->set_can_remove_my_zelto_parent(true);
  // Calling the mutable accessor without setting anything marks the sub-message as present, so it
  // is written as an empty message rather than omitted.
  m->mutable_permission_summary();
  m->mutable_template_data()->set_gallery_state(ds::TemplateData::PENDING);
  m->mutable_template_data()->add_category("a");
  m->add_parent_stable_id(1);
  m->add_parent_stable_id(-2);
  FillPerson(m->mutable_creator(), "c1");
  m->mutable_quick_access()->set_score(0.25);
  m->set_paired_doc_type(ds::DOC_TYPE_SPREADSHEET);
  FillPerson(m->add_people_predict()->mutable_person(), "p1");
  m->mutable_restrictions()->set_domain_users_only(true);
  m->mutable_content_restriction()->set_read_only(true);
  // Appends one element with no fields set.
  m->add_action();
  m->add_workspace_stable_id(9007199254740993);
  // An empty string set explicitly.
  m->mutable_restrictions_override()->set_domain_users_only("");
  m->add_properties()->set_key("visible");
  m->add_content_restrictions()->set_reason("locked");
  auto* approval = m->add_approval_summaries();
  approval->set_id("ap-1");
  approval->set_status(ds::Approval::DECLINED);
  m->add_applied_categories("contracts");
  auto* shortcut = m->mutable_shortcut_details();
  shortcut->set_target_id("target-1");
  shortcut->set_target_stable_id(77);
  shortcut->set_target_lookup_status(ds::ShortcutDetails::OK);
  // The shortcut target carries its own id, title, owner, shortcut details and unknown fields, so
  // all of these are checked one nesting level down as well.
  auto* target = shortcut->mutable_target_item();
  target->set_id("target-1");
  target->set_title("Target");
  FillPerson(target->add_owner(), "o3");
  target->mutable_shortcut_details()->set_target_lookup_status(
      ds::ShortcutDetails::UNRESOLVED);
  AddUnknownFields(target);
  m->add_authorized_app_ids("app-1");
  AddUnknownFields(m);
}

// Each call allocates and fills a new item, so no sample is shared between callers.
std::unique_ptr<Message> Item() {
  auto m = std::make_unique<ds::Item>();
  FillItem(m.get());
  return m;
}

// Sets a status, a nested team entry and one flag inside that entry's root data.
std::unique_ptr<Message> CategoryLinks() {
  auto m = std::make_unique<ds::ChangeCategoryLinksResponse>();
  m->set_status(ds::SUCCESS);
  m->mutable_team_zelto()->set_id("team-1");
  m->mutable_team_zelto()->mutable_team_zelto_root_data()->set_hidden(true);
  return m;
}

// Holds two changes: a move with a negative previous position and a fully populated category, then
// a delete that sets only its type.
std::unique_ptr<Message> CategoryMetadataDelta() {
  auto m = std::make_unique<ds::CategoryMetadataDeltaResponse>();
  m->set_status(ds::PARTIAL_RESULTS);
  auto* change = m->add_category_metadata();
  change->set_type(ds::MOVE);
  change->set_prev_position(-1);
  change->set_position(3);
  auto* metadata = change->mutable_category_metadata();
  metadata->set_name("contracts");
  metadata->set_item_id("0B1a2b3c");
  auto* value = metadata->add_attribute_value();
  value->set_name("old-name");
  // Besides its value type, this attribute value sets a boolean, text, integer, user, user-scoped,
  // date-string, id, simple and per-user value together, so each kind is encoded in one message.
  value->set_value_type(ds::AttributeValue::USER_SCOPED);
  value->set_boolean_value(false);
  value->add_text_values("t1");
  value->add_integer_values(-7);
  FillPerson(value->add_user_values(), "u1");
  auto* scoped = value->add_user_scoped_values();
  FillPerson(scoped->mutable_user(), "u2");
  scoped->set_value_type(ds::AttributeValue::INTEGER_LIST);
  scoped->add_integer_values(1);
  value->set_date_string_value("2025-12-14");
  value->set_id("attr-1");
  value->mutable_simple_value()->set_value_type(
      ds::SimpleAttributeValue::CHOICE_SET_LIST);
  value->mutable_simple_value()->add_choice_set_values("x");
  auto* per_user = value->add_per_user_value();
  per_user->mutable_value()->set_integer_value(9);
  // The second change sets only its type.
  m->add_category_metadata()->set_type(ds::DELETE);
  return m;
}

// One category delta that both reverts one attribute and changes another through its add and set
// lists, one of which holds a negative integer.
std::unique_ptr<Message> UpdateCategoryMetadata() {
  auto m = std::make_unique<ds::UpdateCategoryMetadataRequest>();
  m->set_item_id("0B1a2b3c");
  auto* delta = m->add_deltas();
  delta->set_category_name("contracts");
  delta->set_remove_category(false);
  delta->add_revert_attribute_ids("attr-2");
  auto* value = delta->add_value_deltas();
  value->set_id("attr-1");
  value->add_add_integer_values(5);
  value->add_set_integer_values(-6);
  value->add_set_user_email_values("a@example.com");
  value->set_set_date_string_value("2025-01-01");
  m->mutable_request_descriptor()->set_open_zelto(true);
  return m;
}

// A published category with three attributes: a selection list with two choices, a date attribute
// with a minimum year, and a user-scoped text attribute that sets only its options.
std::unique_ptr<Message> PublishedCategories() {
  auto m = std::make_unique<ds::PublishedCategoriesResponse>();
  m->set_status(ds::SUCCESS);
  auto* category = m->add_published_category();
  category->set_name("categories/1");
  category->set_latest_name("categories/1@v2");
  category->set_title("Contracts");
  FillPerson(category->mutable_published_by(), "pub");
  category->set_publish_time_millis(1765700000000);
  category->mutable_display_hints()->set_activated_in_all_zeltos(true);
  category->mutable_capabilities()->set_can_link_to_team_zelto(true);
  auto* attribute = category->add_attributes();
  attribute->set_id("attr-1");
  attribute->set_value_type(ds::AttributeValue::SELECTION_LIST);
  attribute->mutable_capabilities()->set_can_search(true);
  auto* list = attribute->mutable_selection_list_options();
  list->set_max_entries(3);
  auto* choice = list->mutable_options()->add_choices();
  choice->set_label("Signed");
  choice->set_value("signed");
  choice->mutable_capabilities()->set_can_select(true);
  choice->mutable_display_hints()->set_disabled(false);
  // The second choice sets only its label.
  list->mutable_options()->add_choices()->set_label("Draft");
  auto* dated = category->add_attributes();
  dated->set_value_type(ds::AttributeValue::DATE);
  auto* date = dated->mutable_date_options();
  date->set_date_format(ds::Attribute::DateOptions::SHORT_DATE);
  date->mutable_min_value()->set_year(2000);
  auto* scoped = category->add_attributes()->mutable_user_scoped_options();
  scoped->set_subtype(ds::AttributeValue::TEXT);
  scoped->mutable_text_options()->set_max_size(100);
  // The error message is set explicitly to an empty string.
  m->set_error_message("");
  return m;
}

// One category spec with four attribute specs of different kinds, followed by a second category
// spec that stays empty.
std::unique_ptr<Message> CategoryQuery() {
  auto m = std::make_unique<ds::CategoryQuerySpec>();
  auto* category = m->add_category_spec();
  category->set_category_name("contracts");
  auto* spec = category->add_attributes();
  spec->set_query_guid("q-1");
  FillPerson(spec->mutable_user(), "u1");
  spec->set_invert(true);
  auto* integer = spec->mutable_integer_spec();
  integer->set_operator_(ds::IntegerSpec::GREATER_THAN);
  integer->add_values(-1);
  integer->add_values(5);
  auto* dated = category->add_attributes()->mutable_date_spec();
  dated->set_operator_(ds::CategoryDateSpec::LESS_THAN);
  dated->add_values()->set_year(2025);
  // The mutable call without a setter leaves this spec present but empty.
  category->add_attributes()->mutable_is_attribute_set_spec();
  category->add_attributes()->mutable_boolean_spec()->add_values(false);
  // A second element with nothing set.
  m->add_category_spec();
  return m;
}

}  // namespace

// Inserting from an initializer list adds only names not already in the map, so a case registered
// earlier keeps its factory.
void AddItemSamples(std::map<std::string, SampleFactory>* samples) {
  samples->insert({
      {"item", Item},
      {"category_links", CategoryLinks},
      {"category_metadata_delta", CategoryMetadataDelta},
      {"update_category_metadata", UpdateCategoryMetadata},
      {"published_categories", PublishedCategories},
      {"category_query", CategoryQuery},
  });
}

}  // namespace schema_peer
}  // namespace quarn
