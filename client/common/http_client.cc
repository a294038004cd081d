/*
 * Out-of-line destructor, and IsAvailable returning true by default.
 */
#include "client/common/http_client.h"

namespace quarn {

HttpClient::~HttpClient() = default;

bool HttpClient::IsAvailable() { return true; }

}  // namespace quarn
