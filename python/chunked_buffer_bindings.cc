// quarn.client.base.chunked_buffer: the multi-chunk buffer a host hands
// response data to an HttpDelegate in.
#include <cstdint>
#include <string>
#include <utility>

#include "client/base/buffer.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {

void init_chunked_buffer(py::module_& m) {
  m.doc() = "chunked_buffer bindings.";

  py::class_<ChunkedBuffer>(m, "ChunkedBuffer",
                            "Move-only multi-chunk buffer of bytes.")
      .def(py::init([](Buffer& buffer) {
             // Takes the bytes over; the Python Buffer stays a valid, empty
             // object.
             return ChunkedBuffer(Buffer(std::move(buffer)));
           }),
           py::arg("buffer"),
           "Constructor.  Note that the passed Buffer instance will be moved, "
           "so it is not safe to use afterwards.")
      .def(py::init([](const std::string& buffer) {
             return ChunkedBuffer(
                 Buffer(buffer.data(), static_cast<int64_t>(buffer.size())));
           }),
           py::arg("buffer"),
           "Python-only overloaded constructor (doesn't need an intermediate "
           "Buffer instance).");
}

}  // namespace quarn
