/*
 * Copies each received entry's text into the borrowed vector, when there is one.
 */
#include "base/log_sink.h"

namespace quarn {
namespace base {

void AppendToVectorSink::Send(const LogEntry& entry) {
  if (out_ != nullptr) out_->emplace_back(entry.text.data(), entry.text.size());
}

}  // namespace base
}  // namespace quarn
