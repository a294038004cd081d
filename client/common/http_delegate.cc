/*
 * Out-of-line destructor; ShouldCancelRequest never cancels by default.
 */
#include "client/common/http_delegate.h"

namespace quarn {

HttpDelegate::~HttpDelegate() = default;

bool HttpDelegate::ShouldCancelRequest() { return false; }

}  // namespace quarn
