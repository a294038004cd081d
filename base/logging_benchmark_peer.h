// glog's side of the logging benchmark (logging_benchmark_glog.cc).
#ifndef QUARN_BASE_LOGGING_BENCHMARK_PEER_H_
#define QUARN_BASE_LOGGING_BENCHMARK_PEER_H_

#include <cstddef>

namespace quarn {
namespace base {

// Logs to standard error and to a counting sink; idempotent.
void GlogSetUp();
void GlogSetMinLogLevel(int level);
// One INFO line with a short formatted text.
void GlogInfoLine(int i);
// One VLOG(1) line (off by default).
void GlogVerboseLine(int i);
// Bytes of text the sink received.
size_t GlogSinkBytes();

}  // namespace base
}  // namespace quarn

#endif  // QUARN_BASE_LOGGING_BENCHMARK_PEER_H_
