// Hands a push-client request to the host's HttpClient, refusing one whose
// header values could split the request.
//
//   ExecuteRequest(http_client_, std::move(request),
//                  std::make_unique<AckDelegate>(...));
//
// A header value (or name) containing CR or LF would let its text start a
// header or request of its own on the wire. Such a request is not sent: the
// error line "Refusing to send request: header %s contains a line break" is
// written (with the header's name, never its value, which may be a secret),
// and the delegate is completed at once with INVALID_ARGUMENT, inside this
// call, as a host would complete a request that failed before it was sent.
// The delegate is destroyed afterwards, as the host would destroy it.
//
// The delegate borrows collaborators (network and metrics delegates, the
// transport's callbacks) that live only as long as its owner. The host may
// keep the delegate longer, so it receives a wrapper that forwards every call
// while `owner` is alive and, once it is gone, touches nothing of the owner's:
// it answers offline, writes no body, asks to cancel, refuses data, calls
// `done` at once and ignores the rest.
#ifndef QUARN_INVALIDATIONS_EXECUTE_REQUEST_H_
#define QUARN_INVALIDATIONS_EXECUTE_REQUEST_H_

#include <memory>
#include <string>
#include <vector>

#include "client/base/liveness.h"
#include "client/common/http_client.h"
#include "client/common/http_delegate.h"
#include "client/common/request_context.h"

namespace quarn {
namespace invalidations {
namespace internal {

// REQUIRES: `http_client` and `delegate` are not null.
void ExecuteRequest(HttpClient* http_client, RequestContext request,
                    std::unique_ptr<HttpDelegate> delegate,
                    LivenessWatcher owner);

// `delegate` wrapped as described above: it forwards while `owner` is alive.
std::unique_ptr<HttpDelegate> GuardDelegate(
    LivenessWatcher owner, std::unique_ptr<HttpDelegate> delegate);

// The values of `request` that must never be logged, longest first: the
// credentials of its Authorization header (whole and split at blanks and
// colons), the values of headers whose name contains "key" or "token", and
// its URL query values (as sent and unescaped). ExecuteRequest hands them to
// a PostHttpDelegate or StreamingRequestDelegate, which hides them in every
// reply or stream data it logs.
std::vector<std::string> SentSecrets(const RequestContext& request);

// True when no header name or value of `request` contains CR or LF.
bool HeadersAreSafe(const RequestContext& request);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_EXECUTE_REQUEST_H_
