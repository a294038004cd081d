// The connection transport's check-in, registration, token lifetime and
// unregistration on the scripted HTTP client: the exact requests, how each
// reply is read, and that no credential or token reaches a log line.
#include "invalidations/vpm_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/base/logging.h"
#include "invalidations/vpm_connection_register.h"
#include "testing/fake_clock.h"
#include "testing/push/push_test_fixture.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using zelto::ds::Status;

// Base URIs for the two services; the requests go to these with "/checkin" and "/register"
// appended, as the URL checks below expect.
constexpr char kCheckinUri[] = "https://checkin.example";
constexpr char kRegisterUri[] = "https://register.example";
// Token lifetime in seconds, handed to CreateVpmConnection; the lifetime tests compare token ages
// against kTtlSecs * 1000, that is 3,600,000 ms.
constexpr int64_t kTtlSecs = 3600;
// The fake clock's starting time; a token registered after clock_.AdvanceMs(n) carries the
// creation time kNow + n.
constexpr int64_t kNow = testing::FakeClock::kInitialSystemMs;

// Secrets, each long enough that a log line holding any part of it shows.
constexpr char kClientId[] = "client4242id";
constexpr char kSecurityToken[] = "sec-token-0123456789";
constexpr char kVersionInfo[] = "vinfo-abcdef";
constexpr char kToken[] = "push-token-9876543210";

// Carries exactly kClientId, kSecurityToken and kVersionInfo, so a check-in answered with it
// yields TestCredentials().
constexpr char kCheckinReply[] =
    R"({"pellam_id": "client4242id", "security_token": "sec-token-0123456789",)"
    R"( "version_info": "vinfo-abcdef"})";
// The registration body expected for TestCredentials() with the app and sender given to the
// fixture's transport; the security token never appears in it, and sizeof(kForm) - 1 is its length
// without the terminator.
constexpr char kForm[] =
    "&device=client4242id&info=vinfo-abcdef&app=com.example.app"
    "&sender=123456789012&X-scope=*";

KpmCredentials Credentials(const std::string& client_id,
                           const std::string& security_token,
                           const std::string& version_info) {
  KpmCredentials credentials;
  credentials.set_client_id(client_id);
  credentials.set_security_token(security_token);
  credentials.set_version_info(version_info);
  return credentials;
}

// The credentials a check-in answered with kCheckinReply produces, so results can be compared
// against it with ==.
KpmCredentials TestCredentials() {
  return Credentials(kClientId, kSecurityToken, kVersionInfo);
}

// Builds the value the tests compare against Initialize results; an empty token with creation time
// 0 is what a result holds when no token was obtained.
KpmAuthData AuthData(const KpmCredentials& credentials,
                     const std::string& token, int64_t creation_time_ms) {
  KpmAuthData auth_data;
  auth_data.credentials = credentials;
  auth_data.token.set_value(token);
  auth_data.token.set_creation_time_ms(creation_time_ms);
  return auth_data;
}

// Each test gets a transport built on the fixture's network_, metrics_ and http_ fakes; a request
// waits in http_ until the test calls Reply on it, which lets the tests check each request before
// answering.
class VpmConnectionTest : public testing::PushTestFixture {
 protected:
  VpmConnectionTest() {
    // Fine lines too, so that the secret checks see every line.
    SetLogLevel(kFine);
    // The 3,600-second lifetime passed here is what the reuse tests measure against; the app and
    // sender strings must match those inside kForm.
    transport_ = CreateVpmConnection(
        "api-key", "com.example.app", "123456789012", "https://conn.example",
        kCheckinUri, kRegisterUri, kTtlSecs, &network_, &metrics_, &http_);
  }

  // Appends every completion to results_ in order, so an empty results_ means the flow is still
  // waiting on a request.
  void Initialize(const KpmAuthData& auth_data) {
    transport_->Initialize(auth_data,
                           [this](Status status, const KpmAuthData& result) {
                             results_.emplace_back(status, result);
                           });
  }

  // Every line so far, with none of the secrets in it.
  void ExpectNoSecretLogged() {
    // Checks the raw secret values only; encoded forms such as the percent-encoded form values are
    // not searched for here.
    for (const auto& line : instrumentation_.provider().Lines()) {
      for (const char* secret :
           {kClientId, kSecurityToken, kVersionInfo, kToken}) {
        EXPECT_EQ(line.text.find(secret), std::string::npos)
            << secret << " in: " << line.text;
      }
    }
  }

