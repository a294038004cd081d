#include "invalidations/vpm_connection_register.h"

#include <json/json.h>

#include <string_view>
#include <utility>

#include "absl/strings/ascii.h"
#include "client/base/clock.h"
#include "client/base/logging.h"
#include "client/base/url.h"
#include "invalidations/parse_json.h"
#include "invalidations/post_http_delegate.h"
#include "invalidations/reply_delegate.h"
#include "invalidations/reply_text.h"
#include "invalidations/secret_masking.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using zelto::ds::Status;

constexpr char kRedacted[] = "<redacted>";
constexpr char kTokenPrefix[] = "token=";
constexpr size_t kTokenPrefixSize = sizeof(kTokenPrefix) - 1;

bool IsSpace(char c) {
  return absl::ascii_isspace(static_cast<unsigned char>(c));
}

// RFC 3986's unreserved characters pass; everything else is escaped, '&',
// '=', '+' and '%' first of all.
bool NeedsFormEscape(unsigned char byte) {
  const bool unreserved = absl::ascii_isalnum(byte) || byte == '-' ||
                          byte == '.' || byte == '_' || byte == '~';
  return !unreserved;
}

// The end of the value that starts at `start` (see MaskCheckinReply).
size_t MaskedValueEnd(const std::string& text, size_t start) {
  if (start >= text.size()) return start;
  const char first = text[start];
  if (first == '"' || first == '\'') return QuotedEnd(text, start);
  // A credential is never an object or an array; where one stands, nothing
  // tells where the secret in it ends. Nor after an unclosed comment.
  if (first == '{' || first == '[' || OpensComment(text, start)) {
    return text.size();
  }
  return BareValueEnd(text, start);
}

// The credentials travel in header values ("PidLogin", "checkin"): only
// visible ASCII and spaces go out as they are on every host. A line break
// would split the request; other bytes are refused or re-encoded by hosts.
bool SendableInHeader(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) return false;
  }
  return true;
}

// The device's credentials from the check-in's JSON reply.
class CheckinDelegate : public ReplyDelegate<KpmCredentials> {
 public:
  CheckinDelegate(NetworkDelegate* network_delegate,
                  MetricsDelegate* metrics_delegate, CheckinCallback callback)
      : ReplyDelegate(network_delegate, metrics_delegate, kCheckinBody,
                      std::move(callback)) {}

