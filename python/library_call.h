// Calls from Python into the library, and destruction that must wait until
// none is running.
//
// While the library runs a call from Python it calls back into Python (log
// lines, the host's callbacks, the HTTP client). Python code run there may
// drop the last reference to an object whose code is still on the stack
// below, such as the manager that is logging. Such an object is destroyed
// once the outermost call from Python into the library has returned:
//
//   .def("Restart", ..., py::call_guard<internal::LibraryCall>())
//   ...
//   internal::DestroyOutsideLibraryCalls([held] { held->reset(); });
//
// Thread-safety: only with the interpreter lock held. The count is shared by
// every thread, so that an object dropped on one thread while another runs
// library code waits for that code too.
#ifndef QUARN_PYTHON_LIBRARY_CALL_H_
#define QUARN_PYTHON_LIBRARY_CALL_H_

#include <functional>

namespace quarn {
namespace internal {

// Marks a call from Python into the library for its lifetime. The outermost
// one, when it ends, runs every destruction that waited for it (and those
// that these cause), reporting an exception of one as unraisable.
class LibraryCall {
 public:
  LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;
  ~LibraryCall();
};

// Runs `destroy` now when no call from Python into the library is running,
// otherwise when the outermost one ends.
void DestroyOutsideLibraryCalls(std::function<void()> destroy);

// `work` wrapped so that running it counts as a call into the library; for
// the library's closures and callbacks that Python calls.
template <typename... Args>
std::function<void(Args...)> AsLibraryCall(std::function<void(Args...)> work) {
  return [work = std::move(work)](Args... args) {
    LibraryCall call;
    work(std::forward<Args>(args)...);
  };
}

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_PYTHON_LIBRARY_CALL_H_