  // Owned by the fixture; tests reset it to see what a late reply does once the transport is
  // destroyed.
  std::unique_ptr<KpmImplementation> transport_;
  std::vector<std::pair<Status, KpmAuthData>> results_;
};

// ---- Check-in and registration ----

TEST_F(VpmConnectionTest, ChecksInThenRegistersTheNewCredentials) {
  // Empty auth data has no credentials, so the first and only request is a check-in.
  Initialize(KpmAuthData());

  ASSERT_EQ(http_.exchange_count(), 1u);
  const RequestContext& checkin = http_.exchange(0).request();
  EXPECT_EQ(checkin.http_method, POST);
  EXPECT_EQ(checkin.url, "https://checkin.example/checkin");
  EXPECT_TRUE(checkin.has_body_data_sender);
  EXPECT_FALSE(checkin.has_async_data_reader);
  // The 29 bytes of "{'checkin': {}, 'version': 3}": braces, two quoted names, colons, spaces and
  // the digit add up to 29, as the body size check below confirms.
  EXPECT_EQ(checkin.request_body_size, 29);
  EXPECT_THAT(checkin.headers,
              ElementsAre(Pair("Content-Type", "application/json")));
  EXPECT_FALSE(checkin.low_priority);
  EXPECT_EQ(checkin.max_idle_seconds, -1);
  const std::string checkin_body = http_.exchange(0).ReadBody();
  EXPECT_EQ(checkin_body, "{'checkin': {}, 'version': 3}");
  EXPECT_EQ(checkin_body.size(), 29u);

  // The registration goes out from inside the check-in's completion.
  http_.exchange(0).Reply(200, kCheckinReply);
  // The check-in reply alone completes nothing; Initialize only calls back once registration has
  // answered.
  EXPECT_THAT(results_, IsEmpty());
  ASSERT_EQ(http_.exchange_count(), 2u);
  const RequestContext& registration = http_.exchange(1).request();
  EXPECT_EQ(registration.http_method, POST);
  EXPECT_EQ(registration.url, "https://register.example/register");
  EXPECT_TRUE(registration.has_body_data_sender);
  EXPECT_FALSE(registration.has_async_data_reader);
  // sizeof counts the terminating NUL, hence the minus one.
  EXPECT_EQ(registration.request_body_size,
            static_cast<int64_t>(sizeof(kForm) - 1));
  EXPECT_THAT(
      registration.headers,
      ElementsAre(
          Pair("Authorization", "PidLogin client4242id:sec-token-0123456789"),
          Pair("Content-Type", "application/x-www-form-urlencoded")));
  EXPECT_FALSE(registration.low_priority);
  EXPECT_EQ(registration.max_idle_seconds, -1);
  EXPECT_EQ(http_.exchange(1).ReadBody(), kForm);

  // The token's creation time is read from the clock when the registration reply arrives, so the
  // result below carries kNow + 75.
  clock_.AdvanceMs(75);
  http_.exchange(1).Reply(200, std::string("token=") + kToken);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].first, zelto::ds::SUCCESS);
  EXPECT_TRUE(results_[0].second ==
              AuthData(TestCredentials(), kToken, kNow + 75));
  // A just-registered token has age 0, below the lifetime, so what Initialize returns can be
  // reused at once.
  EXPECT_TRUE(transport_->CanReuseAuthData(results_[0].second));
  EXPECT_THAT(Messages(), ElementsAre("VpmConnection checkin success."));
  // Neither service's code is reported to the network delegate.
  EXPECT_THAT(network_.http_errors(), IsEmpty());
  // No failed assertion was recorded, unlike when Initialize is given auth data that is already
  // reusable.
  EXPECT_THAT(metrics_.Assertions(), IsEmpty());
  ExpectNoSecretLogged();
}

// One scripted check-in reply: transport_status is what Reply reports as the transport outcome,
// http_code and body are the reply itself, and error_line is the log line expected before the
// failure line.
struct CheckinReplyCase {
  const char* name;
  Status transport_status;
  int http_code;
  std::string body;
  Status status;  // SUCCESS: a registration follows with these credentials
  KpmCredentials credentials;
  std::string error_line;  // "" for none
};

// gtest prints a failing parameter with this; only the case name is printed, not the body.
void PrintTo(const CheckinReplyCase& c, std::ostream* out) { *out << c.name; }

class CheckinReplyTest
    : public VpmConnectionTest,
      public ::testing::WithParamInterface<CheckinReplyCase> {};

