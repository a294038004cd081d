// quarn.client.proto.invalidations_proto: the push transport choice and the
// credentials and token the host stores between runs as bytes.
#include <string>

#include "client/proto/invalidations.pb.h"
#include "python/bindings.h"

namespace py = pybind11;

namespace quarn {
namespace {

// Replaces the content of `message` with the parse of `data`. True on
// success; False tells the host that what it stored is corrupt (the message
// then holds whatever the parser left in it).
template <typename Message>
bool ParseFromBytes(Message& message, const py::bytes& data) {
  char* bytes = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &length) != 0) {
    throw py::error_already_set();
  }
  return message.ParseFromString(
      std::string(bytes, static_cast<size_t>(length)));
}

// The binary encoding as bytes (empty when the runtime fails to serialize).
template <typename Message>
py::bytes SerializeToBytes(const Message& message) {
  return py::bytes(message.SerializeAsString());
}

}  // namespace

void init_invalidations_proto(py::module_& m) {
  m.doc() = "invalidations.proto bindings.";

  py::enum_<KpmImplementationType>(
      m, "KpmImplementationType",
      "Defines the enum for KPM implementation types.")
      .value("VPM_STREAM", VPM_STREAM)
      .value("VPM_CONNECTION", VPM_CONNECTION);

  // Python gets these only as fields of a KpmAuthData: references into it.
  py::class_<KpmCredentials>(
      m, "KpmCredentials",
      "KPM Credentials (needed to use VPM Connection API).")
      .def("ParseFromString", &ParseFromBytes<KpmCredentials>, py::arg("data"),
           "Parses the credentials protocol buffer contained in a string.  "
           "Returns true on success.  This function takes a string in the "
           "(non-human-readable) binary wire format, matching the encoding "
           "output by SerializeAsString().")
      .def("SerializeAsString", &SerializeToBytes<KpmCredentials>,
           "Serializes the credentials protocol buffer and returns the string "
           "in the (non-human-readable) binary wire format, returning an empty "
           "string on error.");

  py::class_<KpmToken>(m, "KpmToken", "Reusable KPM Token.")
      .def("ParseFromString", &ParseFromBytes<KpmToken>, py::arg("data"),
           "Parses the token protocol buffer contained in a string.  Returns "
           "true on success.  This function takes a string in the "
           "(non-human-readable) binary wire format, matching the encoding "
           "output by SerializeAsString().")
      .def("SerializeAsString", &SerializeToBytes<KpmToken>,
           "Serializes the token protocol buffer and returns the string in "
           "the (non-human-readable) binary wire format, returning an empty "
           "string on error.")
      .def(
          "value", [](const KpmToken& token) { return token.value(); },
          "Returns the value of the token.");
}

}  // namespace quarn
