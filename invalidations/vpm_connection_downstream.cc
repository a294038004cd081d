/*
 * Builds the connection service's downstream and acknowledgement pieces: the shared headers, the
 * binary acknowledgement body, and ConnectDelegate, which turns the long-lived GET's body into
 * host messages. Each chunk the host delivers is appended to a StreamBodyReader, and every
 * complete StreamBody record is split into its messages entries. Each entry is parsed as a
 * ConnectDownstreamResponse, and only those holding a message reach the host's message callback.
 * The StreamingRequestDelegate base handles response codes, cancel polling and error reporting;
 * this class adds chunk reading and the choice between drain and error at completion.
 * Acknowledgements reuse the shared MakeAckDelegate under the VPM_CONNECTION label.
 */
#include "invalidations/vpm_connection_downstream.h"

#include <json/json.h>

#include <utility>

#include "client/base/logging.h"
#include "connection/v1alpha1/connection_api.pb.h"
#include "invalidations/hollyrun_status.h"
#include "invalidations/post_http_delegate.h"
#include "invalidations/reply_delegate.h"
#include "invalidations/secret_masking.h"
#include "invalidations/stream_body_reader.h"
#include "invalidations/streaming_request_delegate.h"
#include "rpc/stream_body.pb.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

using corvane::hollyrun::vpm::connection::v1alpha1::AckRequest;
using corvane::hollyrun::vpm::connection::v1alpha1::ConnectDownstreamResponse;
using corvane::hollyrun::vpm::connection::v1alpha1::Message;
using zelto::ds::Status;

class ConnectDelegate : public StreamingRequestDelegate {
 public:
  ConnectDelegate(NetworkDelegate* network_delegate,
                  MetricsDelegate* metrics_delegate,
                  KpmImplementation::StatusCallback connected_callback,
                  KpmImplementation::ShouldStopCallback should_stop_callback,
                  KpmImplementation::MessageCallback message_callback,
                  KpmImplementation::DrainCallback drain_callback,
                  KpmImplementation::StatusCallback error_callback)
      : StreamingRequestDelegate(
            VPM_CONNECTION, network_delegate, metrics_delegate,
            std::move(connected_callback), std::move(should_stop_callback),
            std::move(error_callback)),
        message_callback_(std::move(message_callback)),
        drain_callback_(std::move(drain_callback)) {}

  // The return value goes back to the host: true while reading continues, and false once this
  // delegate has asked for its own cancel, as the size-limit test checks.
  bool OnResponseDataChunkReceived(ChunkedBuffer chunks) override {
    // Once this delegate has asked for the cancel, whatever still arrives is
    // not read, and the buffer does not grow past the limit.
    if (cancelled_by_delegate()) return false;
    reader_.Append(chunks);
    corvane::rpc::StreamBody record;
    // Every complete record in the buffer is consumed before returning, so one chunk holding
    // several records delivers all their messages in order. The loop leaves only on need-more-data
    // or too-large.
    for (;;) {
      switch (reader_.Next(&record)) {
        case StreamBodyReader::kNeedMoreData:
          return true;
        case StreamBodyReader::kRecordTooLarge:
          QUARN_LOG_ERROR("Message size too big, cancel connection request");
          return CancelOwnRequest();
        case StreamBodyReader::kRecord:
          // The record is consumed before its message is handed on, so a
          // callback that throws leaves the reader consistent; the bytes
          // after it stay buffered for the next chunk.
          QUARN_LOG_FINE("Got stream body: %s",
                         LoggableData(record.DebugString()).c_str());
          for (const std::string& message : record.messages()) {
            ProcessMessage(message);
          }
          break;
      }
    }
  }

