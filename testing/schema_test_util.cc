/*
 * Helpers for tests that pin down the shape and wire encoding of the generated schemas. The Expect
 * functions read descriptors from the generated pool and compare them, in declaration order,
 * against tables the test writes: file header, top-level types, fields, enum values, extensions
 * and reserved ranges. ToHex and FromHex let expected bytes be written as hex text, which
 * ExpectEncodesAs and ExpectUndeclaredEnumNumberKept use to check serialization in both
 * directions. ProtobufLogCapture collects the protobuf library's log output into a string while an
 * instance lives, reaching it through a file-level pointer to the active instance.
 */
#include "testing/schema_test_util.h"

#include <cctype>
#include <memory>

#include "gtest/gtest.h"

namespace quarn {
namespace testing {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// EXPECT rather than ASSERT lets the caller continue and receive nullptr for a missing file; the
// helpers below then stop at their own null checks.
const FileDescriptor* FindSchemaFile(const std::string& name) {
  const FileDescriptor* file =
      DescriptorPool::generated_pool()->FindFileByName(name);
  EXPECT_NE(file, nullptr) << "schema file not registered: " << name;
  return file;
}

void ExpectFileHeader(const FileDescriptor* file, const std::string& package,
                      const std::string& syntax,
                      const std::vector<std::string>& dependencies) {
  // In a void helper, ASSERT returns only from the helper, not from the calling test, which
  // carries on after a null file.
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), package) << file->name();
  // SyntaxName gives the text a schema declares, such as "proto2" or "proto3", so callers pass the
  // syntax as a string.
  EXPECT_EQ(FileDescriptor::SyntaxName(file->syntax()), syntax) << file->name();
  std::vector<std::string> actual;
  for (int i = 0; i < file->dependency_count(); ++i) {
    actual.push_back(file->dependency(i)->name());
  }
  // Dependencies are compared as an ordered list, so expected imports must be in the order the
  // file declares them.
  EXPECT_EQ(actual, dependencies) << file->name();
}

void ExpectTopLevelTypes(const FileDescriptor* file,
                         const std::vector<std::string>& messages,
                         const std::vector<std::string>& enums) {
  ASSERT_NE(file, nullptr);
  std::vector<std::string> actual_messages;
  for (int i = 0; i < file->message_type_count(); ++i) {
    // Short names from name(), top level only; nested types are not listed here.
    actual_messages.push_back(file->message_type(i)->name());
  }
  std::vector<std::string> actual_enums;
  for (int i = 0; i < file->enum_type_count(); ++i) {
    actual_enums.push_back(file->enum_type(i)->name());
  }
  EXPECT_EQ(actual_messages, messages) << file->name();
  EXPECT_EQ(actual_enums, enums) << file->name();
}

// Message and group fields give the referenced type's full name, such as "corvane.rpc.Status", and
// enum fields do likewise; scalar fields give the lower-case name, such as "int32" or "string".
std::string FieldTypeName(const FieldDescriptor* field) {
  switch (field->type()) {
    case FieldDescriptor::TYPE_MESSAGE:
    case FieldDescriptor::TYPE_GROUP:
      return field->message_type()->full_name();
    case FieldDescriptor::TYPE_ENUM:
      return field->enum_type()->full_name();
    default:
      return field->type_name();
  }
}

namespace {

// Fields declared without a label, including those in a oneof, have LABEL_OPTIONAL and read as
// "optional".
std::string LabelName(const FieldDescriptor* field) {
  switch (field->label()) {
    case FieldDescriptor::LABEL_REQUIRED:
      return "required";
    case FieldDescriptor::LABEL_REPEATED:
      return "repeated";
    default:
      return "optional";
  }
}

std::string DefaultText(const FieldDescriptor* field) {
  // With no declared default the result is empty, so an empty default_value in a spec also matches
  // a string field whose declared default is the empty string.
  if (!field->has_default_value()) return "";
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(field->default_value_int32());
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(field->default_value_int64());
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(field->default_value_uint32());
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(field->default_value_uint64());
    case FieldDescriptor::CPPTYPE_BOOL:
      return field->default_value_bool() ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
      // Enum defaults are compared by value name, not by number.
      return field->default_value_enum()->name();
    case FieldDescriptor::CPPTYPE_STRING:
      return field->default_value_string();
    default: {
      // Floats: the text the schema would show (e.g. "0.5", "2").
      std::string text = field->DebugString();
      auto pos = text.find("default = ");
      if (pos == std::string::npos) return "";
      // Skips the 10 characters of "default = ".
      pos += 10;
      // If neither ',' nor ']' follows, end is npos and substr takes the rest of the text.
      auto end = text.find_first_of(",]", pos);
      return text.substr(pos, end - pos);
    }
  }
}

}  // namespace

