// The host's HTTP client. The library performs no network I/O of its own: it
// describes each request with a RequestContext and hands it, with the
// HttpDelegate that receives the exchange's progress, to the host's
// implementation:
//
//   client->Execute(request, std::make_unique<MyRequestDelegate>(...));
//   // Returns at once; every outcome arrives through the delegate.
#ifndef QUARN_CLIENT_COMMON_HTTP_CLIENT_H_
#define QUARN_CLIENT_COMMON_HTTP_CLIENT_H_

#include <memory>

#include "client/common/http_delegate.h"
#include "client/common/request_context.h"

namespace quarn {

// The order of the operations is the interface's binary layout (the order of
// its virtual slots), which the host's implementations are built against: add
// or move nothing in between.
class HttpClient {
 public:
  virtual ~HttpClient();

  // Whether the client can take requests. Defaults to true; the library does
  // not consult it.
  virtual bool IsAvailable();

  // Performs the request described by `request_context` and reports its events
  // to `delegate`. The client owns `delegate` from this call on and destroys it
  // after its last call on it (HttpDelegate::OnResponseComplete).
  virtual void Execute(RequestContext request_context,
                       std::unique_ptr<HttpDelegate> delegate) = 0;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_COMMON_HTTP_CLIENT_H_