  void OnResponseComplete(Status transport_status) override {
    // After this delegate's own size cancel, the base class makes the closing report, so neither
    // drain nor the host's status applies here.
    if (ReportOwnCancel()) return;
    if (transport_status == zelto::ds::SUCCESS &&
        response_status() == zelto::ds::SUCCESS) {
      QUARN_LOG_FINE("Got successful response, draining connection.");
      drain_callback_();
      return;
    }
    // A transport failure takes precedence over the response status. When no response code
    // arrived, response_status() yields UNKNOWN_STATUS, as the header describes.
    ReportError(transport_status != zelto::ds::SUCCESS ? transport_status
                                                       : response_status());
  }

 private:
  // One entry of a record's `messages`.
  void ProcessMessage(const std::string& bytes) {
    ConnectDownstreamResponse response;
    if (!response.ParseFromString(bytes)) {
      // Printed as text, up to its first zero byte.
      QUARN_LOG_ERROR("Wrong message format, ignoring: %s",
                      LoggableData(bytes.c_str()).c_str());
      return;
    }
    if (response.response_type_case() != ConnectDownstreamResponse::kMessage) {
      QUARN_LOG_FINE("Got empty message, ignoring: %s",
                     LoggableData(response.DebugString()).c_str());
      return;
    }
    QUARN_LOG_FINE("Got message: %s",
                   LoggableData(response.DebugString()).c_str());
    const Message& message = response.message();
    // Null until the first entry makes it an object: an empty map is passed
    // on as null.
    Json::Value data;
    for (const auto& entry : message.data()) {
      // Every value becomes a JSON string, even texts like "17" or "true"; no number or boolean
      // conversion is attempted.
      data[entry.first] = Json::Value(entry.second);
    }
    // Id and topic are passed on as parsed, including empty ones: an entry with an empty id still
    // reaches the host.
    message_callback_(message.message_id(), message.topic(), data);
  }

  const KpmImplementation::MessageCallback message_callback_;
  const KpmImplementation::DrainCallback drain_callback_;
  StreamBodyReader reader_;
};

}  // namespace

// With client_id "c42", security_token "t" and version_info "v7", this gives "checkin c42:t v7".
std::string CheckinAuthorization(const KpmCredentials& credentials) {
  std::string authorization = "checkin ";
  authorization.append(credentials.client_id())
      .append(":")
      .append(credentials.security_token())
      .append(" ")
      .append(credentials.version_info());
  return authorization;
}

std::vector<std::pair<std::string, std::string>> ConnectionHeaders(
    const std::string& web_api_key, const KpmCredentials& credentials) {
  return {{"X-Corv-Api-Key", web_api_key},
          {"Authorization", CheckinAuthorization(credentials)},
          {"Content-Type", "application/x-protobuf"}};
}

// The id is nested inside the ack field, which is why the header's example shows two
// length-prefixed layers.
std::string AckRequestBody(const std::string& message_id) {
  AckRequest request;
  request.mutable_ack()->set_message_id(message_id);
  return request.SerializeAsString();
}

std::unique_ptr<HttpDelegate> MakeDownstreamDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    KpmImplementation::StatusCallback connected_callback,
    KpmImplementation::ShouldStopCallback should_stop_callback,
    KpmImplementation::MessageCallback message_callback,
    KpmImplementation::DrainCallback drain_callback,
    KpmImplementation::StatusCallback error_callback) {
  return std::make_unique<ConnectDelegate>(
      network_delegate, metrics_delegate, std::move(connected_callback),
      std::move(should_stop_callback), std::move(message_callback),
      std::move(drain_callback), std::move(error_callback));
}

std::unique_ptr<HttpDelegate> MakeConnectionAckDelegate(
    NetworkDelegate* network_delegate, MetricsDelegate* metrics_delegate,
    std::string body, KpmImplementation::StatusCallback callback) {
  // The shared acknowledgement delegate does the status mapping and logging; this wrapper only
  // fixes the VPM_CONNECTION label.
  return MakeAckDelegate(VPM_CONNECTION, network_delegate, metrics_delegate,
                         std::move(body), std::move(callback));
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