void ExpectFields(const Descriptor* message,
                  const std::vector<FieldSpec>& fields) {
  ASSERT_NE(message, nullptr);
  // Checking the count first keeps the index loop within both vectors; fields are matched by
  // declaration position, not by field number.
  ASSERT_EQ(message->field_count(), static_cast<int>(fields.size()))
      << message->full_name();
  for (int i = 0; i < message->field_count(); ++i) {
    const FieldDescriptor* field = message->field(i);
    const FieldSpec& spec = fields[i];
    SCOPED_TRACE(message->full_name() + "." + spec.name);
    EXPECT_EQ(field->name(), spec.name);
    EXPECT_EQ(field->number(), spec.number);
    EXPECT_EQ(LabelName(field), spec.label);
    EXPECT_EQ(FieldTypeName(field), spec.type);
    EXPECT_EQ(DefaultText(field), spec.default_value);
    // real_containing_oneof is null for the synthetic oneof that a proto3 optional field gets, so
    // such a field expects an empty oneof name.
    const auto* oneof = field->real_containing_oneof();
    EXPECT_EQ(oneof ? oneof->name() : "", spec.oneof);
  }
}

void ExpectEnumValues(const EnumDescriptor* enum_type,
                      const std::vector<std::pair<std::string, int>>& values) {
  ASSERT_NE(enum_type, nullptr);
  std::vector<std::pair<std::string, int>> actual;
  // Name and number pairs must match in declaration order, one entry per declared value.
  for (int i = 0; i < enum_type->value_count(); ++i) {
    actual.emplace_back(enum_type->value(i)->name(),
                        enum_type->value(i)->number());
  }
  EXPECT_EQ(actual, values) << enum_type->full_name();
}

// Lower case, two digits per byte, no separators: the bytes 0x08 0x96 give "0896".
std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // c is an unsigned char, so c >> 4 stays within 0..15 even for bytes from 0x80 up.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

// Accepts either letter case and skips blanks, so "08 96" and "0896" both give the bytes 0x08,
// 0x96; a trailing unpaired digit is dropped.
std::string FromHex(const std::string& hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  };
  std::string out;
  // Holds the first digit of a pair; -1 means no digit is pending.
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    if (high < 0) {
      high = nibble(c);
    } else {
      out.push_back(static_cast<char>(high << 4 | nibble(c)));
      high = -1;
    }
  }
  return out;
}

void ExpectExtensions(const FileDescriptor* file,
                      const std::vector<ExtensionSpec>& extensions) {
  ASSERT_NE(file, nullptr);
  // As with fields, the count is checked before the index loop, and extensions are matched by
  // declaration position.
  ASSERT_EQ(file->extension_count(), static_cast<int>(extensions.size()))
      << file->name();
  for (int i = 0; i < file->extension_count(); ++i) {
    const FieldDescriptor* extension = file->extension(i);
    const ExtensionSpec& spec = extensions[i];
    SCOPED_TRACE(file->name() + ": " + spec.name);
    EXPECT_EQ(extension->name(), spec.name);
    EXPECT_EQ(extension->number(), spec.number);
    // The extendee is given as the extended message's full name.
    EXPECT_EQ(extension->containing_type()->full_name(), spec.extendee);
    EXPECT_EQ(LabelName(extension), spec.label);
    EXPECT_EQ(FieldTypeName(extension), spec.type);
    EXPECT_EQ(DefaultText(extension), spec.default_value);
  }
}

}  // namespace testing
}  // namespace quarn