TEST_P(CheckinReplyTest, ReadsTheReply) {
  const CheckinReplyCase& c = GetParam();
  Initialize(KpmAuthData());
  // The only exchange so far is the check-in, so last() answers it.
  http_.last().Reply(c.http_code, c.body, c.transport_status);

  if (c.status == zelto::ds::SUCCESS) {
    ASSERT_EQ(http_.exchange_count(), 2u);
    // Authorization is the first header of a registration request, as the first test's header list
    // shows.
    const std::string authorization =
        http_.last().request().headers.at(0).second;
    EXPECT_EQ(authorization, "PidLogin " + c.credentials.client_id() + ":" +
                                 c.credentials.security_token());
    EXPECT_THAT(results_, IsEmpty());
    EXPECT_THAT(Messages(), ElementsAre("VpmConnection checkin success."));
    return;
  }
  // On any failure no registration request follows and the result is empty auth data, not partial
  // credentials.
  EXPECT_EQ(http_.exchange_count(), 1u);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].first, c.status);
  EXPECT_TRUE(results_[0].second == KpmAuthData());
  std::vector<std::string> expected;
  // The failure line names the status through Status_Name, after the optional error line.
  if (!c.error_line.empty()) expected.push_back(c.error_line);
  expected.push_back("VpmConnection checkin failure: " +
                     zelto::ds::Status_Name(c.status));
  EXPECT_EQ(Messages(), expected);
  EXPECT_THAT(network_.http_errors(), IsEmpty());
  ExpectNoSecretLogged();
}

// Prefix of the log line for replies lacking a usable value for any of the three members; the
// masked reply follows it.
const char kMissing[] =
    "pellam_id, security_token or version_info missing from checkin: ";
// Prefix of the log line for credentials that parse but cannot be carried in a header value.
const char kUnsendable[] = "checkin credentials cannot be sent in a header: ";

// 200 and 201 succeed while 202 and 401 fail with INVALID_ARGUMENT; a transport failure keeps its
// own status. Numbers and booleans are read as their text, an extra member is ignored, and any
// logged reply has the credential values masked.
INSTANTIATE_TEST_SUITE_P(
    Replies, CheckinReplyTest,
    ::testing::Values(
        CheckinReplyCase{"success_201", zelto::ds::SUCCESS, 201, kCheckinReply,
                         zelto::ds::SUCCESS, TestCredentials(), ""},
        CheckinReplyCase{
            "numbers_and_bools_read_as_text", zelto::ds::SUCCESS, 200,
            R"({"pellam_id": 12345, "security_token": true,)"
            R"( "version_info": "v", "other": [1]})",
            zelto::ds::SUCCESS, Credentials("12345", "true", "v"), ""},
        CheckinReplyCase{"transport_failure_passes_unchanged",
                         zelto::ds::UNAVAILABLE_WHILE_OFFLINE, 200,
                         kCheckinReply, zelto::ds::UNAVAILABLE_WHILE_OFFLINE,
                         KpmCredentials(), ""},
        CheckinReplyCase{
            "code_202", zelto::ds::SUCCESS, 202, kCheckinReply,
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            "Failed to checkin with error code 202: {\"pellam_id\": "
            "\"<redacted>\", \"security_token\": \"<redacted>\", "
            "\"version_info\": \"<redacted>\"}"},
        CheckinReplyCase{"code_401_is_no_auth_error", zelto::ds::SUCCESS, 401,
                         "denied", zelto::ds::INVALID_ARGUMENT,
                         KpmCredentials(),
                         "Failed to checkin with error code 401: denied"},
        CheckinReplyCase{
            "not_json", zelto::ds::SUCCESS, 200,
            "{'pellam_id': 'client4242id', 'security_token': 'sec-token-0123",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            "Failed to parse checkin json: {'pellam_id': '<redacted>', "
            "'security_token': '<redacted>'"},
        CheckinReplyCase{
            "member_missing", zelto::ds::SUCCESS, 200,
            R"({"pellam_id": "client4242id", "security_token": "sec-token-0123456789"})",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            std::string(kMissing) +
                R"({"pellam_id": "<redacted>", "security_token": "<redacted>"})"},
        CheckinReplyCase{
            "member_empty", zelto::ds::SUCCESS, 200,
            R"({"pellam_id": "", "security_token": "s", "version_info": null})",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            std::string(kMissing) +
                R"({"pellam_id": "", "security_token": "<redacted>", "version_info": null})"},
        CheckinReplyCase{
            "member_is_an_object", zelto::ds::SUCCESS, 200,
            R"({"pellam_id": {"id": "client4242id"}, "security_token": "s", "version_info": "v"})",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            std::string(kMissing) + R"({"pellam_id": <redacted>)"},
        CheckinReplyCase{"reply_is_an_array", zelto::ds::SUCCESS, 200,
                         R"(["abc"])", zelto::ds::INVALID_ARGUMENT,
                         KpmCredentials(),
                         std::string(kMissing) + R"(["abc"])"},
        CheckinReplyCase{"reply_is_a_string", zelto::ds::SUCCESS, 200, R"("x")",
                         zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
                         std::string(kMissing) + R"("x")"},
        // Credentials that no header can carry: refused, so that the next
        // attempt checks in afresh instead of registering with them forever.
        CheckinReplyCase{
            "token_with_a_line_break", zelto::ds::SUCCESS, 200,
            R"({"pellam_id": "c", "security_token": "s\r\nX-A: 1", "version_info": "v"})",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            std::string(kUnsendable) +
                R"({"pellam_id": "<redacted>", "security_token": "<redacted>", "version_info": "<redacted>"})"},
        CheckinReplyCase{
            "version_info_not_ascii", zelto::ds::SUCCESS, 200,
            "{\"pellam_id\": \"c\", \"security_token\": \"s\", "
            "\"version_info\": \"v\xc3\xa9\"}",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            std::string(kUnsendable) +
                R"({"pellam_id": "<redacted>", "security_token": "<redacted>", "version_info": "<redacted>"})"},
        CheckinReplyCase{
            "client_id_not_utf8", zelto::ds::SUCCESS, 200,
            "{\"pellam_id\": \"c\xff\", \"security_token\": \"s\", "
            "\"version_info\": \"v\"}",
            zelto::ds::INVALID_ARGUMENT, KpmCredentials(),
            std::string(kUnsendable) +
                R"({"pellam_id": "<redacted>", "security_token": "<redacted>", "version_info": "<redacted>"})"}),
    [](const ::testing::TestParamInfo<CheckinReplyCase>& info) {
      // gtest builds test names from this, so every case name must be letters, digits and
      // underscores.
      return std::string(info.param.name);
    });

