// The stream transport: a bare push token from a form POST, a long-lived GET
// whose body is a stream of length-prefixed JSON frames, and JSON
// acknowledgements. Reached only through CreateVpmStream
// (kpm_implementation.h).
#include <json/json.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "client/base/clock.h"
#include "client/base/liveness.h"
#include "client/base/logging.h"
#include "client/base/url.h"
#include "client/common/check.h"
#include "invalidations/execute_request.h"
#include "invalidations/hollyrun_status.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/parse_json.h"
#include "invalidations/post_http_delegate.h"
#include "invalidations/reply_delegate.h"
#include "invalidations/reply_text.h"
#include "invalidations/secret_masking.h"
#include "invalidations/stream_frame_reader.h"
#include "invalidations/streaming_request_delegate.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using zelto::ds::Status;

constexpr char kSubscribePath[] = "/vpm/connect/subscribe";
constexpr char kAckPath[] = "/vpm/connect/ack";
constexpr char kBindPath[] = "/vpm/connect/bind";

// The push token from the token request's JSON reply.
class InitializeDelegate : public ReplyDelegate<KpmToken> {
 public:
  using ReplyDelegate::ReplyDelegate;

 private:
  Status ParseReply(int http_code, const std::string& body,
                    KpmToken* result) override {
    // The reply is the token's carrier: it is logged masked on every path.
    if (http_code != 200 && http_code != 201) {
      QUARN_LOG_ERROR("Failed to get KPM token with error code %d: %s",
                      http_code, LoggableReply(body).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    Json::Value reply;
    if (!ParseJson(body, &reply)) {
      QUARN_LOG_ERROR("Failed to parse Initialize json: %s",
                      LoggableReply(body).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    std::string token;
    if ((!reply.isObject() && !reply.isNull()) ||
        !ReadText(FindMember(reply, "token"), &token)) {
      QUARN_LOG_ERROR("Unexpected Initialize json format: %s",
                      LoggableReply(body).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    if (token.empty()) {
      QUARN_LOG_ERROR("KPM token missing in Initialize json: %s",
                      LoggableReply(body).c_str());
      return zelto::ds::INVALID_ARGUMENT;
    }
    result->set_value(token);
    result->set_creation_time_ms(SystemTimeMs());
    return zelto::ds::SUCCESS;
  }
};

// The delegate of the streaming request: frames in, messages out.
class ConnectDelegate : public StreamingRequestDelegate {
 public:
  ConnectDelegate(NetworkDelegate* network_delegate,
                  MetricsDelegate* metrics_delegate,
                  KpmImplementation::StatusCallback connected_callback,
                  KpmImplementation::ShouldStopCallback should_stop_callback,
                  KpmImplementation::MessageCallback message_callback,
                  KpmImplementation::DrainCallback drain_callback,
                  KpmImplementation::StatusCallback error_callback)
      : StreamingRequestDelegate(VPM_STREAM, network_delegate, metrics_delegate,
                                 std::move(connected_callback),
                                 std::move(should_stop_callback),
                                 std::move(error_callback)),
        message_callback_(std::move(message_callback)),
        drain_callback_(std::move(drain_callback)),
        reader_(metrics_delegate) {}

  bool OnResponseDataChunkReceived(ChunkedBuffer chunks) override {
    // Once this delegate has asked for the cancel, whatever still arrives is
    // not read: no message is delivered after a termination message.
    if (cancelled_by_delegate()) return false;
    reader_.Append(chunks);
    std::string_view frame;
    for (;;) {
      switch (reader_.Next(&frame)) {
        case StreamFrameReader::kNeedMoreData:
          return true;
        case StreamFrameReader::kFrameTooLarge:
          QUARN_LOG_ERROR("Message size too big, cancel connection request");
          return CancelOwnRequest();
        case StreamFrameReader::kFrame:
          // The frame is consumed before its message is handed on, so a
          // callback that throws leaves the reader consistent.
          if (!ParseMessage(frame)) return CancelOwnRequest();
          break;
      }
    }
  }

  void OnResponseComplete(Status transport_status) override {
    if (ReportOwnCancel()) return;
    if (transport_status != zelto::ds::SUCCESS) {
      ReportError(transport_status);
      return;
    }
    if (response_status() != zelto::ds::SUCCESS) {
      ReportError(response_status());
      return;
    }
    if (!drain_received_) {
      QUARN_LOG_INFO(
          "Got successful response without drain message, draining anyway.");
    }
    drain_callback_();
  }

 private:
  // The message inside a frame value of the shape [[<any>, [<message>]]],
  // or null. The message is an object, or null, which reads as an empty one.
  static const Json::Value* ExtractMessage(const Json::Value& root) {
    if (!root.isArray() || root.size() != 1) return nullptr;
    const Json::Value& pair = root[0];
    if (!pair.isArray() || pair.size() != 2) return nullptr;
    const Json::Value& messages = pair[1];
    if (!messages.isArray() || messages.size() != 1) return nullptr;
    const Json::Value& message = messages[0];
    if (!message.isObject() && !message.isNull()) return nullptr;
    return &message;
  }

  // Interprets one frame; false asks the host to cancel the request. A frame
  // that does not parse, is not of the expected shape, or whose "message_id"
  // or "from" is an array or an object is malformed: logged and dropped.
  bool ParseMessage(std::string_view frame) {
    // The members read, found in one pass over the message.
    enum { kMessageId, kFrom, kData, kCategory, kMessageType, kControlType };
    static constexpr std::string_view kNames[] = {
        "message_id", "from",         "data",
        "category",   "message_type", "control_type"};
    const Json::Value* members[std::size(kNames)] = {};
    Json::Value root;
    const Json::Value* message = nullptr;
    if (parser_.Parse(frame.data(), frame.size(), &root)) {
      message = ExtractMessage(root);
    }
    if (message != nullptr) FindMembers(*message, kNames, members);
    std::string message_id;
    std::string from;
    if (message == nullptr || !ReadText(members[kMessageId], &message_id) ||
        !ReadText(members[kFrom], &from)) {
      QUARN_LOG_ERROR("unexpected json format, ignoring %s",
                      LoggableData(std::string(frame)).c_str());
      return true;
    }
    if (IsString(members[kCategory], "StreamTerminationMessage")) {
      QUARN_LOG_INFO(
          "Got StreamTerminationMessage, cancel KPM connection request");
      return false;
    }
    if (IsString(members[kMessageType], "control") &&
        IsString(members[kControlType], "CONNECTION_DRAINING")) {
      drain_received_ = true;
    }
    QUARN_LOG_FINE("Got json %s", LoggableData(std::string(frame)).c_str());
    if (message_id.empty()) return true;
    message_callback_(message_id, from,
                      members[kData] != nullptr ? *members[kData]
                                                : Json::Value::nullSingleton());
    return true;
  }

  const KpmImplementation::MessageCallback message_callback_;
  const KpmImplementation::DrainCallback drain_callback_;
  StreamFrameReader reader_;
  JsonParser parser_;
  bool drain_received_ = false;
};

class VpmStream : public KpmImplementation {
 public:
  VpmStream(const std::string& authorized_entity, const std::string& base_uri,
            int64_t token_ttl_secs, NetworkDelegate* network_delegate,
            MetricsDelegate* metrics_delegate, HttpClient* http_client)
      : authorized_entity_(authorized_entity),
        base_uri_(base_uri),
        token_ttl_secs_(token_ttl_secs),
        network_delegate_(network_delegate),
        metrics_delegate_(metrics_delegate),
        http_client_(http_client) {}
  ~VpmStream() override { liveness_.Invalidate(); }

  bool CanReuseAuthData(const KpmAuthData& auth_data) const override {
    return auth_data.credentials.client_id().empty() &&
           auth_data.credentials.security_token().empty() &&
           auth_data.credentials.version_info().empty() &&
           !auth_data.token.value().empty();
  }

  void Initialize(const KpmAuthData& partial_auth_data,
                  InitializeCallback callback) override {
    QUARN_CHECK(metrics_delegate_, !CanReuseAuthData(partial_auth_data));
    std::string body = "authorized_entity=" + authorized_entity_ +
                       "&ttl=" + std::to_string(token_ttl_secs_);
    RequestContext request = PostRequest(kSubscribePath, body.size());
    request.headers.emplace_back("Content-Type",
                                 "application/x-www-form-urlencoded");
    auto on_token = [callback = std::move(callback)](Status status,
                                                     const KpmToken& token) {
      KpmAuthData auth_data;
      auth_data.token = token;
      callback(status, auth_data);
    };
    ExecuteRequest(http_client_, std::move(request),
                   std::make_unique<InitializeDelegate>(
                       network_delegate_, metrics_delegate_, std::move(body),
                       std::move(on_token)),
                   liveness_.Watch(), /*body_secrets=*/{});
  }

  void Connect(const KpmAuthData& auth_data, StatusCallback connected_callback,
               ShouldStopCallback should_stop_callback,
               MessageCallback message_callback, DrainCallback drain_callback,
               StatusCallback error_callback) override {
    QUARN_CHECK(metrics_delegate_, CanReuseAuthData(auth_data));
    RequestContext request;
    request.http_method = GET;
    // Carries the token: never logged.
    request.url =
        base_uri_ + kBindPath + "?token=" + UrlEscape(auth_data.token.value());
    ExecuteRequest(
        http_client_, std::move(request),
        std::make_unique<ConnectDelegate>(
            network_delegate_, metrics_delegate_, std::move(connected_callback),
            std::move(should_stop_callback), std::move(message_callback),
            std::move(drain_callback), std::move(error_callback)),
        liveness_.Watch(), /*body_secrets=*/{});
  }

  void Ack(const KpmAuthData& auth_data, const std::string& message_id,
           StatusCallback callback) override {
    QUARN_CHECK(metrics_delegate_, CanReuseAuthData(auth_data));
    // Not strict JSON; this is what the service reads.
    const std::string& token = auth_data.token.value();
    std::string body;
    body.reserve(28 + token.size() + 2 * message_id.size());
    body.append("{'token': '").append(token).append("',message_id: '");
    AppendQuoted(message_id, &body);
    body.append("'}");
    RequestContext request = PostRequest(kAckPath, body.size());
    request.headers.emplace_back("Content-Type", "application/json");
    ExecuteRequest(
        http_client_, std::move(request),
        MakeAckDelegate(VPM_STREAM, network_delegate_, metrics_delegate_,
                        std::move(body), std::move(callback)),
        liveness_.Watch(), /*body_secrets=*/{token});
  }

  void PurgeAuthData(const KpmAuthData& /*auth_data*/,
                     StatusCallback callback) override {
    // A bare token has nothing to withdraw at the service.
    callback(zelto::ds::SUCCESS);
  }

 private:
  RequestContext PostRequest(const char* path, size_t body_size) const {
    RequestContext request;
    request.http_method = POST;
    // Sized once: an acknowledgement builds this for every message.
    request.url.reserve(base_uri_.size() + std::strlen(path));
    request.url.append(base_uri_).append(path);
    request.has_body_data_sender = true;
    request.request_body_size = static_cast<int64_t>(body_size);
    return request;
  }

  const std::string authorized_entity_;
  const std::string base_uri_;
  const int64_t token_ttl_secs_;
  NetworkDelegate* const network_delegate_;
  MetricsDelegate* const metrics_delegate_;
  HttpClient* const http_client_;
  // Guards the delegates handed to the host: they borrow the collaborators.
  LivenessToken liveness_;
};

}  // namespace

std::unique_ptr<KpmImplementation> CreateVpmStream(
    const std::string& authorized_entity, const std::string& base_uri,
    int64_t token_ttl_secs, NetworkDelegate* network_delegate,
    MetricsDelegate* metrics_delegate, HttpClient* http_client) {
  return std::make_unique<VpmStream>(authorized_entity, base_uri,
                                     token_ttl_secs, network_delegate,
                                     metrics_delegate, http_client);
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
