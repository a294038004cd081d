/*
 * Out-of-line constructor and destructor; RecordAssertion ignores every location by default.
 */
#include "client/common/metrics_delegate.h"

namespace quarn {

MetricsDelegate::MetricsDelegate() = default;
MetricsDelegate::~MetricsDelegate() = default;

void MetricsDelegate::RecordAssertion(const Location& /*location*/) {}

}  // namespace quarn
