// Fuzz entry point of the parsers of the push services' replies. The first
// input byte picks the exchange (mod 5) and the HTTP code (the byte / 5,
// mod 4: 200, 201, 200 or 403); the rest is the reply body:
//   0  the stream transport's token reply (Initialize),
//   1  the connection transport's check-in reply,
//   2  its registration reply (and ParseRegistrationReply),
//   3  the stream transport's acknowledgement reply, echoing the push token,
//   4  the connection transport's acknowledgement reply, echoing the push
//      token and the security token.
// Each outcome must be the one its header describes, and no push token,
// security token or sent token may reach a log line in the clear.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "absl/strings/ascii.h"
#include "client/base/logging.h"
#include "client/common/request_context.h"
#include "invalidations/auth_data.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/parse_json.h"
#include "invalidations/vpm_connection.h"
#include "invalidations/vpm_connection_register.h"
#include "testing/fake_clock.h"
#include "testing/fuzz/fuzz_check.h"
#include "testing/push/recording_network_delegate.h"
#include "testing/recording_instrumentation.h"
#include "testing/recording_metrics_delegate.h"
#include "testing/scripted_http_client.h"

namespace {

using quarn::invalidations::KpmAuthData;
using quarn::invalidations::internal::FindMember;
using quarn::invalidations::internal::ParseJson;
using quarn::invalidations::internal::ReadText;
using zelto::ds::Status;

// The doubles one exchange runs against, all fresh.
struct Host {
  // Sets the log level to kFine before any exchange runs, so that lines written at that level are
  // recorded too and Logged can search them; the leak checks see only what this level lets
  // through.
  Host() { quarn::SetLogLevel(quarn::kFine); }

  // True when a log line holds `secret`.
  bool Logged(const std::string& secret) {
    // A plain substring search over every recorded line, so a short or common secret would match
    // unrelated text; callers search only values that pass Traceable or the fixed tokens of
    // CheckAckReply.
    for (const auto& line : instrumentation.provider().Lines()) {
      if (line.text.find(secret) != std::string::npos) return true;
    }
    return false;
  }

