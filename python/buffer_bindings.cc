// quarn.client.base.buffer: the byte buffer a host builds response data from.
#include <cstdint>
#include <optional>
#include <string>

#include "client/base/buffer.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {

void init_buffer(py::module_& m) {
  m.doc() = "buffer bindings.";

  py::class_<Buffer>(m, "Buffer", "Wraps a move-only dynamic array of bytes.")
      .def(py::init([](const std::optional<std::string>& buf, int64_t size) {
             // The native constructor trusts `size`; from Python it is
             // checked, so that no call can read past the given text.
             const int64_t length = buf ? static_cast<int64_t>(buf->size()) : 0;
             if (size < 0 || size > length) {
               throw py::value_error(
                   "Buffer: size must be between 0 and the byte length of "
                   "buf (" +
                   std::to_string(length) + "), got " + std::to_string(size));
             }
             return Buffer(buf ? buf->data() : nullptr, size);
           }),
           py::arg("buf"), py::arg("size"), "Constructor.")
      .def(py::init([](const std::string& buffer) {
             return Buffer(buffer.data(), static_cast<int64_t>(buffer.size()));
           }),
           py::arg("buffer"),
           "Python-only overloaded constructor (doesn't need buffer size).");
}

}  // namespace quarn