// One scripted registration reply; token is the value expected in the result on SUCCESS, and
// error_line the log line expected, if any.
struct RegisterReplyCase {
  const char* name;
  Status transport_status;
  int http_code;
  std::string body;
  Status status;
  std::string token;       // on SUCCESS
  std::string error_line;  // "" for none
};

void PrintTo(const RegisterReplyCase& c, std::ostream* out) { *out << c.name; }

class RegisterReplyTest
    : public VpmConnectionTest,
      public ::testing::WithParamInterface<RegisterReplyCase> {};

TEST_P(RegisterReplyTest, ReadsTheReply) {
  const RegisterReplyCase& c = GetParam();
  // Complete credentials with no token skip the check-in, so the first request is already the
  // registration.
  Initialize(AuthData(TestCredentials(), "", 0));
  ASSERT_EQ(http_.exchange_count(), 1u);
  // Makes the expected creation time on success kNow + 10.
  clock_.AdvanceMs(10);
  http_.last().Reply(c.http_code, c.body, c.transport_status);

  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].first, c.status);
  // The credentials come back whatever the outcome; the token only with
  // SUCCESS.
  EXPECT_TRUE(results_[0].second ==
              AuthData(TestCredentials(), c.token,
                       c.status == zelto::ds::SUCCESS ? kNow + 10 : 0));
  // Credentials are given, so every run logs this line before any error line.
  std::vector<std::string> expected = {
      "VpmConnection checkin credentials already set."};
  if (!c.error_line.empty()) expected.push_back(c.error_line);
  EXPECT_EQ(Messages(), expected);
  EXPECT_THAT(network_.http_errors(), IsEmpty());
  ExpectNoSecretLogged();
}

