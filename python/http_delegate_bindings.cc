// quarn.client.common.http_delegate: the library's receiver of one request's
// progress, as the host sees it. Python gets instances only through
// HttpClient.Execute; the class has no constructor.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "client/base/buffer.h"
#include "client/common/http_delegate.h"
#include "dataservice/proto/status.pb.h"
#include "python/bindings.h"
#include "python/library_call.h"

namespace py = pybind11;

namespace quarn {
namespace {

// The native operations take an int size; a larger request from Python
// would turn negative on the way in.
int CheckedSize(uint32_t size) {
  if (size > static_cast<uint32_t>(INT_MAX)) {
    throw py::value_error("size must not exceed " + std::to_string(INT_MAX) +
                          ", got " + std::to_string(size));
  }
  return static_cast<int>(size);
}

// Cuts (or zero-extends) `*data` to the count a delegate reported; a
// negative count, which no delegate should report, counts as nothing read.
size_t FitToCount(int count, std::string* data) {
  const size_t length = count > 0 ? static_cast<size_t>(count) : 0;
  data->resize(length);
  return length;
}

// Every operation is a call into the library (see library_call.h): what the
// delegate reports to may log or call the host, which may drop the manager.
using LibraryEntry = py::call_guard<internal::LibraryCall>;

}  // namespace

void init_http_delegate(py::module_& m) {
  m.doc() = "http_delegate bindings.";

  py::class_<HttpDelegate>(
      m, "HttpDelegate",
      "This is used for interacting with requests executed by the "
      "HttpClient.")
      .def(
          "OnRequestDataRequested",
          [](HttpDelegate& self, uint32_t size) {
            const int checked_size = CheckedSize(size);
            std::string data(static_cast<size_t>(checked_size), '\0');
            const int count =
                self.OnRequestDataRequested(data.data(), checked_size);
            const size_t length = FitToCount(count, &data);
            // Request bodies are binary (the connection transport sends
            // serialized messages): bytes, not text.
            return std::pair<size_t, py::bytes>(length, py::bytes(data));
          },
          py::arg("size"), LibraryEntry(),
          "Returns request data.  Note that original method modifies a char* "
          "buffer argument instead, so it was changed to work in Python.")
      .def(
          "OnRequestDataRequestedAsync",
          [](HttpDelegate& self, uint32_t size,
             std::function<void(size_t, py::bytes)> callback) {
            internal::RequireCallable(callback, "callback");
            const int checked_size = CheckedSize(size);
            // Shared with the completion: the delegate may write into it and
            // complete later, after this call has returned.
            auto data = std::make_shared<std::string>(
                static_cast<size_t>(checked_size), '\0');
            char* buffer = data->data();
            self.OnRequestDataRequestedAsync(
                buffer, checked_size,
                [data, callback = std::move(callback)](int count) {
                  const size_t length = FitToCount(count, data.get());
                  // The completion may run on a thread that does not hold the
                  // interpreter lock; building the bytes object needs it.
                  py::gil_scoped_acquire gil;
                  callback(length, py::bytes(*data));
                });
          },
          py::arg("size"), py::arg("callback"), LibraryEntry(),
          "Gets request data from async reader, calling callback with the "
          "read bytes and data when done.  Note that original method modifies "
          "a char* buffer argument instead, so it  was changed to work in "
          "Python by passing the data to the callback called when done.")
      .def(
          "OnResponseCodeReceived",
          [](HttpDelegate& self, int32_t http_code) {
            self.OnResponseCodeReceived(http_code);
          },
          py::arg("http_code"), LibraryEntry(),
          "Called with the response code, when received.")
      .def(
          "OnResponseHeaderReceived",
          [](HttpDelegate& self, std::string key, std::string value) {
            self.OnResponseHeaderReceived(std::move(key), std::move(value));
          },
          py::arg("key"), py::arg("value"), LibraryEntry(),
          "Called with a response header, every time one is received.")
      .def(
          "OnResponseDataChunkReceived",
          [](HttpDelegate& self, ChunkedBuffer& buffer) {
            // Takes the chunks over; the Python ChunkedBuffer stays a valid,
            // empty object.
            return self.OnResponseDataChunkReceived(
                ChunkedBuffer(std::move(buffer)));
          },
          py::arg("buffer"), LibraryEntry(),
          "Called with a response data chunk, every time one is received.  If "
          "it returns false it will cancel the request.  Note that the passed "
          "ChunkedBuffer instance will be moved, so it is not safe to use "
          "afterwards.")
      .def(
          "OnResponseDataChunkReceived",
          [](HttpDelegate& self, const std::string& buffer) {
            return self.OnResponseDataChunkReceived(ChunkedBuffer(
                Buffer(buffer.data(), static_cast<int64_t>(buffer.size()))));
          },
          py::arg("buffer"), LibraryEntry(),
          "Python-only overloaded instance method (doesn't need an "
          "intermediate ChunkedBuffer instance).")
      .def(
          "FlushReceivedDataChunksAsync",
          [](HttpDelegate& self, std::function<void()> callback) {
            internal::RequireCallable(callback, "callback");
            self.FlushReceivedDataChunksAsync(std::move(callback));
          },
          py::arg("callback"), LibraryEntry(),
          "Called to flush the data chunks received.")
      .def(
          "ShouldCancelRequest",
          [](HttpDelegate& self) { return self.ShouldCancelRequest(); },
          LibraryEntry(),
          "Returns True if the request was cancelled and execution should "
          "stop.")
      .def(
          "OnResponseComplete",
          [](HttpDelegate& self, zelto::ds::Status transport_status) {
            self.OnResponseComplete(transport_status);
          },
          py::arg("transport_status"), LibraryEntry(),
          "Called when the response is complete.")
      .def(
          "IsOnline", [](HttpDelegate& self) { return self.IsOnline(); },
          LibraryEntry(), "Returns True if online, False otherwise.");
}

}  // namespace quarn
