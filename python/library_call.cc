#include "python/library_call.h"

#include <pybind11/pybind11.h>

#include <utility>
#include <vector>

namespace py = pybind11;

namespace quarn {
namespace internal {
namespace {

// Guarded by the interpreter lock.
int depth = 0;
std::vector<std::function<void()>>& Waiting() {
  static auto* waiting = new std::vector<std::function<void()>>();
  return *waiting;
}

void RunReportingErrors(const std::function<void()>& destroy) {
  try {
    destroy();
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("destroying a quarn object");
  } catch (...) {
    // A destructor has nobody to report to; the rest must still run.
  }
}

}  // namespace

LibraryCall::LibraryCall() { ++depth; }

LibraryCall::~LibraryCall() {
  if (depth > 1 || Waiting().empty()) {
    --depth;
    return;
  }
  // Still counted while the waiting ones run: what they drop in turn waits
  // for this loop rather than running inside it.
  while (!Waiting().empty()) {
    std::vector<std::function<void()>> batch;
    batch.swap(Waiting());
    for (const auto& destroy : batch) RunReportingErrors(destroy);
  }
  --depth;
}

void DestroyOutsideLibraryCalls(std::function<void()> destroy) {
  if (depth > 0) {
    Waiting().push_back(std::move(destroy));
    return;
  }
  LibraryCall call;
  RunReportingErrors(destroy);
}

}  // namespace internal
}  // namespace quarn