// The token is everything after "token=", '=' and '&' included; an empty token, a CR or LF
// anywhere, other text or JSON fails. In logged bodies the token value is replaced up to a line
// break, and a 500 fails whatever the body says.
INSTANTIATE_TEST_SUITE_P(
    Replies, RegisterReplyTest,
    ::testing::Values(
        RegisterReplyCase{"token", zelto::ds::SUCCESS, 200, "token=t",
                          zelto::ds::SUCCESS, "t", ""},
        RegisterReplyCase{"code_201", zelto::ds::SUCCESS, 201,
                          std::string("token=") + kToken, zelto::ds::SUCCESS,
                          kToken, ""},
        RegisterReplyCase{"token_with_equals_and_ampersands",
                          zelto::ds::SUCCESS, 200, "token=a=b&delete=1&c",
                          zelto::ds::SUCCESS, "a=b&delete=1&c", ""},
        RegisterReplyCase{"transport_failure", zelto::ds::GENERIC_ERROR, 200,
                          "token=t", zelto::ds::GENERIC_ERROR, "", ""},
        RegisterReplyCase{
            "code_500", zelto::ds::SUCCESS, 500,
            std::string("token=") + kToken + "&x=1 more",
            zelto::ds::INVALID_ARGUMENT, "",
            "Failed to get register KPM token with error code 500: "
            "token=<redacted>"},
        RegisterReplyCase{"empty_token", zelto::ds::SUCCESS, 200,
                          "token=", zelto::ds::INVALID_ARGUMENT, "",
                          "Failed to get register KPM token from response: "
                          "token="},
        RegisterReplyCase{"trailing_line_feed", zelto::ds::SUCCESS, 200,
                          std::string("token=") + kToken + "\n",
                          zelto::ds::INVALID_ARGUMENT, "",
                          "Failed to get register KPM token from response: "
                          "token=<redacted>\n"},
        RegisterReplyCase{"carriage_return_inside", zelto::ds::SUCCESS, 200,
                          std::string("token=push-token\r9876543210"),
                          zelto::ds::INVALID_ARGUMENT, "",
                          "Failed to get register KPM token from response: "
                          "token=<redacted>\r9876543210"},
        RegisterReplyCase{"text_before_token", zelto::ds::SUCCESS, 200,
                          "Error=PHONE_REGISTRATION_ERROR",
                          zelto::ds::INVALID_ARGUMENT, "",
                          "Failed to get register KPM token from response: "
                          "Error=PHONE_REGISTRATION_ERROR"},
        RegisterReplyCase{"json_token", zelto::ds::SUCCESS, 200,
                          std::string(R"({"token": ")") + kToken + "\"}",
                          zelto::ds::INVALID_ARGUMENT, "",
                          "Failed to get register KPM token from response: "
                          R"({"token": "<redacted>"})"}),
    [](const ::testing::TestParamInfo<RegisterReplyCase>& info) {
      return std::string(info.param.name);
    });

