#include <string>

#include "gtest/gtest.h"
#include "rpc/stream_body.pb.h"
#include "testing/schema_test_util.h"

namespace corvane {
namespace rpc {
namespace {

using ::quarn::testing::ExpectFields;
using ::quarn::testing::ExpectFileHeader;
using ::quarn::testing::ExpectTopLevelTypes;
using ::quarn::testing::FindSchemaFile;
using ::quarn::testing::FromHex;
using ::quarn::testing::ProtobufLogCapture;
using ::quarn::testing::ToHex;

TEST(StreamBodySchema, FileAndMessageMatchTheirTables) {
  const auto* file = FindSchemaFile("rpc/stream_body.proto");
  ASSERT_NE(file, nullptr);
  ExpectFileHeader(file, "corvane.rpc", "proto3", {"rpc/status.proto"});
  ExpectTopLevelTypes(file, {"StreamBody"}, {});
  ExpectFields(StreamBody::descriptor(),
               {{1, "messages", "repeated", "bytes"},
                {2, "status", "optional", "corvane.rpc.Status"},
                {15, "noop", "repeated", "bytes"}});
}

TEST(StreamBodySchema, Encodings) {
  StreamBody empty_entry;
  empty_entry.add_messages("");
  StreamBody empty_status;
  empty_status.mutable_status();
  StreamBody full;
  full.add_noop("n");
  full.mutable_status()->set_code(3);
  full.add_messages("a");
  full.add_messages(std::string("\x00\xff", 2));
  struct Case {
    const char* label;
    const StreamBody* body;
    const char* hex;
  };
  const Case kCases[] = {
      {"empty messages entry", &empty_entry, "0a00"},
      {"set but empty status", &empty_status, "1200"},
      {"every field", &full, "0a0161 0a0200ff 12020803 7a016e"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ToHex(c.body->SerializeAsString()), ToHex(FromHex(c.hex)))
        << c.label;
  }
}

TEST(StreamBodySchema, RecordsWithoutMessagesParse) {
  const char* const kInputs[] = {
      "7a00",        // an empty noop entry
      "7a0378797a",  // a noop entry
      "1200",        // an empty status
      "12020801",    // a status
      "1801",        // an unknown varint field
      "220100",      // an unknown length-delimited field
  };
  for (const char* hex : kInputs) {
    SCOPED_TRACE(hex);
    StreamBody body;
    ASSERT_TRUE(body.ParseFromString(FromHex(hex)));
    EXPECT_EQ(body.messages_size(), 0);
    // Unknown fields come back out unchanged.
    EXPECT_EQ(ToHex(body.SerializeAsString()), hex);
  }
}

TEST(StreamBodySchema, ConcatenatedRecordsParseAsOne) {
  StreamBody first;
  first.add_messages("a");
  first.mutable_status()->set_code(7);
  first.add_noop("");
  StreamBody second;
  second.add_messages("b");
  second.add_noop("x");
  second.mutable_status()->set_message("m");

  StreamBody merged;
  ASSERT_TRUE(merged.ParseFromString(first.SerializeAsString() +
                                     second.SerializeAsString()));
  ASSERT_EQ(merged.messages_size(), 2);
  EXPECT_EQ(merged.messages(0), "a");
  EXPECT_EQ(merged.messages(1), "b");
  ASSERT_EQ(merged.noop_size(), 2);
  EXPECT_EQ(merged.noop(0), "");
  EXPECT_EQ(merged.noop(1), "x");
  // The second status is merged into the first, not put in its place.
  EXPECT_EQ(merged.status().code(), 7);
  EXPECT_EQ(merged.status().message(), "m");
}

// A reader that re-parses its buffer after every byte relies on this: each
// complete top-level field parses by itself, and no shorter prefix does.
TEST(StreamBodySchema, OnlyACompleteFieldParses) {
  const char* const kFields[] = {
      "0a03616263",      // messages entry "abc"
      "0a00",            // empty messages entry
      "12050803120161",  // status {code 3, message "a"}
      "7a0100",          // noop entry
      "a0069601",        // unknown field 100, varint 150
  };
  for (const char* hex : kFields) {
    SCOPED_TRACE(hex);
    const std::string bytes = FromHex(hex);
    StreamBody body;
    for (size_t length = 1; length < bytes.size(); ++length) {
      EXPECT_FALSE(body.ParseFromString(bytes.substr(0, length))) << length;
    }
    EXPECT_TRUE(body.ParseFromString(bytes));
  }
}

TEST(StreamBodySchema, StatusWithInvalidUtf8MakesTheRecordFail) {
  ProtobufLogCapture log;
  StreamBody body;
  EXPECT_FALSE(body.ParseFromString(FromHex("0a0161 1203 1201ff")));
  EXPECT_NE(log.text().find("corvane.rpc.Status.message"), std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace rpc
}  // namespace corvane