 private:
  Status ParseReply(int http_code, const std::string& body,
                    KpmCredentials* credentials) override {
    // The reply carries the device's credentials: logged masked on every
    // path.
    if (http_code != 200 && http_code != 201) {
      QUARN_LOG_ERROR("Failed to checkin with error code %d: %s", http_code,
                      LoggableReply(body, &MaskCheckinReply).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    Json::Value reply;
    if (!ParseJson(body, &reply)) {
      QUARN_LOG_ERROR("Failed to parse checkin json: %s",
                      LoggableReply(body, &MaskCheckinReply).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    std::string client_id;
    std::string security_token;
    std::string version_info;
    // A reply of another shape has none of the members to read.
    const bool readable =
        (reply.isObject() || reply.isNull()) &&
        ReadText(FindMember(reply, "pellam_id"), &client_id) &&
        ReadText(FindMember(reply, "security_token"), &security_token) &&
        ReadText(FindMember(reply, "version_info"), &version_info);
    if (!readable || client_id.empty() || security_token.empty() ||
        version_info.empty()) {
      QUARN_LOG_ERROR(
          "pellam_id, security_token or version_info missing from checkin: %s",
          LoggableReply(body, &MaskCheckinReply).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    credentials->set_client_id(client_id);
    credentials->set_security_token(security_token);
    credentials->set_version_info(version_info);
    if (!CredentialsComplete(*credentials)) {
      // Every later request would carry them in a header that cannot be
      // sent: a refused check-in, so that the next attempt checks in afresh.
      QUARN_LOG_ERROR("checkin credentials cannot be sent in a header: %s",
                      LoggableReply(body, &MaskCheckinReply).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    return zelto::ds::SUCCESS;
  }
};

// The registration token from the registration's "token=" reply.
class RegisterDelegate : public ReplyDelegate<KpmToken> {
 public:
  using ReplyDelegate::ReplyDelegate;

 private:
  Status ParseReply(int http_code, const std::string& body,
                    KpmToken* token) override {
    if (http_code != 200 && http_code != 201) {
      QUARN_LOG_ERROR("Failed to get register KPM token with error code %d: %s",
                      http_code,
                      LoggableReply(body, &MaskRegistrationReply).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    std::string value;
    if (!ParseRegistrationReply(body, &value)) {
      QUARN_LOG_ERROR("Failed to get register KPM token from response: %s",
                      LoggableReply(body, &MaskRegistrationReply).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    token->set_value(value);
    token->set_creation_time_ms(SystemTimeMs());
    return zelto::ds::SUCCESS;
  }
};

}  // namespace

bool CredentialsComplete(const KpmCredentials& credentials) {
  return !credentials.client_id().empty() &&
         !credentials.security_token().empty() &&
         !credentials.version_info().empty() &&
         SendableInHeader(credentials.client_id()) &&
         SendableInHeader(credentials.security_token()) &&
         SendableInHeader(credentials.version_info());
}

std::unique_ptr<HttpDelegate> MakeCheckinDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    CheckinCallback callback) {
  return std::make_unique<CheckinDelegate>(network_delegate, metrics_delegate,
                                           std::move(callback));
}

std::unique_ptr<HttpDelegate> MakeRegisterDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    std::string body, RegisterCallback callback) {
  return std::make_unique<RegisterDelegate>(
      network_delegate, metrics_delegate, std::move(body), std::move(callback));
}

std::string RegistrationForm(const KpmCredentials& credentials,
                             const std::string& app_identifier,
                             const std::string& authorized_entity,
                             bool unregister) {
  std::string form;
  form.append("&device=")
      .append(UrlEscapeIf(credentials.client_id(), &NeedsFormEscape))
      .append("&info=")
      .append(UrlEscapeIf(credentials.version_info(), &NeedsFormEscape))
      .append("&app=")
      .append(UrlEscapeIf(app_identifier, &NeedsFormEscape))
      .append("&sender=")
      .append(UrlEscapeIf(authorized_entity, &NeedsFormEscape))
      .append("&X-scope=*");
  if (unregister) form.append("&delete=1");
  return form;
}

std::vector<std::string> RegistrationFormSecrets(
    const KpmCredentials& credentials) {
  std::vector<std::string> secrets;
  for (const std::string* value :
       {&credentials.client_id(), &credentials.version_info()}) {
    secrets.push_back(*value);
    std::string sent = UrlEscapeIf(*value, &NeedsFormEscape);
    if (sent != *value) secrets.push_back(std::move(sent));
  }
  return secrets;
}

bool ParseRegistrationReply(const std::string& body, std::string* token) {
  if (body.size() <= kTokenPrefixSize ||
      body.compare(0, kTokenPrefixSize, kTokenPrefix) != 0 ||
      body.find_first_of("\r\n", kTokenPrefixSize) != std::string::npos) {
    return false;
  }
  token->assign(body, kTokenPrefixSize, std::string::npos);
  return true;
}

std::string MaskCheckinReply(const std::string& reply) {
  // "security_token" is left to MaskSecretsInReply, which hides every member
  // whose key holds "token".
  static constexpr std::string_view kKeys[] = {"pellam_id", "version_info"};
  std::string masked;
  masked.reserve(reply.size());
  size_t copied = 0;  // reply[0, copied) is in `masked`
  size_t position = 0;
  while (position < reply.size()) {
    size_t value_start = std::string::npos;
    for (const std::string_view key : kKeys) {
      // A JSON reader reads "p\u0065llam_id" as the member "pellam_id".
      size_t i = JsonWordEnd(reply, position, key, /*ignore_case=*/false);
      if (i == std::string::npos) continue;
      if (i < reply.size() && (reply[i] == '"' || reply[i] == '\'')) ++i;
      while (i < reply.size() && IsSpace(reply[i])) ++i;
      if (i >= reply.size() || (reply[i] != ':' && reply[i] != '=')) break;
      ++i;
      while (i < reply.size() && IsSpace(reply[i])) ++i;
      if (i < reply.size()) value_start = i;
      break;
    }
    if (value_start == std::string::npos) {
      ++position;
      continue;
    }
    // Comments that a JSON reader skips before the value are masked with it,
    // whatever it is.
    const size_t value_at = ValueStart(reply, value_start);
    const size_t value_end = MaskedValueEnd(reply, value_at);
    const std::string_view value(reply.data() + value_at, value_end - value_at);
    if (value_at == value_start && (value.empty() || value == "\"\"" ||
                                    value == "''" || value == "null")) {
      position = value_end > position ? value_end : position + 1;
      continue;
    }
    masked.append(reply, copied, value_start - copied);
    const char first = value_at < reply.size() ? reply[value_at] : '\0';
    if (first == '"' || first == '\'') {
      masked.append(1, first).append(kRedacted).append(1, first);
    } else {
      masked.append(kRedacted);
    }
    copied = value_end;
    position = value_end;
  }
  masked.append(reply, copied, std::string::npos);
  return MaskSecretsInReply(masked);
}

std::string MaskRegistrationReply(const std::string& reply) {
  std::string masked;
  masked.reserve(reply.size());
  size_t copied = 0;
  for (size_t key = reply.find(kTokenPrefix); key != std::string::npos;
       key = reply.find(kTokenPrefix, copied)) {
    const size_t value_start = key + kTokenPrefixSize;
    size_t value_end = reply.find_first_of("\r\n", value_start);
    if (value_end == std::string::npos) value_end = reply.size();
    masked.append(reply, copied, value_start - copied);
    if (value_end > value_start) masked.append(kRedacted);
    copied = value_end;
  }
  masked.append(reply, copied, std::string::npos);
  return MaskSecretsInReply(masked);
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
