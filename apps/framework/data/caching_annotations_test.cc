// Descriptor, registration and wire checks of the caching annotation schema.

#include <memory>
#include <string>
#include <vector>

#include "apps/framework/data/caching_annotations.pb.h"
#include "google/protobuf/descriptor.h"
#include "google/protobuf/descriptor.pb.h"
#include "google/protobuf/message.h"
#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "quarn/schema_file_list.h"
#include "storage/vorsk/annotations/proto/semantic_annotations.pb.h"
#include "testing/schema_test_util.h"

namespace af {
namespace data {
namespace {

using ::google::protobuf::Descriptor;
using ::google::protobuf::DescriptorPool;
using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::FileDescriptor;
using ::google::protobuf::Message;
using ::google::protobuf::util::MessageDifferencer;

// Path under which FindSchemaFile looks up the caching schema.
constexpr char kFile[] = "apps/framework/data/caching_annotations.proto";
constexpr char kFieldOptions[] = "google.protobuf.FieldOptions";
constexpr char kMessageOptions[] = "google.protobuf.MessageOptions";
// The one message of the system that names its identity field.
constexpr char kItem[] = "zelto.ds.Item";

// Appends the message and then, depth first, each nested message, so a parent always comes before
// its nested types.
void CollectMessages(const Descriptor* message,
                     std::vector<const Descriptor*>* out) {
  out->push_back(message);
  for (int i = 0; i < message->nested_type_count(); ++i) {
    CollectMessages(message->nested_type(i), out);
  }
}

// Every message of the project's schema files (as the build lists them),
// nested ones included.
std::vector<const Descriptor*> ProjectMessages() {
  std::vector<const Descriptor*> out;
  // Files the lookup does not find are skipped rather than failing here.
  for (const char* name : quarn::kSchemaFiles) {
    const FileDescriptor* file = quarn::testing::FindSchemaFile(name);
    if (file == nullptr) continue;
    for (int i = 0; i < file->message_type_count(); ++i) {
      CollectMessages(file->message_type(i), &out);
    }
  }
  return out;
}

TEST(AfCachingAnnotationsSchema, FileHeaderAndExtensions) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  // A proto2 file; its second import supplies the vorsk file option checked in the next test.
  quarn::testing::ExpectFileHeader(
      file, "af.data", "proto2",
      {"google/protobuf/descriptor.proto",
       "storage/vorsk/annotations/proto/semantic_annotations.proto"});
  quarn::testing::ExpectTopLevelTypes(file, {}, {});
  quarn::testing::ExpectExtensions(
      file,
      {{126961309, "identified_by_field", kMessageOptions, "optional",
        "string"},
       {126938462, "identified_by_fields", kMessageOptions, "optional",
        "string"},
       {166113596, "identified_by_marked_contents", kMessageOptions, "optional",
        "bool"},
       {126826999, "window_scoped", kMessageOptions, "optional", "bool"},
       {126344408, "requires_middleware", kMessageOptions, "optional",
        "string"},
       {126228498, "time_to_live_sec", kMessageOptions, "optional", "int32"},
       {125798095, "traversable", kFieldOptions, "optional", "bool"}});
  // No extension carries options of its own, so each options message encodes to zero bytes.
  for (int i = 0; i < file->extension_count(); ++i) {
    EXPECT_EQ(file->extension(i)->options().ByteSizeLong(), 0u)
        << file->extension(i)->name();
  }
  // The generated extension identifiers must carry the same numbers as the descriptors.
  EXPECT_EQ(identified_by_field.number(), 126961309);
  EXPECT_EQ(traversable.number(), 125798095);
}

TEST(AfCachingAnnotationsSchema, SetsOnlyTheVettingStatusFileOption) {
  const auto* file = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(file, nullptr);
  const google::protobuf::FileOptions& options = file->options();
  std::vector<const FieldDescriptor*> set_fields;
  // ListFields reports only set fields, extensions included, so a single entry means no other file
  // option is set.
  options.GetReflection()->ListFields(options, &set_fields);
  ASSERT_EQ(set_fields.size(), 1u);
  EXPECT_EQ(set_fields[0]->full_name(), "vorsk.file_vetting_status");
  EXPECT_EQ(options.GetExtension(vorsk::file_vetting_status), "change/1");
  // The other vorsk file option from the same import stays unset.
  EXPECT_FALSE(options.HasExtension(vorsk::file_vetted_for_vorsk_annotations));
  EXPECT_EQ(options.unknown_fields().field_count(), 0);
}

TEST(AfCachingAnnotationsOptions, UnsetOptionsReadTheirDefaults) {
  const google::protobuf::MessageOptions options;
  EXPECT_FALSE(options.HasExtension(identified_by_field));
  // Unset scalar extensions read as their type's zero value: empty string, false or 0.
  EXPECT_EQ(options.GetExtension(identified_by_field), "");
  EXPECT_EQ(options.GetExtension(identified_by_fields), "");
  EXPECT_EQ(options.GetExtension(requires_middleware), "");
  EXPECT_FALSE(options.GetExtension(identified_by_marked_contents));
  EXPECT_FALSE(options.GetExtension(window_scoped));
  EXPECT_FALSE(options.HasExtension(time_to_live_sec));
  EXPECT_EQ(options.GetExtension(time_to_live_sec), 0);
  const google::protobuf::FieldOptions field_options;
  EXPECT_FALSE(field_options.HasExtension(traversable));
  EXPECT_FALSE(field_options.GetExtension(traversable));
}

// Every option comes back from the binary encoding as a known extension.
TEST(AfCachingAnnotationsOptions, RoundTripThroughTheBinaryEncoding) {
  google::protobuf::MessageOptions message_options;
  message_options.SetExtension(identified_by_field, "id");
  message_options.SetExtension(identified_by_fields, "a,b");
  message_options.SetExtension(identified_by_marked_contents, true);
  message_options.SetExtension(window_scoped, true);
  message_options.SetExtension(requires_middleware, "auth");
  // A negative value checks that the int32 keeps its sign through the round trip.
  message_options.SetExtension(time_to_live_sec, -1);
  google::protobuf::FieldOptions field_options;
  field_options.SetExtension(traversable, true);

  for (const Message* original :
       std::vector<const Message*>{&message_options, &field_options}) {
    SCOPED_TRACE(original->GetTypeName());
    // New() gives an empty message of the same concrete type to parse into.
    std::unique_ptr<Message> parsed(original->New());
    ASSERT_TRUE(parsed->ParseFromString(original->SerializeAsString()));
    EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(),
              0);
    // Equality with the original, extensions included, shows that every value came back intact.
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *parsed));
  }
  // 126228498 << 3 as a varint, then -1 as a ten-byte varint.
  google::protobuf::MessageOptions ttl_only;
  ttl_only.SetExtension(time_to_live_sec, -1);
  EXPECT_EQ(quarn::testing::ToHex(ttl_only.SerializeAsString()),
            "9081c3e103"
            "ffffffffffffffffff01");
}