// ParseRegistrationReply accepts only a whole body of "token=" followed by one or more bytes with
// no CR or LF, case-sensitive and with nothing before it; NUL and non-UTF-8 bytes are kept in the
// token.
TEST(RegistrationReplyTest, MatchesTheWholeBodyWithoutARegex) {
  struct Case {
    std::string body;
    bool matches;
    std::string token;
  } cases[] = {
      {"token=x", true, "x"},
      {"token==", true, "="},
      {std::string("token=a\0b", 9), true, std::string("a\0b", 3)},
      {"token=\xFF\xFE", true, "\xFF\xFE"},
      {"token=", false, ""},
      {"Token=x", false, ""},
      {" token=x", false, ""},
      {"token=x\n", false, ""},
      {"token=\rx", false, ""},
      {"token", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // The sentinel shows that a rejected body leaves the output untouched.
    std::string token = "unchanged";
    EXPECT_EQ(ParseRegistrationReply(c.body, &token), c.matches) << c.body;
    EXPECT_EQ(token, c.matches ? c.token : "unchanged") << c.body;
  }
  // Long input: a hand-written match has no recursion to exhaust.
  std::string token;
  // 1 << 20 is 1,048,576 bytes of 'a', all of which must come back as the token.
  EXPECT_TRUE(
      ParseRegistrationReply("token=" + std::string(1 << 20, 'a'), &token));
  EXPECT_EQ(token.size(), 1u << 20);
}

// ---- The registration form ----

TEST(RegistrationFormTest, WritesTheFieldsInOrderAndAppendsDeleteToUnregister) {
  // Fields are written as device, info, app, sender, X-scope, each with a leading '&'; passing
  // true appends "&delete=1", the form that unregisters.
  const KpmCredentials credentials = Credentials("c1", "secret", "v2");
  EXPECT_EQ(RegistrationForm(credentials, "app", "42", false),
            "&device=c1&info=v2&app=app&sender=42&X-scope=*");
  EXPECT_EQ(RegistrationForm(credentials, "app", "42", true),
            "&device=c1&info=v2&app=app&sender=42&X-scope=*&delete=1");
  // The security token travels only in the Authorization header.
  EXPECT_EQ(RegistrationForm(credentials, "", "", false),
            "&device=c1&info=v2&app=&sender=&X-scope=*");
}

TEST(RegistrationFormTest, PercentEncodesValuesSoNoneCanAddOrChangeAField) {
  // Reserved characters, spaces, the line feed and non-ASCII bytes get percent-encoded:
  // "id&delete=1" becomes "id%26delete%3D1" and a space becomes %20, while '-', '_', '.' and '~'
  // stay as they are.
  const KpmCredentials credentials =
      Credentials("id&delete=1", "s", "v 1+2%3=;/?#\"\xC3\xA9\n");
  const std::string form =
      RegistrationForm(credentials, "com.example-app_1~", "Sender", false);
  EXPECT_EQ(form,
            "&device=id%26delete%3D1&info=v%201%2B2%253%3D%3B%2F%3F%23%22%C3%A9"
            "%0A&app=com.example-app_1~&sender=Sender&X-scope=*");
  // Split as the service does: exactly the five fields, no "delete".
  std::vector<std::string> names;
  // After the last pair find returns npos, end becomes size and start size + 1, which ends the
  // loop; the form never ends in '&', so no empty name is pushed.
  size_t start = 1;  // past the leading '&'
  while (start <= form.size()) {
    size_t end = form.find('&', start);
    if (end == std::string::npos) end = form.size();
    const std::string pair = form.substr(start, end - start);
    names.push_back(pair.substr(0, pair.find('=')));
    start = end + 1;
  }
  EXPECT_THAT(names, ElementsAre("device", "info", "app", "sender", "X-scope"));
}

// What a log line of an echoed form must hide: the values as they are and as
// the form carries them.
TEST(RegistrationFormTest, SecretsAreTheCredentialsTheFormCarries) {
  // The list holds the raw client id, its percent-encoded form, then the version info; "v2" needs
  // no encoding, so it appears once, and the security token is absent because the form never
  // carries it.
  const KpmCredentials credentials = Credentials("id 7/x", "secret", "v2");
  EXPECT_THAT(RegistrationFormSecrets(credentials),
              ElementsAre("id 7/x", "id%207%2Fx", "v2"));
  const std::string form = RegistrationForm(credentials, "app", "42", false);
  // Each listed secret really occurs in the form, so masking them in an echoed form hides what the
  // form holds.
  for (const char* secret : {"id%207%2Fx", "v2"}) {
    EXPECT_NE(form.find(secret), std::string::npos) << secret;
  }
}

// ---- Token lifetime ----

TEST_F(VpmConnectionTest,
       ReusesCompleteCredentialsWithATokenYoungerThanTheTtl) {
  // 3,600 s give 3,600,000 ms; a token is reusable while its age is below this, so age equal to
  // ttl_ms is no longer reusable.
  const int64_t ttl_ms = kTtlSecs * 1000;
  struct Case {
    const char* name;
    KpmCredentials credentials;
    std::string token;
    int64_t creation_time_ms;
    bool reusable;
  } cases[] = {
      {"fresh", TestCredentials(), "t", kNow, true},
      {"one ms before expiry", TestCredentials(), "t", kNow - ttl_ms + 1, true},
      {"at expiry", TestCredentials(), "t", kNow - ttl_ms, false},
      {"long expired", TestCredentials(), "t", 0, false},
      {"created in the future", TestCredentials(), "t", kNow + 5, true},
      {"creation time wraps", TestCredentials(), "t",
       std::numeric_limits<int64_t>::max() - 10, false},
      {"no token", TestCredentials(), "", kNow, false},
      {"no client id", Credentials("", "s", "v"), "t", kNow, false},
      {"no security token", Credentials("c", "", "v"), "t", kNow, false},
      {"no version info", Credentials("c", "s", ""), "t", kNow, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transport_->CanReuseAuthData(
                  AuthData(c.credentials, c.token, c.creation_time_ms)),
              c.reusable)
        << c.name;
  }
  // CanReuseAuthData only inspects the data: no request is sent and nothing is logged.
  EXPECT_EQ(http_.exchange_count(), 0u);
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(VpmConnectionTest, DefaultTtlKeepsATokenForAWeekLessOneMillisecond) {
  // 604,800 s is seven days; the other arguments are empty because only the lifetime matters to
  // CanReuseAuthData.
  std::unique_ptr<KpmImplementation> transport = CreateVpmConnection(
      "", "", "", "", "", "", 604800, &network_, &metrics_, &http_);
  const KpmAuthData auth_data = AuthData(TestCredentials(), "t", kNow);
  // After 604,799,999 ms the age is still below 604,800,000, so reusable; one more ms makes it
  // equal and ends reuse.
  clock_.AdvanceMs(604800LL * 1000 - 1);
  EXPECT_TRUE(transport->CanReuseAuthData(auth_data));
  clock_.AdvanceMs(1);
  EXPECT_FALSE(transport->CanReuseAuthData(auth_data));
}

// An expired token with complete credentials is renewed by a registration alone; the new token is
// dated kNow + 3,600,000, the clock's time when the reply arrives.
TEST_F(VpmConnectionTest, ATokenAtItsLimitIsRenewedWithoutANewCheckin) {
  const KpmAuthData stored = AuthData(TestCredentials(), "old-token", kNow);
  ASSERT_TRUE(transport_->CanReuseAuthData(stored));
  clock_.AdvanceMs(kTtlSecs * 1000);
  ASSERT_FALSE(transport_->CanReuseAuthData(stored));

  Initialize(stored);
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().request().url, "https://register.example/register");
  EXPECT_EQ(http_.last().ReadBody(), kForm);
  http_.last().Reply(200, std::string("token=") + kToken);

  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].first, zelto::ds::SUCCESS);
  EXPECT_TRUE(results_[0].second ==
              AuthData(TestCredentials(), kToken, kNow + kTtlSecs * 1000));
  EXPECT_THAT(Messages(),
              ElementsAre("VpmConnection checkin credentials already set."));
  EXPECT_THAT(metrics_.Assertions(), IsEmpty());
}