  // Each Check function builds its own Host, so lines recorded while one input ran never reach the
  // next input's search.
  quarn::testing::ScopedRecordingInstrumentation instrumentation;
  quarn::testing::FakeClock clock;
  quarn::testing::RecordingNetworkDelegate network;
  quarn::testing::RecordingMetricsDelegate metrics;
  // The scripted client holds each request sent through it, and last().Reply answers the newest
  // one.
  quarn::testing::ScriptedHttpClient http;
};

// Whether the log may be searched for `value` without a false alarm: letters
// and digits only, both present, at least 8 of them (no log text of ours
// holds such a run), and found once in the body (so that it can only come
// from where it is).
bool Traceable(const std::string& value, const std::string& body) {
  // Any byte other than an ASCII letter or digit makes the value untraceable at once, so only
  // plain alphanumeric runs are ever searched for.
  bool letter = false;
  bool digit = false;
  for (char c : value) {
    if (absl::ascii_isalpha(static_cast<unsigned char>(c))) {
      letter = true;
    } else if (absl::ascii_isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else {
      return false;
    }
  }
  // The second search starts one past the first hit, so overlapping repeats count too: "ab12ab12"
  // in "ab12ab12ab12" is found at 0 and again at 4 and is refused, while "abc12345" found once is
  // accepted; "abc1" fails the length test and "abcdefgh" the digit test.
  const size_t first = body.find(value);
  return value.size() >= 8 && letter && digit && first != std::string::npos &&
         body.find(value, first + 1) == std::string::npos;
}

// The string member `key` of a JSON object reply, or "".
std::string StringMember(const std::string& body, std::string_view key) {
  // Empty on any failure: a body that is not JSON, a missing member or a non-string member. An
  // empty result never passes Traceable, so nothing is searched for.
  Json::Value reply;
  if (!ParseJson(body, &reply)) return "";
  const Json::Value* member = FindMember(reply, key);
  return member != nullptr && member->isString() ? member->asString() : "";
}

void CheckTokenReply(int code, const std::string& body) {
  Host host;
  // Only the stream transport is built here; Initialize must send one request to the scripted
  // client, and that request is answered below.
  auto transport = quarn::invalidations::internal::CreateVpmStream(
      "entity", "https://push.example", 60, &host.network, &host.metrics,
      &host.http);
  int calls = 0;
  Status status = zelto::ds::UNKNOWN_STATUS;
  std::string token;
  transport->Initialize(KpmAuthData(),
                        [&](Status s, const KpmAuthData& auth_data) {
                          ++calls;
                          status = s;
                          // Copied inside the callback, so the checks after Reply see exactly what
                          // the transport passed; token stays empty if the callback never runs.
                          token = auth_data.token.value();
                        });
  // The checks that follow need the reply handled before Reply returns: calls must already be
  // exactly 1, neither 0 nor a second call.
  host.http.last().Reply(code, body);
  QUARN_FUZZ_CHECK(calls == 1, "the callback runs once");

  Json::Value reply;
  std::string expected;
  // The accepted grammar: only 200 or 201, a body that parses as JSON, a top-level object or null,
  // and a text "token" member as ReadText reads it; an empty token is then refused too. So 403
  // with {"token":"ab12cd34"} must fail, and so must 200 with {"token":""}.
  const bool readable = (code == 200 || code == 201) &&
                        ParseJson(body, &reply) &&
                        (reply.isObject() || reply.isNull()) &&
                        ReadText(FindMember(reply, "token"), &expected);
  if (readable && !expected.empty()) {
    QUARN_FUZZ_CHECK(status == zelto::ds::SUCCESS && token == expected,
                     "a readable token is taken as it is");
  } else {
    QUARN_FUZZ_CHECK(status == zelto::ds::INVALID_ARGUMENT && token.empty(),
                     "a reply without a token is refused");
  }
  // Taken from the raw body rather than from expected, so a token in a refused reply, such as one
  // under 403, is checked for leaks as well.
  const std::string carried = StringMember(body, "token");
  if (Traceable(carried, body)) {
    QUARN_FUZZ_CHECK(!host.Logged(carried), "a push token is never logged");
  }
}

void CheckCheckinReply(int code, const std::string& body) {
  Host host;
  int calls = 0;
  Status status = zelto::ds::UNKNOWN_STATUS;
  quarn::KpmCredentials credentials;
  quarn::RequestContext request;
  request.http_method = quarn::POST;
  request.url = "https://checkin.example/checkin";
  // The delegate is handed straight to the scripted client with a request of its own, so no
  // transport takes part in this exchange.
  host.http.Execute(request,
                    quarn::invalidations::internal::MakeCheckinDelegate(
                        &host.network, &host.metrics,
                        [&](Status s, const quarn::KpmCredentials& c) {
                          ++calls;
                          status = s;
                          credentials = c;
                        }));
  host.http.last().Reply(code, body);
  QUARN_FUZZ_CHECK(calls == 1, "the callback runs once");

  Json::Value reply;
  quarn::KpmCredentials expected;
  std::string client_id, security_token, version_info;
  // All three members must be readable text and non-empty before CredentialsComplete is asked; a
  // reply that passes these tests can still be refused by that call, and the refusal is then what
  // is expected.
  bool ok = (code == 200 || code == 201) && ParseJson(body, &reply) &&
            (reply.isObject() || reply.isNull()) &&
            ReadText(FindMember(reply, "pellam_id"), &client_id) &&
            ReadText(FindMember(reply, "security_token"), &security_token) &&
            ReadText(FindMember(reply, "version_info"), &version_info) &&
            !client_id.empty() && !security_token.empty() &&
            !version_info.empty();
  if (ok) {
    expected.set_client_id(client_id);
    expected.set_security_token(security_token);
    expected.set_version_info(version_info);
    ok = quarn::invalidations::internal::CredentialsComplete(expected);
  }
  if (ok) {
    QUARN_FUZZ_CHECK(status == zelto::ds::SUCCESS &&
                         credentials.client_id() == client_id &&
                         credentials.security_token() == security_token &&
                         credentials.version_info() == version_info,
                     "complete credentials are taken as they are");
  } else {
    // Of refused credentials, only the security token is required to stay empty.
    QUARN_FUZZ_CHECK(status == zelto::ds::INVALID_ARGUMENT &&
                         credentials.security_token().empty(),
                     "a reply without complete credentials is refused");
  }
  // Each of the three members is searched for on its own; the client id and the version info count
  // as credentials here as well.
  for (const char* key : {"security_token", "pellam_id", "version_info"}) {
    const std::string carried = StringMember(body, key);
    if (Traceable(carried, body)) {
      QUARN_FUZZ_CHECK(!host.Logged(carried), "a credential is never logged");
    }
  }
}

void CheckRegistrationReply(int code, const std::string& body) {
  // The sentinel shows whether the parser writes its output on refusal: it must stay "untouched"
  // then.
  std::string parsed = "untouched";
  const bool is_reply =
      quarn::invalidations::internal::ParseRegistrationReply(body, &parsed);
  // A reply is longer than six bytes (so its token is not empty), starts with "token=" and has no
  // CR or LF anywhere: "token=ab" gives "ab", while "token=" and "token=ab\n" are refused.
  const bool expected = body.size() > 6 && body.compare(0, 6, "token=") == 0 &&
                        body.find_first_of("\r\n") == std::string::npos;
  QUARN_FUZZ_CHECK(is_reply == expected,
                   "a registration reply is \"token=\" and one line");
  QUARN_FUZZ_CHECK(parsed == (expected ? body.substr(6) : "untouched"),
                   "the token is everything after \"token=\"");

  Host host;
  int calls = 0;
  Status status = zelto::ds::UNKNOWN_STATUS;
  std::string token;
  quarn::RequestContext request;
  request.http_method = quarn::POST;
  request.url = "https://checkin.example/register";
  // The same body then goes through the register delegate; the fixed form text passed here plays
  // no part in the checks.
  host.http.Execute(request,
                    quarn::invalidations::internal::MakeRegisterDelegate(
                        &host.network, &host.metrics, "&device=1&info=2",
                        [&](Status s, const quarn::KpmToken& t) {
                          ++calls;
                          status = s;
                          token = t.value();
                        }));
  host.http.last().Reply(code, body);
  QUARN_FUZZ_CHECK(calls == 1, "the callback runs once");
  // Success needs both an accepted code and an accepted body, so a well-formed reply under 403 is
  // refused.
  if ((code == 200 || code == 201) && expected) {
    QUARN_FUZZ_CHECK(status == zelto::ds::SUCCESS && token == body.substr(6),
                     "a registration reply gives its token");
  } else {
    QUARN_FUZZ_CHECK(status == zelto::ds::INVALID_ARGUMENT && token.empty(),
                     "anything else is refused");
  }
  // The token of a reply runs to the end of its line.
  for (size_t key = body.find("token="); key != std::string::npos;
       key = body.find("token=", key + 1)) {
    // With no line break after key, find_first_of gives npos and the length wraps to a huge value
    // that substr clamps to the body's end. For "x token=ab12cd34\nz", key is 2 and the break is
    // at 16, so the length is 16 - 2 - 6 = 8, giving "ab12cd34"; a "token=" at the very end gives
    // an empty string, which Traceable refuses.
    const std::string carried =
        body.substr(key + 6, body.find_first_of("\r\n", key) - key - 6);
    if (Traceable(carried, body)) {
      QUARN_FUZZ_CHECK(!host.Logged(carried), "a token is never logged");
    }
  }
}

void CheckAckReply(int code, const std::string& body, bool connection) {
  // Fixed runs of letters and digits longer than eight bytes, so they can be searched for without
  // a Traceable test.
  static const char kPushToken[] = "Zq7pushtkn42xY";
  static const char kSecurityToken[] = "Sec7tok9abc42";
  Host host;
  // The flag picks the connection transport, built with its check-in and registration URLs, or the
  // stream transport as in CheckTokenReply.
  auto transport =
      connection ? quarn::invalidations::internal::CreateVpmConnection(
                       "api-key", "app", "entity", "https://connection.example",
                       "https://checkin.example", "https://register.example",
                       60, &host.network, &host.metrics, &host.http)
                 : quarn::invalidations::internal::CreateVpmStream(
                       "entity", "https://push.example", 60, &host.network,
                       &host.metrics, &host.http);
  KpmAuthData auth_data;
  auth_data.token.set_value(kPushToken);
  if (connection) {
    // Only the connection transport is given credentials, so only it has a security token that
    // could leak.
    auth_data.credentials.set_client_id("4242");
    auth_data.credentials.set_security_token(kSecurityToken);
    auth_data.credentials.set_version_info("v1");
  }
  int calls = 0;
  // The message id is fixed; only the number of callbacks is checked, not the status they report.
  transport->Ack(auth_data, "m1", [&](Status) { ++calls; });
  // A service that echoes what it knows (the stream transport sends no
  // security token).
  host.http.last().Reply(
      code, body + kPushToken + (connection ? kSecurityToken : ""));
  QUARN_FUZZ_CHECK(calls == 1, "the callback runs once");
  // The tokens are appended to every reply, whatever the input, so a parser that logged the reply
  // text as received would expose them here.
  QUARN_FUZZ_CHECK(!host.Logged(kPushToken),
                   "the push token an acknowledgement is for is never logged");
  QUARN_FUZZ_CHECK(
      !connection || !host.Logged(kSecurityToken),
      "the security token an acknowledgement sent is never logged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the case, so an empty input has nothing to run.
  if (size == 0) return 0;
  static const int kCodes[] = {200, 201, 200, 403};
  // For a first byte of 17: 17 / 5 is 3 and 3 % 4 is 3, so the code is 403, and 17 % 5 is 2, the
  // registration reply. Two of the four slots hold 200, so that code comes up about half the time.
  const int code = kCodes[(data[0] / 5) % 4];
  // The body is everything after the first byte and may be empty or hold NUL bytes; the explicit
  // length keeps them.
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      CheckTokenReply(code, body);
      break;
    case 1:
      CheckCheckinReply(code, body);
      break;
    case 2:
      CheckRegistrationReply(code, body);
      break;
    case 3:
      CheckAckReply(code, body, false);
      break;
    default:
      // Only case 4 reaches the default, since data[0] % 5 is always below 5.
      CheckAckReply(code, body, true);
      break;
  }
  return 0;
}
