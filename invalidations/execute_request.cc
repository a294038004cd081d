#include "invalidations/execute_request.h"

#include <string>
#include <utility>

#include "client/base/logging.h"

namespace quarn {
namespace invalidations {
namespace internal {
namespace {

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

bool HeadersAreSafe(const RequestContext& request) {
  for (const auto& header : request.headers) {
    if (HasLineBreak(header.first) || HasLineBreak(header.second)) {
      return false;
    }
  }
  return true;
}

void ExecuteRequest(HttpClient* http_client, RequestContext request,
                    std::unique_ptr<HttpDelegate> delegate) {
  for (const auto& header : request.headers) {
    if (HasLineBreak(header.first) || HasLineBreak(header.second)) {
      // The name alone: the value may carry a token. A name with a line
      // break is cut at it, so the line stays one line.
      const std::string name =
          header.first.substr(0, header.first.find_first_of("\r\n"));
      QUARN_LOG_ERROR(
          "Refusing to send request: header %s contains a line break",
          name.c_str());
      delegate->OnResponseComplete(zelto::ds::INVALID_ARGUMENT);
      return;
    }
  }
  http_client->Execute(std::move(request), std::move(delegate));
}

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
