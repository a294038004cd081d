// Helpers for tests that check generated schema descriptors against the tables
// that define them, and for tests that compare wire bytes.
//
//   const auto* file =
//       quarn::testing::FindSchemaFile("client/proto/invalidations.proto");
//   quarn::testing::ExpectFields(
//       quarn::KpmToken::descriptor(),
//       {{1, "value", "optional", "bytes"},
//        {2, "creation_time_ms", "optional", "int64"}});
//
// All checks report through GoogleTest's non-fatal expectations, so one run
// shows every difference.
#ifndef QUARN_TESTING_SCHEMA_TEST_UTIL_H_
#define QUARN_TESTING_SCHEMA_TEST_UTIL_H_

#include <string>
#include <utility>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "google/protobuf/message.h"

namespace quarn {
namespace testing {

// The file named `name` ("dir/file.proto") in the generated pool, or null (with
// a test failure) when no such file was registered.
const google::protobuf::FileDescriptor* FindSchemaFile(const std::string& name);

// Package, syntax ("proto2" or "proto3") and imports, in order, of `file`.
void ExpectFileHeader(const google::protobuf::FileDescriptor* file,
                      const std::string& package, const std::string& syntax,
                      const std::vector<std::string>& dependencies);

// Names (short names) of the top-level messages and enums of `file`, in order.
void ExpectTopLevelTypes(const google::protobuf::FileDescriptor* file,
                         const std::vector<std::string>& messages,
                         const std::vector<std::string>& enums);

// One row of a field table.
struct FieldSpec {
  int number;
  std::string name;
  // "optional", "required" or "repeated" (proto3 singular fields are
  // "optional").
  std::string label;
  // A scalar's type name ("int32", "bytes", ...) or the full name of a message
  // or enum type ("zelto.ds.Status", "google.protobuf.Timestamp").
  std::string type;
  // The declared default as DebugString would print it ("" when none is
  // declared).
  std::string default_value = "";
  // The containing oneof's name, if any.
  std::string oneof = "";
};

// The fields of `message` are exactly `fields`, in declaration order.
void ExpectFields(const google::protobuf::Descriptor* message,
                  const std::vector<FieldSpec>& fields);

// The values of `enum_type` are exactly `values` (name, number), in declaration
// order.
void ExpectEnumValues(const google::protobuf::EnumDescriptor* enum_type,
                      const std::vector<std::pair<std::string, int>>& values);

// The type name used by FieldSpec::type for `field`.
std::string FieldTypeName(const google::protobuf::FieldDescriptor* field);

// Lower-case hex of `bytes`, two digits per byte, no separators.
std::string ToHex(const std::string& bytes);
// The bytes of a hex string; spaces are ignored. REQUIRES: well-formed hex.
std::string FromHex(const std::string& hex);

// One row of an extension table.
struct ExtensionSpec {
  int number;
  std::string name;
  // Full name of the extended message ("google.protobuf.FieldOptions").
  std::string extendee;
  // As in FieldSpec.
  std::string label;
  std::string type;
  std::string default_value = "";
};

// The file-scope extensions of `file` are exactly `extensions`, in declaration
// order.
void ExpectExtensions(const google::protobuf::FileDescriptor* file,
                      const std::vector<ExtensionSpec>& extensions);

// The reserved field-number ranges of `message` are exactly `ranges`, in
// declaration order, each as [start, end) (a single number n is [n, n + 1)).
void ExpectReservedRanges(const google::protobuf::Descriptor* message,
                          const std::vector<std::pair<int, int>>& ranges);

// While alive, collects what the protobuf runtime logs (for example the UTF-8
// errors of proto3 string fields) instead of letting it reach standard error,
// and restores the previous handler when destroyed.
// Thread-safety: not thread-safe; at most one capture at a time.
class ProtobufLogCapture {
 public:
  ProtobufLogCapture();
  ~ProtobufLogCapture();
  ProtobufLogCapture(const ProtobufLogCapture&) = delete;
  ProtobufLogCapture& operator=(const ProtobufLogCapture&) = delete;

  // Every line logged so far, each followed by a newline.
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  static void Handle(google::protobuf::LogLevel level, const char* filename,
                     int line, const std::string& message);

  std::string text_;
  google::protobuf::LogHandler* previous_handler_;
};

// A wire encoding in which a proto2 enum field meets a number that its
// enumeration does not declare.
struct UndeclaredEnumCase {
  // The type of message to parse.
  const google::protobuf::Message* prototype;
  // The input, as FromHex reads it.
  std::string hex;
  // The name of the enum field.
  std::string field;
  // The number the unset field reads: its declared default or first value.
  int reads;
  // The hex the message serializes to again: the known fields, then the
  // unknown ones.
  std::string written_back;
};

// Parses `c.hex` (partially, so that required fields may be missing) and
// expects what a closed enum does with an undeclared number: `c.field` stays
// unset and reads `c.reads` (a required one leaves the message uninitialized),
// the message holds exactly one unknown field, under the field's number, and it
// serializes to `c.written_back`. REQUIRES: the input has no earlier valid
// occurrence of the field.
void ExpectUndeclaredEnumNumberKept(const UndeclaredEnumCase& c);

// Expects `message` to serialize (partially, so that required fields may be
// missing) to `hex` (as FromHex reads it), and those bytes to parse into a
// message of the same type that holds no unknown field and serializes to them
// again.
void ExpectEncodesAs(const google::protobuf::Message& message,
                     const std::string& hex);

}  // namespace testing
}  // namespace quarn

#endif  // QUARN_TESTING_SCHEMA_TEST_UTIL_H_
