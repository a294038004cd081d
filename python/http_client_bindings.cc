// quarn.client.common.http_client: request descriptions and the HTTP client
// interface the host implements.
#include <memory>
#include <utility>

#include "client/common/http_client.h"
#include "client/common/http_delegate.h"
#include "client/common/request_context.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {
namespace {

// Forwards Execute to the method of a Python subclass. The delegate reaches
// Python as an HttpDelegate object that owns it from then on: it lives as
// long as the host keeps that object.
class PyHttpClient : public HttpClient {
 public:
  void Execute(RequestContext request_context,
               std::unique_ptr<HttpDelegate> delegate) override {
    PYBIND11_OVERRIDE_PURE(void, HttpClient, Execute, request_context,
                           std::move(delegate));
  }
};

}  // namespace

void init_http_client(py::module_& m) {
  m.doc() = "http_client bindings.";

  py::enum_<HttpMethod>(m, "HttpMethod",
                        "Represents the method type for a HTTP request.")
      .value("GET", GET)
      .value("POST", POST)
      .value("PUT", PUT)
      .value("HEAD", HEAD)
      .value("DELETE", DELETE);

  // Python only receives copies (from Execute); the fields are read and
  // written on that copy. `headers` converts as a whole on every access.
  py::class_<RequestContext>(
      m, "RequestContext",
      "Request parameters passed by the client to the HttpClient.")
      .def_readwrite("http_method", &RequestContext::http_method)
      .def_readwrite("url", &RequestContext::url)
      .def_readwrite("has_body_data_sender",
                     &RequestContext::has_body_data_sender)
      .def_readwrite("has_async_data_reader",
                     &RequestContext::has_async_data_reader)
      .def_readwrite("request_body_size", &RequestContext::request_body_size)
      .def_readwrite("headers", &RequestContext::headers)
      .def_readwrite("low_priority", &RequestContext::low_priority)
      .def_readwrite("max_idle_seconds", &RequestContext::max_idle_seconds);

  py::class_<HttpClient, PyHttpClient>(
      m, "HttpClient",
      "This abstract class implements a basic HTTP client that supports "
      "executing HTTP requests.  Clients should subclass this and implement "
      "Execute().")
      .def(py::init<>(), "Constructor.")
      .def(
          "Execute",
          [](HttpClient& self, const RequestContext& request_context,
             HttpDelegate* /*delegate*/) {
            // A Python HttpDelegate owns its native delegate and cannot give
            // that ownership up, so the call reaches the client without one.
            self.Execute(request_context, nullptr);
          },
          py::arg("request_context"), py::arg("delegate"),
          "Executes the HTTP request defined by |request_context|, notifying "
          "different events to |delegate| (see HttpDelegate interface).");
}

}  // namespace quarn
