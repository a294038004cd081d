// The receiver of one HTTP exchange's progress. The library implements it for
// each request and hands it to the host's HttpClient::Execute (http_client.h);
// the host calls it as the exchange proceeds and destroys it after its last
// call.
//
// Thread-safety: the host calls the operations of one delegate one at a time;
// the delegates take no lock.
#ifndef QUARN_CLIENT_COMMON_HTTP_DELEGATE_H_
#define QUARN_CLIENT_COMMON_HTTP_DELEGATE_H_

#include <functional>
#include <string>

#include "client/base/buffer.h"
#include "dataservice/proto/status.pb.h"

namespace quarn {

// The order of the operations is the interface's binary layout (the order of
// its virtual slots), which the host's calls are built against: add or move
// nothing in between.
class HttpDelegate {
 public:
  virtual ~HttpDelegate();

  // The client asks for the next part of the request body: write at most `size`
  // bytes into `buffer` and return how many were written.
  virtual int OnRequestDataRequested(char* buffer, int size) = 0;

  // As OnRequestDataRequested, answered later: write into `buffer`, then call
  // `done` once with the number of bytes written. The client keeps `buffer`
  // valid until `done` has run.
  virtual void OnRequestDataRequestedAsync(char* buffer, int size,
                                           std::function<void(int)> done) = 0;

  // The response's HTTP status code, once, when it arrives.
  virtual void OnResponseCodeReceived(int http_code) = 0;

  // One response header, each time one arrives.
  virtual void OnResponseHeaderReceived(std::string key, std::string value) = 0;

  // A piece of the response body; the delegate takes the chunks. Returning
  // false asks the client to cancel the request.
  virtual bool OnResponseDataChunkReceived(ChunkedBuffer buffer) = 0;

  // Finish with the data received so far, then call `done`.
  virtual void FlushReceivedDataChunksAsync(std::function<void()> done) = 0;

  // Polled by the client: true means the request was cancelled and its
  // execution should stop. Defaults to false.
  virtual bool ShouldCancelRequest();

  // The exchange is over; the last call for the request. `transport_status` is
  // SUCCESS when the transfer itself completed, whatever the HTTP code; any
  // other value is the client's own failure status and is passed on unchanged.
  virtual void OnResponseComplete(zelto::ds::Status transport_status) = 0;

  // The delegate's view of whether the device is online, for the client.
  virtual bool IsOnline() = 0;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_COMMON_HTTP_DELEGATE_H_
