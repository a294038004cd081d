// Hands a push-client request to the host's HttpClient, refusing one whose
// header values could split the request.
//
//   ExecuteRequest(http_client_, std::move(request),
//                  std::make_unique<AckDelegate>(...), liveness_.Watch(),
//                  /*body_secrets=*/{token});
//
// Replies and stream data may be logged, and a service may echo the request
// in them: every secret the request carries is hidden there (SentSecrets).
// Its headers and URL show theirs; the secrets of its body (a token, form
// credentials, or a binary encoding of them) are known only to the code that
// wrote it, which names them in `body_secrets`.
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

// `body_secrets`: the values of the request's body that must never be
// logged, as the body carries them (empty for a body without secrets), and
// any other secret that the service may know and echo although the request
// does not carry it (the push token of the auth data an acknowledgement is
// sent for). Empty values are ignored.
// REQUIRES: `http_client` and `delegate` are not null.
void ExecuteRequest(HttpClient* http_client, RequestContext request,
                    std::unique_ptr<HttpDelegate> delegate,
                    LivenessWatcher owner,
                    std::vector<std::string> body_secrets);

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

// SentSecrets(request) with `body_secrets` (see ExecuteRequest) among them,
// longest first as well.
std::vector<std::string> SentSecrets(const RequestContext& request,
                                     std::vector<std::string> body_secrets);

// True when no header name or value of `request` contains CR or LF.
bool HeadersAreSafe(const RequestContext& request);

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_EXECUTE_REQUEST_H_
