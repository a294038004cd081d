/*
 * Checks the schema of a credentials message, a token message and an implementation-type
 * enumeration, then the exact stored bytes of both messages. Round trips use hex helpers from the
 * schema test utilities: a message is serialized and compared as hex, and the same hex is parsed
 * back into a fresh message. The last test feeds bytes with undeclared fields and checks that the
 * parser keeps them and writes them after the known fields.
 */
#include <memory>
#include <string>

#include "client/proto/invalidations.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace quarn {
namespace {

using testing::FromHex;
using testing::ToHex;

TEST(ClientInvalidations, FileMatchesItsDeclaration) {
  const auto* file =
      testing::FindSchemaFile("client/proto/invalidations.proto");
  ASSERT_NE(file, nullptr);
  testing::ExpectFileHeader(file, "quarn", "proto2", {});
  testing::ExpectTopLevelTypes(file, {"KpmCredentials", "KpmToken"},
                               {"KpmImplementationType"});
  testing::ExpectEnumValues(KpmImplementationType_descriptor(),
                            {{"UNKNOWN_KPM_IMPLEMENTATION_TYPE", 0},
                             {"VPM_STREAM", 1},
                             {"VPM_CONNECTION", 2}});
  testing::ExpectFields(KpmCredentials::descriptor(),
                        {{1, "client_id", "optional", "string"},
                         {2, "security_token", "optional", "string"},
                         {3, "version_info", "optional", "string"}});
  testing::ExpectFields(KpmToken::descriptor(),
                        {{1, "value", "optional", "string"},
                         {2, "creation_time_ms", "optional", "int64"}});
}

TEST(ClientInvalidations, ImplementationTypeAcceptsZeroToTwo) {
  // Covers two numbers outside each end of 0..2.
  for (int n = -2; n <= 4; ++n) {
    EXPECT_EQ(KpmImplementationType_IsValid(n), n >= 0 && n <= 2) << n;
  }
}

// The host stores both messages as these bytes between runs.
TEST(ClientInvalidations, StoredBytesOfCredentialsAndToken) {
  KpmCredentials credentials;
  credentials.set_client_id("dev-1");
  credentials.set_security_token("42");
  credentials.set_version_info("v1");
  // Each group is a tag for fields 1, 2 and 3 as length-delimited strings (0x0a, 0x12, 0x1a), a
  // length byte and the text bytes. Both sides pass through ToHex, so the spaces only group the
  // fields for a reader.
  const std::string kCredentials = "0a056465762d31 12023432 1a027631";
  EXPECT_EQ(ToHex(credentials.SerializeAsString()),
            ToHex(FromHex(kCredentials)));

  KpmToken token;
  token.set_value("abc");
  token.set_creation_time_ms(1700000000000);
  // Field 2 is a varint (tag 0x10) holding 1700000000000 in six seven-bit groups, low group first.
  const std::string kToken = "0a03616263 1080d095ffbc31";
  EXPECT_EQ(ToHex(token.SerializeAsString()), ToHex(FromHex(kToken)));

  KpmCredentials read_credentials;
  // Parsing the same hex back must restore every field, so the stored form is a full round trip.
  ASSERT_TRUE(read_credentials.ParseFromString(FromHex(kCredentials)));
  EXPECT_EQ(read_credentials.client_id(), "dev-1");
  EXPECT_EQ(read_credentials.security_token(), "42");
  EXPECT_EQ(read_credentials.version_info(), "v1");
  KpmToken read_token;
  ASSERT_TRUE(read_token.ParseFromString(FromHex(kToken)));
  EXPECT_EQ(read_token.value(), "abc");
  EXPECT_EQ(read_token.creation_time_ms(), 1700000000000);
}

TEST(ClientInvalidations, EmptyBytesAreEmptyMessages) {
  KpmCredentials credentials;
  // An empty buffer is a valid message with every field absent; the getters read empty strings and
  // zero, and writing gives back nothing.
  ASSERT_TRUE(credentials.ParseFromString(""));
  EXPECT_EQ(credentials.client_id(), "");
  EXPECT_EQ(credentials.security_token(), "");
  EXPECT_EQ(credentials.version_info(), "");
  EXPECT_TRUE(credentials.IsInitialized());
  EXPECT_EQ(credentials.SerializeAsString(), "");

  KpmToken token;
  ASSERT_TRUE(token.ParseFromString(""));
  EXPECT_EQ(token.value(), "");
  EXPECT_EQ(token.creation_time_ms(), 0);
  EXPECT_TRUE(token.IsInitialized());
  EXPECT_EQ(token.SerializeAsString(), "");
}

// Data stored by a newer client must survive a read and write by this one.
TEST(ClientInvalidations, UnknownFieldsAreKeptAndWrittenBack) {
  // Each case pairs a prototype, used to build a fresh message of the right type, with the bytes
  // to parse and the bytes expected on output.
  struct Case {
    const google::protobuf::Message* prototype;
    const char* input;
    const char* written_back;
  };
  const Case kCases[] = {
      // Field 4 (string) after the known ones.
      {&KpmCredentials::default_instance(), "0a0178 2203616263",
       "0a0178 2203616263"},
      // Field 99 (varint) ahead of a known field: written after it.
      {&KpmCredentials::default_instance(), "98060a 1a0176", "1a0176 98060a"},
      // Field 3 (fixed32) and field 5 (fixed64) around the token's fields.
      {&KpmToken::default_instance(),
       "1d01020304 0a0174 1005 290102030405060708",
       "0a0174 1005 1d01020304 290102030405060708"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    // New() on a default instance gives an empty message of the same type, so one loop serves both
    // message types.
    std::unique_ptr<google::protobuf::Message> message(c.prototype->New());
    ASSERT_TRUE(message->ParseFromString(FromHex(c.input)));
    // At least one field must land among the unknowns; otherwise the case would not exercise
    // preservation at all.
    EXPECT_GT(
        message->GetReflection()->GetUnknownFields(*message).field_count(), 0);
    // Known fields are written first in number order, then the unknown ones in the order read.
    // That is why field 99 moves behind field 3, and fields 3 and 5 of the token move behind its
    // fields 1 and 2.
    EXPECT_EQ(ToHex(message->SerializeAsString()),
              ToHex(FromHex(c.written_back)));
  }
}

}  // namespace
}  // namespace quarn