TEST_F(VpmConnectionTest, IncompleteCredentialsCheckInAgain) {
  // An empty version info makes the stored credentials incomplete, so Initialize checks in again
  // despite the token.
  Initialize(
      AuthData(Credentials(kClientId, kSecurityToken, ""), kToken, kNow));
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().request().url, "https://checkin.example/checkin");
}

TEST_F(VpmConnectionTest,
       InitializeWithReusableAuthDataIsAFailedCheckButGoesOn) {
  // Initialize records a failed assertion through metrics_ under the function name "Initialize"
  // and logs it, then registers as usual.
  Initialize(AuthData(TestCredentials(), kToken, kNow));
  ASSERT_EQ(metrics_.Assertions().size(), 1u);
  EXPECT_STREQ(metrics_.Assertions()[0].function, "Initialize");
  EXPECT_THAT(
      Messages(),
      ElementsAre("Assertion failed: !CanReuseAuthData(partial_auth_data)",
                  "VpmConnection checkin credentials already set."));
  // A new token is requested all the same.
  ASSERT_EQ(http_.exchange_count(), 1u);
  EXPECT_EQ(http_.last().request().url, "https://register.example/register");
}

TEST_F(VpmConnectionTest,
       ARegistrationFailureAfterACheckinReportsTheNewCredentials) {
  // The second Reply answers the registration sent from inside the check-in's completion.
  Initialize(KpmAuthData());
  http_.last().Reply(200, kCheckinReply);
  http_.last().Reply(503, "busy");
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].first, zelto::ds::INVALID_ARGUMENT);
  // The fresh check-in credentials are reported with an empty token, so the next attempt can skip
  // the check-in.
  EXPECT_TRUE(results_[0].second == AuthData(TestCredentials(), "", 0));
}

TEST_F(VpmConnectionTest, StoredCredentialsThatNoHeaderCanCarryCheckInAfresh) {
  // Stored data from an earlier run: a line break would split the header,
  // other bytes cannot be sent as they are. Registering with them would fail
  // the same way on every retry.
  for (const char* security_token : {"sec\r\nX-Evil: 1", "sec\xc3\xa9"}) {
    // Even with a fresh token, credentials that cannot go in a header are never reusable.
    const KpmCredentials unsendable =
        Credentials(kClientId, security_token, kVersionInfo);
    EXPECT_FALSE(
        transport_->CanReuseAuthData(AuthData(unsendable, kToken, kNow)));
    // The loop shares one http_, so the count is compared with its value before each round.
    const size_t before = http_.exchange_count();
    Initialize(AuthData(unsendable, "", 0));
    ASSERT_EQ(http_.exchange_count(), before + 1);
    EXPECT_EQ(http_.last().request().url, "https://checkin.example/checkin");
  }
  ExpectNoSecretLogged();
}

TEST_F(VpmConnectionTest, ACheckinCompletedAfterTheTransportIsGoneDoesNothing) {
  Initialize(KpmAuthData());
  // Destroying the transport before the reply arrives means the reply neither starts a
  // registration nor reaches the callback.
  transport_.reset();
  http_.last().Reply(200, kCheckinReply);
  EXPECT_EQ(http_.exchange_count(), 1u);
  EXPECT_THAT(results_, IsEmpty());
}

// ---- Unregistration ----

