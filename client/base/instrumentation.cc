#include "client/base/instrumentation.h"

#include "client/base/logging.h"

namespace quarn {

void Instrumentation::Initialize(
    std::shared_ptr<InstrumentationProvider> provider) {
  std::unique_ptr<Logger>& cell = Logger::EnsureLoggerCreated();
  // After Cleanup: a fresh logger at kInfo with no per-file levels.
  if (cell == nullptr) cell.reset(new Logger());
  cell->SetSink(provider);
}

void Instrumentation::Cleanup() { Logger::EnsureLoggerCreated().reset(); }

}  // namespace quarn
