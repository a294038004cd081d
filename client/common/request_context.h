// The description of one HTTP request, as the library hands it to the host's
// HttpClient (http_client.h).
//
//   quarn::RequestContext request;  // GET, no body, no headers, no idle limit
//   request.http_method = quarn::POST;
//   request.url = "https://example.com/upload";
//   request.has_body_data_sender = true;  // the client pulls the body
//   request.headers.emplace_back("Content-Type", "application/json");
#ifndef QUARN_CLIENT_COMMON_REQUEST_CONTEXT_H_
#define QUARN_CLIENT_COMMON_REQUEST_CONTEXT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

// The request method. The numbers cross the host boundary; never renumber.
enum HttpMethod {
  GET = 0,
  POST = 1,
  PUT = 2,
  HEAD = 3,
  DELETE = 4,
};

// A plain copyable value; every field starts at the default that request
// builders rely on.
struct RequestContext {
  HttpMethod http_method = GET;
  // The full request URL.
  std::string url;
  // The request has a body, pulled through
  // HttpDelegate::OnRequestDataRequested.
  bool has_body_data_sender = false;
  // The body is pulled through HttpDelegate::OnRequestDataRequestedAsync
  // instead.
  bool has_async_data_reader = false;
  // The body's size in bytes; -1 when not given.
  int64_t request_body_size = -1;
  // (name, value) pairs, sent in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  // A hint that the request is of low priority.
  bool low_priority = false;
  // The longest time, in seconds, the exchange may go without data; -1 when not
  // given.
  int32_t max_idle_seconds = -1;
};

}  // namespace quarn

#endif  // QUARN_CLIENT_COMMON_REQUEST_CONTEXT_H_
