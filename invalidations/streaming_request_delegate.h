// The part that the transports' long-lived streaming requests share.
//
// A streaming GET has no body; its response code is mapped to a status and
// reported once through the connected callback; the host polls whether the
// connection manager wants to stop; and a request that the delegate itself
// had the host cancel (size limit, termination message) is reported as
// retryable however the host completes it, while a stop the connection manager
// asked for keeps the host's status. Subclasses read the body and decide how a
// completed request ends.
//
// Thread-safety: none; the host calls one delegate's operations one at a time.
#ifndef QUARN_INVALIDATIONS_STREAMING_REQUEST_DELEGATE_H_
#define QUARN_INVALIDATIONS_STREAMING_REQUEST_DELEGATE_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/common/http_delegate.h"
#include "client/common/metrics_delegate.h"
#include "dataservice/proto/status.pb.h"
#include "invalidations/kpm_implementation.h"
#include "invalidations/network_delegate.h"
#include "invalidations/secret_masking.h"

namespace quarn {
namespace invalidations {
namespace internal {

class StreamingRequestDelegate : public HttpDelegate {
 public:
  // `type` names the transport in the network delegate's error reports. The
  // two delegates are borrowed and must outlive this one.
  StreamingRequestDelegate(
      KpmImplementationType type, NetworkDelegate* network_delegate,
      MetricsDelegate* metrics_delegate,
      KpmImplementation::StatusCallback connected_callback,
      KpmImplementation::ShouldStopCallback should_stop_callback,
      KpmImplementation::StatusCallback error_callback);

  int OnRequestDataRequested(char* buffer, int size) override;
  void OnRequestDataRequestedAsync(char* buffer, int size,
                                   std::function<void(int)> done) override;
  void OnResponseCodeReceived(int http_code) override;
  void OnResponseHeaderReceived(std::string name, std::string value) override;
  void FlushReceivedDataChunksAsync(std::function<void()> done) override;
  bool ShouldCancelRequest() override;
  bool IsOnline() override;

  // The values that the request carries and that must never be logged (set
  // by ExecuteRequest); see PostHttpDelegate::set_sent_secrets.
  void set_sent_secrets(std::vector<std::string> secrets) {
    sent_secrets_ = std::move(secrets);
  }

 protected:
  // Marks the request as cancelled by this delegate; returns false, the answer
  // that asks the host to cancel.
  bool CancelOwnRequest() {
    cancelled_by_delegate_ = true;
    return false;
  }
  bool cancelled_by_delegate() const { return cancelled_by_delegate_; }

  // For OnResponseComplete: when this delegate cancelled the request and the
  // connection manager did not ask to stop, reports TEMPORARILY_UNAVAILABLE
  // (a host reports CANCELLED, which would read as a clean stop and leave the
  // manager disconnected for good) and returns true.
  bool ReportOwnCancel();

  // The mapped response code; UNKNOWN_STATUS until one arrived.
  zelto::ds::Status response_status() const { return response_status_; }
  void ReportError(zelto::ds::Status status) { error_callback_(status); }
  // Stream data as it may be logged: the sent secrets hidden (a hostile
  // service may echo the request). Not cut: the readers' limits bound it.
  std::string LoggableData(const std::string& data) const {
    return MaskSentSecrets(data, sent_secrets_);
  }

 private:
  const KpmImplementationType type_;
  NetworkDelegate* const network_delegate_;
  MetricsDelegate* const metrics_delegate_;
  const KpmImplementation::StatusCallback connected_callback_;
  const KpmImplementation::ShouldStopCallback should_stop_callback_;
  const KpmImplementation::StatusCallback error_callback_;
  zelto::ds::Status response_status_ = zelto::ds::UNKNOWN_STATUS;
  // should_stop_callback_ answered true: the connection manager cancels.
  bool stop_requested_ = false;
  // This delegate asked the host to cancel.
  bool cancelled_by_delegate_ = false;
  std::vector<std::string> sent_secrets_;
};

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_STREAMING_REQUEST_DELEGATE_H_