TEST_F(VpmConnectionTest, PurgeUnregistersCompleteCredentials) {
  // Unregistration succeeds only when a 200 or 201 reply also parses as a token body; other text
  // or any other code gives INVALID_ARGUMENT.
  struct Case {
    int http_code;
    std::string body;
    Status status;
  } cases[] = {
      {200, "token=whatever", zelto::ds::SUCCESS},
      {201, "token=x", zelto::ds::SUCCESS},
      {200, "deleted", zelto::ds::INVALID_ARGUMENT},
      {404, "token=x", zelto::ds::INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    std::vector<Status> statuses;
    // The token plays no part: an expired one is unregistered all the same.
    transport_->PurgeAuthData(
        AuthData(TestCredentials(), "old", 0),
        [&](Status status) { statuses.push_back(status); });
    EXPECT_THAT(statuses, IsEmpty());
    const RequestContext& request = http_.last().request();
    EXPECT_EQ(request.http_method, POST);
    EXPECT_EQ(request.url, "https://register.example/register");
    EXPECT_THAT(
        request.headers,
        ElementsAre(
            Pair("Authorization", "PidLogin client4242id:sec-token-0123456789"),
            Pair("Content-Type", "application/x-www-form-urlencoded")));
    // The unregistration body is the registration form with "&delete=1" appended.
    const std::string body = std::string(kForm) + "&delete=1";
    EXPECT_EQ(request.request_body_size, static_cast<int64_t>(body.size()));
    EXPECT_EQ(http_.last().ReadBody(), body);
    http_.last().Reply(c.http_code, c.body);
    EXPECT_THAT(statuses, ElementsAre(c.status)) << c.http_code << c.body;
  }
  ExpectNoSecretLogged();
}

TEST_F(VpmConnectionTest, PurgeWithoutCompleteCredentialsSendsNothing) {
  std::vector<Status> statuses;
  // A missing security token leaves nothing to unregister with, so SUCCESS is reported
  // synchronously and no request goes out.
  transport_->PurgeAuthData(
      AuthData(Credentials(kClientId, "", kVersionInfo), kToken, kNow),
      [&](Status status) { statuses.push_back(status); });
  // Answered before PurgeAuthData returned.
  EXPECT_THAT(statuses, ElementsAre(zelto::ds::SUCCESS));
  EXPECT_EQ(http_.exchange_count(), 0u);
}

// ---- Masking ----

TEST(CheckinReplyMaskingTest, HidesEveryCredentialInEveryShape) {
  // Values of pellam_id, security_token and version_info become <redacted>: quoted values keep
  // their quotes, other values are replaced up to their end, and an array value cuts the output
  // short after the marker. Empty strings, lone names and unrelated text stay as they are.
  struct Case {
    std::string reply;
    std::string masked;
  } cases[] = {
      {R"({"pellam_id":"a\"b","version_info" : 'v', "x": 1})",
       R"({"pellam_id":"<redacted>","version_info" : '<redacted>', "x": 1})"},
      {R"({"pellam_id": 1234567, "security_token": 99})",
       R"({"pellam_id": <redacted>, "security_token": <redacted>})"},
      {"pellam_id=abc&version_info=def ghi",
       "pellam_id=<redacted>&version_info=<redacted> ghi"},
      {R"({"version_info": ["a", "b"], "pellam_id": "c"})",
       R"({"version_info": <redacted>)"},
      {R"({"pellam_id": "unterminated)", R"({"pellam_id": "<redacted>")"},
      {R"({"pellam_id": "", "pellam_id": null})",
       R"({"pellam_id": "", "pellam_id": null})"},
      {"pellam_id", "pellam_id"},
      {"no credentials here", "no credentials here"},
      // As a JSON reader reads them: escaped letters, comments before a value.
      {R"({"p\u0065llam_id":"c","versio\u006e_info":"v"})",
       R"({"p\u0065llam_id":"<redacted>","versio\u006e_info":"<redacted>"})"},
      {R"({"pellam_id": /* c */ "c", "x": 1})",
       R"({"pellam_id": "<redacted>", "x": 1})"},
      {R"({"pellam_id": /* c */ null, "x": 1})",
       R"({"pellam_id": <redacted>, "x": 1})"},
      {R"({"version_info": /* v)", R"({"version_info": <redacted>)"},
  };
  for (const Case& c : cases) {
    // The input is printed on failure so a mismatched case can be told apart.
    EXPECT_EQ(MaskCheckinReply(c.reply), c.masked) << c.reply;
  }
}

}  // namespace
}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
