/*
 * Holds the shared part of a streaming GET delegate: it sends no body, maps each response code to
 * a status and passes it on, and answers the host's cancel and online polls from a callback and
 * the network delegate. It keeps two flags that ReportOwnCancel weighs against each other.
 */
#include "invalidations/streaming_request_delegate.h"

#include <utility>

#include "invalidations/hollyrun_status.h"

namespace quarn {
namespace invalidations {
namespace internal {

StreamingRequestDelegate::StreamingRequestDelegate(
    KpmImplementationType type, NetworkDelegate* network_delegate,
    MetricsDelegate* metrics_delegate,
    KpmImplementation::StatusCallback connected_callback,
    KpmImplementation::ShouldStopCallback should_stop_callback,
    KpmImplementation::StatusCallback error_callback)
    : type_(type),
      network_delegate_(network_delegate),
      metrics_delegate_(metrics_delegate),
      connected_callback_(std::move(connected_callback)),
      should_stop_callback_(std::move(should_stop_callback)),
      error_callback_(std::move(error_callback)) {}

int StreamingRequestDelegate::OnRequestDataRequested(char* /*buffer*/,
                                                     int /*size*/) {
  return 0;  // a GET has no body
}

void StreamingRequestDelegate::OnRequestDataRequestedAsync(
    char* /*buffer*/, int /*size*/, std::function<void(int)> /*done*/) {
  // Never asked: the request announces no asynchronous body.
}

// Each call maps and reports again; the stored status is what response_status() later gives
// subclasses.
void StreamingRequestDelegate::OnResponseCodeReceived(int http_code) {
  response_status_ = GetAndRecordStatusFromHollyrunHttpCode(
      "Connect", type_, http_code, network_delegate_, metrics_delegate_);
  connected_callback_(response_status_);
}

void StreamingRequestDelegate::OnResponseHeaderReceived(std::string /*name*/,
                                                        std::string /*value*/) {
}

void StreamingRequestDelegate::FlushReceivedDataChunksAsync(
    std::function<void()> done) {
  // Nothing is buffered here, so the flush completes at once.
  done();
}

bool StreamingRequestDelegate::ShouldCancelRequest() {
  // A true answer is remembered for good, so a later ReportOwnCancel stays silent even if this
  // delegate had cancelled first.
  const bool stop = should_stop_callback_();
  if (stop) stop_requested_ = true;
  return stop;
}

bool StreamingRequestDelegate::IsOnline() {
  return network_delegate_->IsOnline();
}

bool StreamingRequestDelegate::ReportOwnCancel() {
  // A stop asked by the manager wins whichever came first, leaving the host's status to the
  // caller.
  if (!cancelled_by_delegate_ || stop_requested_) return false;
  error_callback_(zelto::ds::TEMPORARILY_UNAVAILABLE);
  return true;
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
