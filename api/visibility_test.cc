/*
 * Checks api/visibility.proto: its two messages and their reserved ranges, six extensions that
 * share one number across different options messages, and the restriction both messages carry on
 * themselves. ExpectTypedRoundTrip is instantiated once per options type and checks exact bytes
 * and a typed read back. Further tests show reserved numbers kept as unknown fields on parse, and
 * invalid UTF-8 in restriction failing the parse while still being written out.
 */
#include <memory>
#include <string>

#include "api/visibility.pb.h"
#include "google/protobuf/descriptor.pb.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace corvane {
namespace api {
namespace {

using ::quarn::testing::ExpectExtensions;
using ::quarn::testing::ExpectFields;
using ::quarn::testing::ExpectFileHeader;
using ::quarn::testing::ExpectReservedRanges;
using ::quarn::testing::ExpectTopLevelTypes;
using ::quarn::testing::FindSchemaFile;
using ::quarn::testing::FromHex;
using ::quarn::testing::ProtobufLogCapture;
using ::quarn::testing::ToHex;

// Expected message_visibility restriction on both messages; compared as one exact string, so the
// order and the comma matter.
constexpr char kRestrictedMessages[] = "CORVANE_INTERNAL,VELDRAN";

TEST(VisibilitySchema, FileAndMessagesMatchTheirTables) {
  const auto* file = FindSchemaFile("api/visibility.proto");
  ASSERT_NE(file, nullptr);
  ExpectFileHeader(file, "corvane.api", "proto3",
                   {"google/protobuf/descriptor.proto"});
  ExpectTopLevelTypes(file, {"Visibility", "VisibilityRule"}, {});
  ExpectFields(Visibility::descriptor(),
               {{1, "rules", "repeated", "corvane.api.VisibilityRule"}});
  ExpectFields(VisibilityRule::descriptor(),
               {{1, "selector", "optional", "string"},
                {2, "restriction", "optional", "string"}});
  // Ranges are start and end with the end exclusive: Visibility reserves 2 and 3 as two separate
  // ranges, VisibilityRule reserves only 3.
  ExpectReservedRanges(Visibility::descriptor(), {{2, 3}, {3, 4}});
  ExpectReservedRanges(VisibilityRule::descriptor(), {{3, 4}});
}

TEST(VisibilitySchema, ExtensionsShareOneNumberAcrossOptionKinds) {
  const auto* file = FindSchemaFile("api/visibility.proto");
  const std::string kRule = "corvane.api.VisibilityRule";
  // Sharing a number is allowed because each extension targets a different options message.
  ExpectExtensions(
      file, {{72295727, "api_visibility", "google.protobuf.ServiceOptions",
              "optional", kRule},
             {72295727, "method_visibility", "google.protobuf.MethodOptions",
              "optional", kRule},
             {72295727, "message_visibility", "google.protobuf.MessageOptions",
              "optional", kRule},
             {72295727, "field_visibility", "google.protobuf.FieldOptions",
              "optional", kRule},
             {72295727, "enum_visibility", "google.protobuf.EnumOptions",
              "optional", kRule},
             {72295727, "value_visibility", "google.protobuf.EnumValueOptions",
              "optional", kRule}});
}

TEST(VisibilitySchema, BothMessagesCarryTheirOwnRestriction) {
  for (const auto* message :
       {Visibility::descriptor(), VisibilityRule::descriptor()}) {
    SCOPED_TRACE(message->full_name());
    const auto& options = message->options();
    // The option is read from the schema's own message descriptors in the generated pool.
    ASSERT_TRUE(options.HasExtension(message_visibility));
    EXPECT_EQ(options.GetExtension(message_visibility).restriction(),
              kRestrictedMessages);
    EXPECT_EQ(options.GetExtension(message_visibility).selector(), "");
    // Nothing else is set on them.
    EXPECT_EQ(options.unknown_fields().field_count(), 0);
  }
}

// Writes a rule through `extension` and reads it back typed from a fresh
// options message parsed from the bytes, which works only for an extension
// registered at load.
template <typename Options, typename Extension>
void ExpectTypedRoundTrip(const Extension& extension) {
  Options options;
  // Only restriction is set, so the expected bytes are the same for all six options types.
  options.MutableExtension(extension)->set_restriction("R");
  const std::string bytes = options.SerializeAsString();
  // Tag of field 72295727 (length-delimited), length 3, restriction "R".
  EXPECT_EQ(ToHex(bytes),
            "fad2e49302"
            "03"
            "120152");

  Options parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  ASSERT_TRUE(parsed.HasExtension(extension));
  EXPECT_EQ(parsed.GetExtension(extension).restriction(), "R");
  // Zero unknown fields shows the extension was registered for this options type when parsing.
  EXPECT_EQ(parsed.unknown_fields().field_count(), 0);
}

// Each call sits in its own scope so that SCOPED_TRACE labels a failure with the extension's name.
TEST(VisibilitySchema, EveryOptionRoundTripsOnItsOwnOptionsMessage) {
  {
    SCOPED_TRACE("api_visibility");
    ExpectTypedRoundTrip<google::protobuf::ServiceOptions>(api_visibility);
  }
  {
    SCOPED_TRACE("method_visibility");
    ExpectTypedRoundTrip<google::protobuf::MethodOptions>(method_visibility);
  }
  {
    SCOPED_TRACE("message_visibility");
    ExpectTypedRoundTrip<google::protobuf::MessageOptions>(message_visibility);
  }
  {
    SCOPED_TRACE("field_visibility");
    ExpectTypedRoundTrip<google::protobuf::FieldOptions>(field_visibility);
  }
  {
    SCOPED_TRACE("enum_visibility");
    ExpectTypedRoundTrip<google::protobuf::EnumOptions>(enum_visibility);
  }
  {
    SCOPED_TRACE("value_visibility");
    ExpectTypedRoundTrip<google::protobuf::EnumValueOptions>(value_visibility);
  }
}

TEST(VisibilitySchema, ReservedNumbersOnTheWireStayUnknownAndAreWrittenBack) {
  struct Case {
    const google::protobuf::Message* prototype;
    const char* input;
    const char* output;
  };
  // Each case gives the input and the expected re-encoding; reserved numbers are not known fields,
  // so they are kept and written after the known ones.
  const Case kCases[] = {
      // Visibility: field 2 (varint 7) and field 3 ("x") around a rule.
      {&Visibility::default_instance(), "1007 0a030a0173 1a0178",
       "0a030a0173 1007 1a0178"},
      // VisibilityRule: field 3 ("x") before the selector.
      {&VisibilityRule::default_instance(), "1a0178 0a0173", "0a0173 1a0178"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    // New() on the default instance yields an empty message of the same type, owned by the
    // unique_ptr.
    std::unique_ptr<google::protobuf::Message> message(c.prototype->New());
    ProtobufLogCapture log;
    // Reserved numbers must not make the parse fail; the captured log is shown if it does.
    ASSERT_TRUE(message->ParseFromString(FromHex(c.input))) << log.text();
    EXPECT_EQ(ToHex(message->SerializeAsString()), ToHex(FromHex(c.output)));
  }
}

TEST(VisibilitySchema, InvalidUtf8RestrictionFailsTheParseNamingTheField) {
  ProtobufLogCapture log;
  VisibilityRule rule;
  // The selector is valid, but the restriction holds invalid UTF-8, so the whole parse fails.
  EXPECT_FALSE(rule.ParseFromString(FromHex("0a0173 1202c328")));
  EXPECT_NE(log.text().find("corvane.api.VisibilityRule.restriction"),
            std::string::npos)
      << log.text();

  // Writing such a text reports the same name and still writes the bytes.
  log.Clear();
  // Clear drops whatever the failed parse left, so only the restriction set next is written.
  rule.Clear();
  rule.set_restriction(std::string("\xc3\x28", 2));
  // Serialization only logs the bad UTF-8 and still emits the bytes unchanged.
  EXPECT_EQ(ToHex(rule.SerializeAsString()), "1202c328");
  EXPECT_NE(log.text().find("corvane.api.VisibilityRule.restriction"),
            std::string::npos)
      << log.text();
}

}  // namespace
}  // namespace api
}  // namespace corvane
