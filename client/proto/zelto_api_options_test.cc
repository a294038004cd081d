/*
 * Checks the generated client API options message and its two top-level enums against the declared
 * schema and the protobuf wire format. The first test compares the descriptor of
 * zelto_api_options.proto with the expected field numbers, labels, types, declared defaults and
 * reserved numbers. The middle tests look at what a fresh or cleared message reads, and at how
 * enum values that are not members, or field numbers that are reserved, are kept as unknown fields
 * and written back. The last tests trace repeated strings, negative integers and arbitrary string
 * bytes through serialization and parsing.
 */
#include <string>
#include <vector>

#include "client/proto/zelto_api_options.pb.h"
#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace quarn {
namespace {

using testing::FromHex;
using testing::ToHex;

// These URIs are the declared defaults that FileMatchesItsDeclaration expects and that
// FreshMessageReadsItsDefaults reads back from an unset message.
constexpr char kTokenUri[] = "https://accounts.quarn-test.invalid/oauth2/token";
constexpr char kAuthUri[] = "https://accounts.quarn-test.invalid/oauth2/cl";
constexpr char kBrowserAuthUri[] =
    "https://accounts.quarn-test.invalid/oauth2/auth";
constexpr char kQaServer[] = "https://content.quarn-test.invalid";

TEST(ClientZeltoApiOptions, FileMatchesItsDeclaration) {
  const auto* file =
      testing::FindSchemaFile("client/proto/zelto_api_options.proto");
  ASSERT_NE(file, nullptr);
  testing::ExpectFileHeader(file, "quarn", "proto2", {});
  // The first list names the top-level messages and the second the top-level enums.
  // BackendInstance and InetFamily live at file scope, which is why they are used unqualified
  // below.
  testing::ExpectTopLevelTypes(file, {"ZeltoApiOptions"},
                               {"BackendInstance", "InetFamily"});
  testing::ExpectEnumValues(BackendInstance_descriptor(), {{"PROD", 0},
                                                           {"CORP", 1},
                                                           {"SCARY", 2},
                                                           {"SANDBOX_PROD", 3},
                                                           {"SANDBOX_CORP", 4},
                                                           {"SANDBOX_SCARY", 5},
                                                           {"QA", 6},
                                                           {"LOCAL", 7}});
  testing::ExpectEnumValues(
      InetFamily_descriptor(),
      {{"NOT_SET", 0}, {"IPV4_ONLY", 1}, {"IPV6_ONLY", 2}, {"ANY", 3}});
  // Entries carry a fifth element only where the field declares a default. Numbers 1, 17, 20, 21,
  // 22 and 30 are absent because they are reserved.
  testing::ExpectFields(
      ZeltoApiOptions::descriptor(),
      {
          {2, "qa_server", "optional", "string", kQaServer},
          {3, "cacerts_path", "optional", "string"},
          {4, "user_agent", "optional", "string"},
          {5, "client_id", "optional", "string"},
          {6, "client_secret", "optional", "string"},
          {7, "redirect_uri", "optional", "string",
           "urn:ietf:wg:oauth:2.0:oob"},
          {8, "token_uri", "optional", "string", kTokenUri},
          {9, "auth_uri", "optional", "string", kAuthUri},
          {10, "scopes", "repeated", "string"},
          {11, "proxy_config", "optional", "string"},
          {12, "OBSOLETE_proxy_port", "optional", "int32"},
          {13, "refresh_token", "optional", "string"},
          {14, "access_token", "optional", "string"},
          {15, "email", "optional", "string"},
          {16, "email_verified", "optional", "bool", "false"},
          {18, "oauth_timeout_ms", "optional", "int64", "60000"},
          {19, "cloud_store_timeout_ms", "optional", "int64", "60000"},
          {23, "backend_instance", "optional", "quarn.BackendInstance", "PROD"},
          {24, "num_prefetched_cloud_ids", "optional", "int32", "1000"},
          {25, "authorize_new_user", "optional", "bool", "false"},
          {26, "gantry_trace_email", "optional", "string"},
          {27, "gantry_trace_token", "optional", "string"},
          {28, "unsafe_network", "optional", "bool", "false"},
          {29, "gantry_trace_regex", "optional", "string"},
          {31, "language_code", "optional", "string"},
          {32, "browser_auth_uri", "optional", "string", kBrowserAuthUri},
          {33, "disable_crl_check", "optional", "bool", "false"},
          {34, "proxy_exceptions", "optional", "string"},
          {35, "inet_family", "optional", "quarn.InetFamily", "ANY"},
          {36, "wrenly_trace_regex", "optional", "string"},
          {37, "metadata_server_auth_uri", "optional", "string"},
          {38, "use_legacy_domain_permission_behavior", "optional", "bool",
           "true"},
      });
  // The pairs cover exactly the numbers fed to ReservedNumbersAreKeptAsUnknown: 1, 17, 20, 21, 22
  // and 30. Numbers 20 to 22 appear as three separate one-number entries.
  testing::ExpectReservedRanges(
      ZeltoApiOptions::descriptor(),
      {{1, 2}, {17, 18}, {20, 21}, {21, 22}, {22, 23}, {30, 31}});
  EXPECT_EQ(ZeltoApiOptions::descriptor()->reserved_name_count(), 0);
}

TEST(ClientZeltoApiOptions, EnumValidityTests) {
  for (int n = -2; n <= 9; ++n) {
    // The range -2..9 goes past both ends of each enum. Both enums start at 0, unlike
    // TraceEvent.Type.
    EXPECT_EQ(BackendInstance_IsValid(n), n >= 0 && n <= 7) << n;
    EXPECT_EQ(InetFamily_IsValid(n), n >= 0 && n <= 3) << n;
  }
}

TEST(ClientZeltoApiOptions, FreshMessageReadsItsDefaults) {
  ZeltoApiOptions options;
  EXPECT_EQ(options.qa_server(), kQaServer);
  EXPECT_EQ(options.redirect_uri(), "urn:ietf:wg:oauth:2.0:oob");
  EXPECT_EQ(options.token_uri(), kTokenUri);
  EXPECT_EQ(options.auth_uri(), kAuthUri);
  EXPECT_EQ(options.browser_auth_uri(), kBrowserAuthUri);
  EXPECT_EQ(options.client_secret(), "");
  EXPECT_EQ(options.refresh_token(), "");
  EXPECT_EQ(options.access_token(), "");
  EXPECT_EQ(options.scopes_size(), 0);
  EXPECT_EQ(options.obsolete_proxy_port(), 0);
  EXPECT_EQ(options.oauth_timeout_ms(), 60000);
  EXPECT_EQ(options.cloud_store_timeout_ms(), 60000);
  EXPECT_EQ(options.backend_instance(), PROD);
  EXPECT_EQ(options.num_prefetched_cloud_ids(), 1000);
  EXPECT_EQ(options.inet_family(), ANY);
  EXPECT_TRUE(options.use_legacy_domain_permission_behavior());
  EXPECT_FALSE(options.email_verified());

  // ListFields returns only the fields that are set, so an empty result together with the empty
  // serialization shows that reading defaults sets nothing.
  std::vector<const google::protobuf::FieldDescriptor*> present;
  options.GetReflection()->ListFields(options, &present);
  EXPECT_TRUE(present.empty());
  EXPECT_TRUE(options.IsInitialized());
  EXPECT_EQ(options.SerializeAsString(), "");

  // Unset string fields share the one default built at load.
  EXPECT_EQ(&options.token_uri(),
            &ZeltoApiOptions::default_instance().token_uri());
  // Setting the field gives this message its own string, while the shared default stays untouched,
  // as the next two checks confirm.
  options.set_token_uri("https://other.quarn-test.invalid/t");
  EXPECT_NE(&options.token_uri(),
            &ZeltoApiOptions::default_instance().token_uri());
  EXPECT_EQ(ZeltoApiOptions::default_instance().token_uri(), kTokenUri);
}

TEST(ClientZeltoApiOptions, ClearRestoresATrueDefault) {
  ZeltoApiOptions options;
  options.set_use_legacy_domain_permission_behavior(false);
  options.set_qa_server("https://qa.quarn-test.invalid");
  // Clear resets presence rather than writing false or an empty string, so the getters fall back
  // to the declared defaults, including true for use_legacy_domain_permission_behavior.
  options.Clear();
  EXPECT_FALSE(options.has_use_legacy_domain_permission_behavior());
  EXPECT_TRUE(options.use_legacy_domain_permission_behavior());
  EXPECT_FALSE(options.has_qa_server());
  EXPECT_EQ(options.qa_server(), kQaServer);
}

// Enum fields test the low 32 bits of the number read; a non-member goes to
// the unknown fields whole and comes back after the known fields.
TEST(ClientZeltoApiOptions, EnumFieldsKeepNonMembersAsUnknown) {
  struct Case {
    const char* input;
    bool backend_set;
    BackendInstance backend;
    bool inet_set;
    InetFamily inet;
    const char* written_back;
  };
  // b801 is field 23 (backend_instance) and 9802 is field 35 (inet_family) as two-byte tags. 8 is
  // outside BackendInstance and 4 is outside InetFamily. In the fourth case the written bytes put
  // known field 35 first and the unknown field 23 after it, even though the input had them the
  // other way round.
  const Case kCases[] = {
      {"b80108", false, PROD, false, ANY, "b80108"},
      {"980204", false, PROD, false, ANY, "980204"},
      {"b801ffffffffffffffffff01", false, PROD, false, ANY,
       "b801ffffffffffffffffff01"},
      // A non-member ahead of a member of the other field.
      {"b80108 980201", false, PROD, true, IPV4_ONLY, "980201 b80108"},
      // 2^32 + 6: the low 32 bits are QA.
      {"b8018680808010", true, QA, false, ANY, "b80106"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    ZeltoApiOptions options;
    ASSERT_TRUE(options.ParseFromString(FromHex(c.input)));
    EXPECT_EQ(options.has_backend_instance(), c.backend_set);
    EXPECT_EQ(options.backend_instance(), c.backend);
    EXPECT_EQ(options.has_inet_family(), c.inet_set);
    EXPECT_EQ(options.inet_family(), c.inet);
    // Both sides go through the hex helpers, so the spaces in the expected strings do not affect
    // the comparison.
    EXPECT_EQ(ToHex(options.SerializeAsString()),
              ToHex(FromHex(c.written_back)));
  }
}

TEST(ClientZeltoApiOptions, ReservedNumbersAreKeptAsUnknown) {
  // One varint field each for 1, 17, 20, 21, 22 and 30.
  for (const char* hex :
       {"0801", "8801 01", "a001 01", "a801 01", "b001 01", "f001 01"}) {
    SCOPED_TRACE(hex);
    ZeltoApiOptions options;
    // Reserved numbers are simply undeclared to the parser, so the parse succeeds.
    ASSERT_TRUE(options.ParseFromString(FromHex(hex)));
    // Each input holds exactly one unknown varint field and nothing else, so the count is one.
    EXPECT_EQ(options.unknown_fields().field_count(), 1);
    EXPECT_EQ(ToHex(options.SerializeAsString()), ToHex(FromHex(hex)));
  }
}

TEST(ClientZeltoApiOptions, RepeatedAndNegativeValuesOnTheWire) {
  ZeltoApiOptions options;
  options.add_scopes("a");
  options.add_scopes("bc");
  // Negative int32 values are sign-extended to ten-byte varints, as in the fe..01 bytes after tag
  // 0x60 (field 12). Field 24 takes the two-byte tag c0 01. The scopes entries are written once
  // each under tag 0x52 (field 10), in the order they were added.
  options.set_obsolete_proxy_port(-2);
  options.set_num_prefetched_cloud_ids(-1);
  const std::string kHex =
      "520161 52026263"
      "60feffffffffffffffff01"
      "c001ffffffffffffffffff01";
  EXPECT_EQ(ToHex(options.SerializeAsString()), ToHex(FromHex(kHex)));

  ZeltoApiOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  ASSERT_EQ(parsed.scopes_size(), 2);
  EXPECT_EQ(parsed.scopes(1), "bc");
  EXPECT_EQ(parsed.obsolete_proxy_port(), -2);
  EXPECT_EQ(parsed.num_prefetched_cloud_ids(), -1);
}

TEST(ClientZeltoApiOptions, StringsPassAnyBytes) {
  // The explicit length keeps the embedded zero byte, which a constructor taking only a pointer
  // would stop at.
  const std::string kBytes("\xff\xfe\x00x", 4);
  ZeltoApiOptions options;
  options.set_email(kBytes);
  // Debug builds of the runtime log a warning for such strings; it refuses
  // nothing.
  testing::ProtobufLogCapture capture;
  const std::string wire = options.SerializeAsString();
  // 0x7a is field 15 with length-delimited type, followed by the length 4 and the bytes unchanged.
  EXPECT_EQ(ToHex(wire), "7a04fffe0078");
  ZeltoApiOptions parsed;
  ASSERT_TRUE(parsed.ParseFromString(wire));
  EXPECT_EQ(parsed.email(), kBytes);
}

}  // namespace
}  // namespace quarn
