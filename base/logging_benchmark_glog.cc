// glog's side of the logging benchmark. glog's LOG and CHECK macros clash
// with ours, so it lives in a translation unit of its own.
#include <glog/logging.h>

#include "base/logging_benchmark_peer.h"

namespace quarn {
namespace base {
namespace {

class CountingGlogSink : public google::LogSink {
 public:
  void send(google::LogSeverity, const char*, const char*, int,
            const google::LogMessageTime&, const char*,
            size_t message_len) override {
    bytes += message_len;
  }
  size_t bytes = 0;
};

CountingGlogSink* glog_sink = nullptr;

}  // namespace

void GlogSetUp() {
  if (glog_sink != nullptr) return;
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("quarn_base_logging_benchmark");
  glog_sink = new CountingGlogSink;
  google::AddLogSink(glog_sink);
}

void GlogSetMinLogLevel(int level) { FLAGS_minloglevel = level; }

void GlogInfoLine(int i) {
  LOG(INFO) << "request " << i << " took " << 12.5 << " ms";
}

void GlogVerboseLine(int i) { VLOG(1) << "request " << i; }

size_t GlogSinkBytes() { return glog_sink->bytes; }

}  // namespace base
}  // namespace quarn
