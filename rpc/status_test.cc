/*
 * Pins the corvane.rpc.Status schema. It checks the file header, the top-level types and the field
 * table, then exact wire bytes in both directions for chosen values. It also checks that unknown
 * fields survive a parse and that proto3 UTF-8 checking applies to the message field. The hex
 * helpers, descriptor assertions and protobuf log capture come from the shared schema test
 * utilities.
 */
#include <string>

#include "google/protobuf/any.pb.h"
#include "gtest/gtest.h"
#include "rpc/status.pb.h"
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

TEST(RpcStatusSchema, FileAndMessageMatchTheirTables) {
  const auto* file = FindSchemaFile("rpc/status.proto");
  ASSERT_NE(file, nullptr);
  // The only import is the Any type, which is needed because details holds Any entries.
  ExpectFileHeader(file, "corvane.rpc", "proto3",
                   {"google/protobuf/any.proto"});
  ExpectTopLevelTypes(file, {"Status"}, {});
  ExpectFields(Status::descriptor(),
               {{1, "code", "optional", "int32"},
                {2, "message", "optional", "string"},
                {3, "details", "repeated", "google.protobuf.Any"}});
}

TEST(RpcStatusSchema, Encodings) {
  struct Case {
    const char* label;
    Status status;
    const char* hex;
  };
  Case cases[] = {
      {"zero code and empty message are not written", {}, ""},
      {"negative code takes ten bytes", {}, "08ffffffffffffffffff01"},
      {"details stay packed", {}, "0805 12026e6f 1a08 0a0175 1203010203"},
  };
  // Each status is filled after the array is built, because the aggregate initialiser can only
  // default-construct the messages. Case 0 sets proto3 defaults, which leave no presence and so
  // serialise to nothing.
  cases[0].status.set_code(0);
  cases[0].status.set_message("");
  cases[1].status.set_code(-1);
  cases[2].status.set_code(5);
  cases[2].status.set_message("no");
  google::protobuf::Any* detail = cases[2].status.add_details();
  detail->set_type_url("u");
  detail->set_value(std::string("\x01\x02\x03", 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ToHex(c.status.SerializeAsString()), ToHex(FromHex(c.hex)));
    Status parsed;
    ASSERT_TRUE(parsed.ParseFromString(FromHex(c.hex)));
    // Re-serialising the parsed copy checks that parsing reproduces the same message, not just
    // that parsing succeeds.
    EXPECT_EQ(parsed.SerializeAsString(), c.status.SerializeAsString());
  }
}

TEST(RpcStatusSchema, UnknownFieldsAreKeptAndWrittenBack) {
  Status status;
  // "2003" is field 4 as a varint with value 3. Status does not declare field 4, so it is kept as
  // unknown. On output the known code field comes first and the unknown field follows.
  ASSERT_TRUE(status.ParseFromString(FromHex("2003 0801")));
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(ToHex(status.SerializeAsString()),
            "0801"
            "2003");
}

TEST(RpcStatusSchema, InvalidUtf8MessageIsRefusedOnParseAndReportedOnWrite) {
  ProtobufLogCapture log;
  Status status;
  // "1201ff" is message with the single byte 0xff. Proto3 string checking makes the parse fail,
  // and the log names the offending field.
  EXPECT_FALSE(status.ParseFromString(FromHex("0801 1201ff")));
  EXPECT_NE(log.text().find("corvane.rpc.Status.message"), std::string::npos)
      << log.text();

  log.Clear();
  status.Clear();
  // On write the invalid string is still emitted byte for byte; only a log line reports it.
  status.set_message("\xff");
  EXPECT_EQ(ToHex(status.SerializeAsString()), "1201ff");
  EXPECT_NE(log.text().find("corvane.rpc.Status.message"), std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace rpc
}  // namespace corvane