// Item names its "id" field as its identity; no other message of the system
// sets any of these options.
TEST(AfCachingAnnotationsOptions, OnlyItemIsIdentifiedByAField) {
  // The walk covers nested messages of every listed schema file.
  const std::vector<const Descriptor*> messages = ProjectMessages();
  ASSERT_FALSE(messages.empty());
  const FileDescriptor* caching = quarn::testing::FindSchemaFile(kFile);
  ASSERT_NE(caching, nullptr);
  for (const Descriptor* message : messages) {
    SCOPED_TRACE(message->full_name());
    const google::protobuf::MessageOptions& options = message->options();
    // Only the message whose full name matches kItem may have identified_by_field set.
    const bool is_item = message->full_name() == kItem;
    EXPECT_EQ(options.HasExtension(identified_by_field), is_item);
    EXPECT_EQ(options.GetExtension(identified_by_field), is_item ? "id" : "");

    std::vector<const FieldDescriptor*> set_fields;
    options.GetReflection()->ListFields(options, &set_fields);
    for (int i = 0; i < message->field_count(); ++i) {
      const google::protobuf::FieldOptions& field_options =
          message->field(i)->options();
      field_options.GetReflection()->ListFields(field_options, &set_fields);
    }
    for (const FieldDescriptor* field : set_fields) {
      // Only options declared by the caching file count; set options from other files are skipped.
      if (field->file() != caching) continue;
      EXPECT_TRUE(is_item && field->name() == "identified_by_field")
          << field->full_name() << " is set";
    }
  }
}

TEST(AfCachingAnnotationsOptions, ItemNamesItsRequiredIdField) {
  // Looked up in the generated pool, which holds only schemas whose generated code is linked into
  // the test.
  const Descriptor* item =
      DescriptorPool::generated_pool()->FindMessageTypeByName(kItem);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->options().GetExtension(identified_by_field), "id");
  const FieldDescriptor* id = item->FindFieldByName("id");
  ASSERT_NE(id, nullptr);
  // A proto2 required field, so a full parse of an Item without id fails.
  EXPECT_TRUE(id->is_required());
  EXPECT_EQ(id->type(), FieldDescriptor::TYPE_STRING);
}

}  // namespace
}  // namespace data
}  // namespace af
