// The import-time interpreter check of the Python module.
//
// An extension module works only in the interpreter series it was compiled
// for. The module entry refuses any other before it creates anything:
//
//   if (!PythonVersionMatches("3.11", Py_GetVersion())) {
//     PyErr_SetString(PyExc_ImportError,
//                     PythonVersionMismatchMessage("3.11", Py_GetVersion())
//                         .c_str());
//   }
//
// Kept free of Python headers so that the rule can be tested without an
// interpreter.
#ifndef QUARN_PYTHON_VERSION_CHECK_H_
#define QUARN_PYTHON_VERSION_CHECK_H_

#include <string>

namespace quarn {
namespace internal {

// True when `runtime_version` (the interpreter's version text, e.g.
// "3.11.2 (main, ...) [GCC 12.2.0]") begins with `compiled_version` ("X.Y")
// and the character after that prefix is not a decimal digit, so that "3.1"
// does not accept "3.11" and "3.11" does not accept "3.110".
// REQUIRES: both texts are not null and NUL-terminated.
bool PythonVersionMatches(const char* compiled_version,
                          const char* runtime_version);

// The ImportError text for a refused interpreter: "Python version mismatch:
// module was compiled for Python <compiled_version>, but the interpreter
// version is incompatible: <runtime_version>."
std::string PythonVersionMismatchMessage(const char* compiled_version,
                                         const char* runtime_version);

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_PYTHON_VERSION_CHECK_H_