namespace quarn {
namespace testing {

// Each pair is start and end as the descriptor stores them, with end exclusive: "reserved 2, 15 to
// 17;" reads as {2, 3} and {15, 18}.
void ExpectReservedRanges(const Descriptor* message,
                          const std::vector<std::pair<int, int>>& ranges) {
  ASSERT_NE(message, nullptr);
  std::vector<std::pair<int, int>> actual;
  for (int i = 0; i < message->reserved_range_count(); ++i) {
    actual.emplace_back(message->reserved_range(i)->start,
                        message->reserved_range(i)->end);
  }
  EXPECT_EQ(actual, ranges) << message->full_name();
}

namespace {
// The only path from the static Handle back to an instance; it is set in the constructor and
// cleared in the destructor.
ProtobufLogCapture* active_capture = nullptr;
}  // namespace

ProtobufLogCapture::ProtobufLogCapture() {
  active_capture = this;
  // The handler that was installed before is kept so the destructor can put it back.
  previous_handler_ = google::protobuf::SetLogHandler(&Handle);
}

ProtobufLogCapture::~ProtobufLogCapture() {
  google::protobuf::SetLogHandler(previous_handler_);
  active_capture = nullptr;
}

void ProtobufLogCapture::Handle(google::protobuf::LogLevel /*level*/,
                                const char* /*filename*/, int /*line*/,
                                const std::string& message) {
  // Level, file and line are dropped; each message becomes one line of text_, and nothing is kept
  // while no capture is active.
  if (active_capture != nullptr) active_capture->text_ += message + "\n";
}

// Checks that an enum number the schema does not declare is kept as an unknown field rather than
// set: the field reads as absent with value c.reads, a required field leaves the message
// uninitialized, exactly one unknown field carries the field's number, and serializing gives
// c.written_back.
void ExpectUndeclaredEnumNumberKept(const UndeclaredEnumCase& c) {
  SCOPED_TRACE(c.prototype->GetDescriptor()->name() + " " + c.hex);
  std::unique_ptr<google::protobuf::Message> message(c.prototype->New());
  // Partial parsing succeeds even with required fields unset, which the IsInitialized check below
  // depends on.
  ASSERT_TRUE(message->ParsePartialFromString(FromHex(c.hex)));
  const FieldDescriptor* field =
      message->GetDescriptor()->FindFieldByName(c.field);
  ASSERT_NE(field, nullptr) << c.field;
  ASSERT_EQ(field->cpp_type(), FieldDescriptor::CPPTYPE_ENUM) << c.field;
  const auto* reflection = message->GetReflection();
  EXPECT_FALSE(reflection->HasField(*message, field));
  EXPECT_EQ(reflection->GetEnumValue(*message, field), c.reads);
  if (field->is_required()) {
    EXPECT_FALSE(message->IsInitialized());
  }
  const auto& unknown = reflection->GetUnknownFields(*message);
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), field->number());
  // Both sides go through ToHex so a mismatch prints as hex, and FromHex first removes any blanks
  // and letter-case differences from c.written_back.
  EXPECT_EQ(ToHex(message->SerializePartialAsString()),
            ToHex(FromHex(c.written_back)));
}

// Checks both directions: the message serializes to exactly these bytes, and parsing those bytes
// back leaves no unknown fields and serializes to the same bytes again.
void ExpectEncodesAs(const google::protobuf::Message& message,
                     const std::string& hex) {
  SCOPED_TRACE(message.GetDescriptor()->name() + " " + hex);
  const std::string bytes = FromHex(hex);
  EXPECT_EQ(ToHex(message.SerializePartialAsString()), ToHex(bytes));
  std::unique_ptr<google::protobuf::Message> parsed(message.New());
  ASSERT_TRUE(parsed->ParsePartialFromString(bytes));
  EXPECT_EQ(parsed->GetReflection()->GetUnknownFields(*parsed).field_count(),
            0);
  EXPECT_EQ(ToHex(parsed->SerializePartialAsString()), ToHex(bytes));
}

}  // namespace testing
}  // namespace quarn
