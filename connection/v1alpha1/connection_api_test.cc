/*
 * Checks the connection API schema through its generated C++ classes and descriptors, pinning both
 * its declared shape and its exact wire bytes. The descriptor tests look up the schema file, its
 * messages, the map entry type and the service's HTTP rules, and compare each with an inline
 * table. The encoding tests build messages, serialize them and compare the hex, then parse the
 * same hex back and check the values. ProtobufLogCapture collects library log text so that UTF-8
 * failures can be matched by field name. Each test stands alone; they share only kPackage and
 * Qualified.
 */
#include <string>

#include "api/annotations.pb.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "google/protobuf/io/coded_stream.h"
#include "google/protobuf/io/zero_copy_stream_impl_lite.h"
#include "gtest/gtest.h"
#include "rpc/stream_body.pb.h"
#include "testing/schema_test_util.h"

namespace corvane {
namespace hollyrun {
namespace vpm {
namespace connection {
namespace v1alpha1 {
namespace {

using ::quarn::testing::ExpectFields;
using ::quarn::testing::ExpectFileHeader;
using ::quarn::testing::ExpectTopLevelTypes;
using ::quarn::testing::FindSchemaFile;
using ::quarn::testing::FromHex;
using ::quarn::testing::ProtobufLogCapture;
using ::quarn::testing::ToHex;

// Package prefix for every fully qualified type name compared below; ExpectFileHeader and every
// Qualified name depend on it matching the schema's package line.
constexpr char kPackage[] = "corvane.hollyrun.vpm.connection.v1alpha1";

// Joins the package and a local name with a dot, e.g. "Ack" becomes
// "corvane.hollyrun.vpm.connection.v1alpha1.Ack"; nested names pass through whole, as in
// "Message.DataEntry".
std::string Qualified(const std::string& name) {
  return std::string(kPackage) + "." + name;
}

TEST(ConnectionApiSchema, FileAndMessagesMatchTheirTables) {
  const auto* file = FindSchemaFile("connection/v1alpha1/connection_api.proto");
  ASSERT_NE(file, nullptr);
  ExpectFileHeader(file, kPackage, "proto3",
                   {"api/annotations.proto", "google/protobuf/empty.proto",
                    "google/protobuf/timestamp.proto"});
  ExpectTopLevelTypes(
      file,
      {"ConnectRequest", "ConnectResponse", "ConnectDownstreamResponse",
       "AckRequest", "Ack", "Message"},
      {});
  EXPECT_EQ(file->extension_count(), 0);

  // The last entry of a row names the oneof that holds the field; the oneof tests below use
  // request_type and response_type by these names.
  ExpectFields(ConnectRequest::descriptor(),
               {{1, "ack", "optional", Qualified("Ack"), "", "request_type"}});
  ExpectFields(
      ConnectResponse::descriptor(),
      {{1, "message", "optional", Qualified("Message"), "", "response_type"}});
  ExpectFields(
      ConnectDownstreamResponse::descriptor(),
      {{1, "message", "optional", Qualified("Message"), "", "response_type"}});
  ExpectFields(AckRequest::descriptor(),
               {{1, "ack", "optional", Qualified("Ack")}});
  ExpectFields(Ack::descriptor(), {{1, "message_id", "optional", "string"}});
  ExpectFields(Message::descriptor(),
               {{1, "message_id", "optional", "string"},
                {2, "create_time", "optional", "google.protobuf.Timestamp"},
                {3, "expire_time", "optional", "google.protobuf.Timestamp"},
                {4, "data", "repeated", Qualified("Message.DataEntry")},
                {5, "binary_data", "optional", "bytes"},
                {6, "topic", "optional", "string"}});

  // A map field appears in the table as a repeated DataEntry message, so is_map and the entry's
  // own key and value fields are checked separately.
  const auto* data = Message::descriptor()->FindFieldByName("data");
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->is_map());
  ExpectFields(data->message_type(), {{1, "key", "optional", "string"},
                                      {2, "value", "optional", "string"}});
}

TEST(ConnectionApiSchema, ServiceMethodsAndTheirHttpMapping) {
  struct ExpectedMethod {
    const char* name;
    std::string input;
    std::string output;
    bool client_streaming;
    bool server_streaming;
    bool has_http;
    api::HttpRule::PatternCase pattern;
    const char* path;
    const char* body;
  };
  // Rows follow the service's declaration order, because the loop pairs method(i) with
  // kMethods[i]; Connect has no HTTP rule, so its row expects the empty defaults.
  const ExpectedMethod kMethods[] = {
      {"Connect", Qualified("ConnectRequest"), Qualified("ConnectResponse"),
       true, true, false, api::HttpRule::PATTERN_NOT_SET, "", ""},
      {"ConnectDownstream", "google.protobuf.Empty",
       Qualified("ConnectDownstreamResponse"), false, true, true,
       api::HttpRule::kGet, "/v1alpha1:connectDownstream", ""},
      {"Ack", Qualified("AckRequest"), "google.protobuf.Empty", false, false,
       true, api::HttpRule::kPost, "/v1alpha1:ack", "*"},
  };
  const auto* file = FindSchemaFile("connection/v1alpha1/connection_api.proto");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->service_count(), 1);
  const auto* service = file->service(0);
  EXPECT_EQ(service->full_name(), Qualified("ConnectionApi"));
  // Asserting the count first keeps kMethods[i] in range inside the loop.
  ASSERT_EQ(service->method_count(), 3);
  for (int i = 0; i < service->method_count(); ++i) {
    const auto* method = service->method(i);
    const ExpectedMethod& want = kMethods[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(method->name(), want.name);
    EXPECT_EQ(method->input_type()->full_name(), want.input);
    EXPECT_EQ(method->output_type()->full_name(), want.output);
    EXPECT_EQ(method->client_streaming(), want.client_streaming);
    EXPECT_EQ(method->server_streaming(), want.server_streaming);

    const auto& options = method->options();
    EXPECT_EQ(options.HasExtension(api::http), want.has_http);
    // GetExtension returns a default HttpRule when the option is absent, so the Connect row is
    // still checked, against PATTERN_NOT_SET and empty strings.
    const api::HttpRule& rule = options.GetExtension(api::http);
    EXPECT_EQ(rule.pattern_case(), want.pattern);
    // get and post belong to one pattern oneof, so at most one is non-empty and the sum equals
    // whichever path is set, or "" when neither is.
    EXPECT_EQ(rule.get() + rule.post(), want.path);
    EXPECT_EQ(rule.body(), want.body);
    // Nothing else of the rule is set.
    api::HttpRule expected;
    expected.set_body(want.body);
    if (want.pattern == api::HttpRule::kGet) expected.set_get(want.path);
    if (want.pattern == api::HttpRule::kPost) expected.set_post(want.path);
    // Both rules write their set fields in field-number order, so equal bytes show the method's
    // rule holds only the pattern and body and no other field.
    EXPECT_EQ(rule.SerializeAsString(), expected.SerializeAsString());
    EXPECT_FALSE(options.HasExtension(api::method_visibility));
    // Options keep any field they could not decode as unknown, so zero here means nothing
    // unrecognized is attached to the method.
    EXPECT_EQ(options.unknown_fields().field_count(), 0);
  }
}

TEST(ConnectionApiSchema, AckRequestBytes) {
  struct Case {
    const char* message_id;
    const char* hex;
  };
  // "0a050a03616263" is AckRequest field 1 (tag 0a) with length 5, wrapping Ack field 1 with
  // length 3 and the bytes of "abc".
  const Case kCases[] = {
      {"abc", "0a050a03616263"},
      // A set but empty Ack is still written.
      {"", "0a00"},
  };
  for (const Case& c : kCases) {
    AckRequest request;
    // mutable_ack marks ack present even when message_id stays empty, which is what makes the
    // second case write "0a00".
    request.mutable_ack()->set_message_id(c.message_id);
    EXPECT_EQ(ToHex(request.SerializeAsString()), c.hex) << c.message_id;
    AckRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(FromHex(c.hex)));
    EXPECT_TRUE(parsed.has_ack());
    EXPECT_EQ(parsed.ack().message_id(), c.message_id);
  }
  // With ack never touched nothing is present, so a default request encodes to zero bytes.
  EXPECT_EQ(AckRequest().SerializeAsString(), "");
}

// Message {message_id "m1", data {"version": "17"}, topic "t"}.
constexpr char kMessageHex[] =
    "0a026d31"
    "220d0a0776657273696f6e12023137"
    "320174";

// kMessageHex is 22 bytes: field 1 "m1" (4 bytes), a field 4 map entry with tag 22 and length 13
// holding key "version" and value "17" (15 bytes), and field 6 "t" (3 bytes); 0a16 wraps those 22
// bytes as the response's field 1, and 0a18 wraps the resulting 24 bytes as one StreamBody entry.
TEST(ConnectionApiSchema, StreamBodyCarriesDownstreamResponses) {
  // StreamBody {messages: [ConnectDownstreamResponse {message: <above>}]}.
  const std::string body_hex = std::string("0a18") + "0a16" + kMessageHex;

  rpc::StreamBody body;
  ASSERT_TRUE(body.ParseFromString(FromHex(body_hex)));
  ASSERT_EQ(body.messages_size(), 1);
  ConnectDownstreamResponse response;
  // Each StreamBody entry is held as raw bytes, so the downstream response is parsed from it in a
  // second step.
  ASSERT_TRUE(response.ParseFromString(body.messages(0)));
  ASSERT_EQ(response.response_type_case(), ConnectDownstreamResponse::kMessage);
  const Message& message = response.message();
  EXPECT_EQ(message.message_id(), "m1");
  EXPECT_EQ(message.topic(), "t");
  ASSERT_EQ(message.data().size(), 1u);
  EXPECT_EQ(message.data().at("version"), "17");
  // create_time had no bytes in the input, so the field stays absent.
  EXPECT_FALSE(message.has_create_time());

  // And built the other way round, the same bytes.
  ConnectDownstreamResponse built;
  Message* built_message = built.mutable_message();
  // Setting topic before message_id does not change the output, since serialization writes fields
  // by number.
  built_message->set_topic("t");
  (*built_message->mutable_data())["version"] = "17";
  built_message->set_message_id("m1");
  rpc::StreamBody built_body;
  // add_messages takes the serialized response, mirroring the two-step parse above.
  built_body.add_messages(built.SerializeAsString());
  EXPECT_EQ(ToHex(built_body.SerializeAsString()), body_hex);
}

TEST(ConnectionApiSchema, OneofMembersHavePresenceEvenWhenEmpty) {
  ConnectDownstreamResponse response;
  // An empty stream body entry: no member set.
  ASSERT_TRUE(response.ParseFromString(""));
  EXPECT_EQ(response.response_type_case(),
            ConnectDownstreamResponse::RESPONSE_TYPE_NOT_SET);
  // Bytes without field 1: still no member, the field kept as unknown.
  ASSERT_TRUE(response.ParseFromString(FromHex("1001")));
  // "1001" is tag 10, field 2 as a varint, with value 1; ConnectDownstreamResponse declares only
  // field 1, so this field is kept and written back unchanged.
  EXPECT_FALSE(response.has_message());
  EXPECT_EQ(ToHex(response.SerializeAsString()), "1001");
  // An empty but present message.
  ASSERT_TRUE(response.ParseFromString(FromHex("0a00")));
  EXPECT_TRUE(response.has_message());
  EXPECT_EQ(ToHex(response.SerializeAsString()), "0a00");

  ConnectRequest request;
  // mutable_ack selects the ack member of request_type, which then encodes as an empty field 1.
  request.mutable_ack();
  EXPECT_EQ(ToHex(request.SerializeAsString()), "0a00");
  // Clearing the oneof drops the member entirely, so nothing is written.
  request.clear_request_type();
  EXPECT_EQ(request.SerializeAsString(), "");
}

TEST(ConnectionApiSchema, MessageScalarsHaveNoPresenceButTimesDo) {
  Message message;
  // In proto3 these scalars have no presence, so setting them to empty values writes nothing.
  message.set_message_id("");
  message.set_topic("");
  message.set_binary_data("");
  EXPECT_EQ(message.SerializeAsString(), "");
  // Message fields do keep presence: the untouched expire_time encodes as "1a00" (field 3, length
  // 0), create_time as "12020801" (field 2, length 2, Timestamp field 1 varint 1) and binary_data
  // as "2a02ff00" (field 5); they come out by field number, not in the order they were set.
  message.mutable_expire_time();
  message.mutable_create_time()->set_seconds(1);
  message.set_binary_data(std::string("\xff\x00", 2));
  EXPECT_EQ(ToHex(message.SerializeAsString()),
            "12020801"
            "1a00"
            "2a02ff00");

  // binary_data takes bytes that are no UTF-8.
  Message parsed;
  // The parse keeps presence for both timestamps, including the empty expire_time.
  ASSERT_TRUE(parsed.ParseFromString(message.SerializeAsString()));
  EXPECT_EQ(parsed.binary_data(), std::string("\xff\x00", 2));
  EXPECT_EQ(parsed.create_time().seconds(), 1);
  EXPECT_TRUE(parsed.has_expire_time());
}

TEST(ConnectionApiSchema, DataMapEntries) {
  struct Case {
    const char* label;
    const char* hex;
    const char* key;
    const char* value;
  };
  // Each entry is field 4 (tag 22); inside it tag 0a is the key and 12 the value, so
  // "22060a016b120161" is key "k" with value "a", and a missing key or value reads as the empty
  // string.
  const Case kCases[] = {
      {"a repeated key keeps the last value",
       "22060a016b120161 22060a016b120162", "k", "b"},
      {"an entry without its value", "22030a016b", "k", ""},
      {"an entry without its key", "2203120176", "", "v"},
      {"an empty entry", "2200", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Message message;
    ASSERT_TRUE(message.ParseFromString(FromHex(c.hex)));
    // Duplicate keys collapse into one map element, so every case yields exactly one.
    ASSERT_EQ(message.data().size(), 1u);
    EXPECT_EQ(message.data().begin()->first, c.key);
    EXPECT_EQ(message.data().begin()->second, c.value);
  }
}

TEST(ConnectionApiSchema, DeterministicSerializationSortsDataByKey) {
  Message message;
  auto& data = *message.mutable_data();
  // Keys go in unsorted and each value equals its key, so every expected entry is 22 06 0a 01 X 12
  // 01 X for that letter's byte X.
  for (const char* key : {"c", "a", "d", "b"}) data[key] = key;

  std::string bytes;
  {
    // The inner block ends the CodedOutputStream's life before bytes is read, and its destruction
    // flushes the buffered output into bytes.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream output(&stream);
    // Without this flag map order follows the container; with it entries are sorted by key, giving
    // a, b, c, d.
    output.SetSerializationDeterministic(true);
    ASSERT_TRUE(message.SerializeToCodedStream(&output));
  }
  EXPECT_EQ(ToHex(bytes),
            "22060a0161120161"
            "22060a0162120162"
            "22060a0163120163"
            "22060a0164120164");
}

TEST(ConnectionApiSchema, UnknownFieldsAreKeptAndWrittenBack) {
  Message message;
  // Field 7 (varint 1) and field 9 ("x") around the topic.
  ASSERT_TRUE(message.ParseFromString(FromHex("3801 320174 4a0178")));
  // Unknown fields are held apart from known ones, so on output topic comes first and fields 7 and
  // 9 follow in the order they were read.
  EXPECT_EQ(message.topic(), "t");
  EXPECT_EQ(ToHex(message.SerializeAsString()),
            "320174"
            "3801"
            "4a0178");
}

TEST(ConnectionApiSchema, InvalidUtf8FailsTheWholeParseNamingTheField) {
  struct Case {
    const char* hex;
    const char* field;
  };
  // Each case starts with a valid message_id "m1"; the 0xff byte sits in topic (field 6) or in a
  // data entry's value, and either one fails the whole parse.
  const Case kCases[] = {
      {"0a026d31 3201ff", "Message.topic"},
      {"0a026d31 22060a016b1201ff", "Message.DataEntry.value"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    // A fresh capture per case, so each check sees only that case's log.
    ProtobufLogCapture log;
    Message message;
    EXPECT_FALSE(message.ParseFromString(FromHex(c.hex)));
    // The log names the field by its full name, which Qualified rebuilds from the short one.
    EXPECT_NE(log.text().find(Qualified(c.field)), std::string::npos)
        << log.text();
  }

  // Writing such a value reports the same name and still writes the bytes.
  ProtobufLogCapture log;
  Message message;
  message.set_topic("\xff");
  // Serialization reports the bad string in the log yet still returns its bytes unchanged.
  EXPECT_EQ(ToHex(message.SerializeAsString()), "3201ff");
  EXPECT_NE(log.text().find(Qualified("Message.topic")), std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace v1alpha1
}  // namespace connection
}  // namespace vpm
}  // namespace hollyrun
}  // namespace corvane
