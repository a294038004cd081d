// Checks: a failed check writes a FATAL line "Check failed: <condition> "
// followed by whatever the site streams, then the banner and a stack dump, and
// aborts (logging.h).
//
//   CHECK(ptr != nullptr) << "while loading " << name;
//   CHECK_EQ(a, b);          // "Check failed: a == b (1 vs. 2) "
//   CHECK_STREQ(s, "x");     // "Check failed: s == "x" (y vs. x) "
//   Foo* f = CHECK_NOTNULL(MaybeFoo());
//   QCHECK(ok);              // exit code 1, no banner
//
// The operands of a comparison are evaluated once; their texts are built only
// when the check fails. A character operand prints as 'c', or as
// "char value 200" (likewise "signed char value", "unsigned char value") when
// it is not printable.
#ifndef QUARN_BASE_CHECK_H_
#define QUARN_BASE_CHECK_H_

#include <cstddef>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "absl/base/attributes.h"
#include "absl/base/optimization.h"
#include "base/logging.h"

namespace quarn {
namespace base {

// Builds "<expression> (<first> vs. <second>)".
class CheckOpMessageBuilder {
 public:
  // Writes the expression text and " (".
  explicit CheckOpMessageBuilder(const char* expression);
  ~CheckOpMessageBuilder();
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;

  std::ostream* FirstValueStream() { return stream_.get(); }
  // Writes " vs. " and returns the stream.
  std::ostream* SecondValueStream();
  // Writes ")" and returns the whole text; the caller owns it.
  std::string* NewString();

 private:
  std::unique_ptr<std::ostringstream> stream_;
};

// The ordinary stream form of a value ...
template <typename T>
void MakeCheckOpValueString(std::ostream* os, const T& value) {
  *os << value;
}
// ... except for the three character types and nullptr.
void MakeCheckOpValueString(std::ostream* os, char value);
void MakeCheckOpValueString(std::ostream* os, signed char value);
void MakeCheckOpValueString(std::ostream* os, unsigned char value);
void MakeCheckOpValueString(std::ostream* os, std::nullptr_t);

// The text of a failed comparison; the caller owns the result.
template <typename T1, typename T2>
ABSL_ATTRIBUTE_NOINLINE std::string* MakeCheckOpString(const T1& first,
                                                       const T2& second,
                                                       const char* expression) {
  CheckOpMessageBuilder builder(expression);
  MakeCheckOpValueString(builder.FirstValueStream(), first);
  MakeCheckOpValueString(builder.SecondValueStream(), second);
  return builder.NewString();
}
// The one instance the library itself compiles.
extern template std::string* MakeCheckOpString<unsigned int, unsigned int>(
    const unsigned int&, const unsigned int&, const char*);

// String comparisons: null when the check holds, else the caller-owned text
// "<names> (<first> vs. <second>)", where a null text contributes nothing.
// Eq holds for two equal pointers (two nulls included) or two equal texts; Ne
// holds when exactly one is null or both are non-null and differ. The Case
// forms compare without regard to ASCII letter case.
std::string* CheckStrEq(const char* first, const char* second,
                        const char* names);
std::string* CheckStrNe(const char* first, const char* second,
                        const char* names);
std::string* CheckStrCaseEq(const char* first, const char* second,
                            const char* names);
std::string* CheckStrCaseNe(const char* first, const char* second,
                            const char* names);

// Ends the process with the FATAL line "Check failed: '<names>' Must be
// non-null " at `file` and `line`.
ABSL_ATTRIBUTE_NORETURN void FailCheckNotNull(const char* file, int line,
                                              const char* names);

namespace internal {

// Holds a failed check's text for the FATAL message; never freed, as the
// process ends.
struct CheckOpString {
  CheckOpString(std::string* text) : text(text) {}  // NOLINT: implicit
  explicit operator bool() const { return ABSL_PREDICT_FALSE(text != nullptr); }
  std::string* text;
};

#define QUARN_BASE_DEFINE_CHECK_OP(name, op)                             \
  template <typename T1, typename T2>                                    \
  inline std::string* name##Impl(const T1& a, const T2& b,               \
                                 const char* expression) {               \
    if (ABSL_PREDICT_TRUE(a op b)) return nullptr;                       \
    return ::quarn::base::MakeCheckOpString(a, b, expression);           \
  }                                                                      \
  inline std::string* name##Impl(int a, int b, const char* expression) { \
    return name##Impl<int, int>(a, b, expression);                       \
  }
QUARN_BASE_DEFINE_CHECK_OP(Check_EQ, ==)
QUARN_BASE_DEFINE_CHECK_OP(Check_NE, !=)
QUARN_BASE_DEFINE_CHECK_OP(Check_LE, <=)
QUARN_BASE_DEFINE_CHECK_OP(Check_LT, <)
QUARN_BASE_DEFINE_CHECK_OP(Check_GE, >=)
QUARN_BASE_DEFINE_CHECK_OP(Check_GT, >)
#undef QUARN_BASE_DEFINE_CHECK_OP

template <typename T>
T CheckNotNull(const char* file, int line, const char* names, T&& value) {
  if (ABSL_PREDICT_FALSE(value == nullptr)) FailCheckNotNull(file, line, names);
  return std::forward<T>(value);
}

}  // namespace internal
}  // namespace base
}  // namespace quarn

#define CHECK(condition)                   \
  while (ABSL_PREDICT_FALSE(!(condition))) \
  ::quarn::base::FatalLogMessage(__FILE__, __LINE__, #condition)
#define QCHECK(condition)                  \
  while (ABSL_PREDICT_FALSE(!(condition))) \
  ::quarn::base::QuietFatalLogMessage(__FILE__, __LINE__, #condition)
#define PCHECK(condition) CHECK(condition).WithPerror()

#define QUARN_BASE_CHECK_OP(message_type, name, op, a, b)                    \
  while (::quarn::base::internal::CheckOpString quarn_check_result_ =        \
             ::quarn::base::internal::Check_##name##Impl((a), (b),           \
                                                         #a " " #op " " #b)) \
  ::quarn::base::message_type(__FILE__, __LINE__, *quarn_check_result_.text)

#define CHECK_EQ(a, b) QUARN_BASE_CHECK_OP(FatalLogMessage, EQ, ==, a, b)
#define CHECK_NE(a, b) QUARN_BASE_CHECK_OP(FatalLogMessage, NE, !=, a, b)
#define CHECK_LE(a, b) QUARN_BASE_CHECK_OP(FatalLogMessage, LE, <=, a, b)
#define CHECK_LT(a, b) QUARN_BASE_CHECK_OP(FatalLogMessage, LT, <, a, b)
#define CHECK_GE(a, b) QUARN_BASE_CHECK_OP(FatalLogMessage, GE, >=, a, b)
#define CHECK_GT(a, b) QUARN_BASE_CHECK_OP(FatalLogMessage, GT, >, a, b)
#define QCHECK_EQ(a, b) QUARN_BASE_CHECK_OP(QuietFatalLogMessage, EQ, ==, a, b)
#define QCHECK_NE(a, b) QUARN_BASE_CHECK_OP(QuietFatalLogMessage, NE, !=, a, b)
#define QCHECK_LE(a, b) QUARN_BASE_CHECK_OP(QuietFatalLogMessage, LE, <=, a, b)
#define QCHECK_LT(a, b) QUARN_BASE_CHECK_OP(QuietFatalLogMessage, LT, <, a, b)
#define QCHECK_GE(a, b) QUARN_BASE_CHECK_OP(QuietFatalLogMessage, GE, >=, a, b)
#define QCHECK_GT(a, b) QUARN_BASE_CHECK_OP(QuietFatalLogMessage, GT, >, a, b)

#define QUARN_BASE_CHECK_STROP(name, op, a, b)                        \
  while (::quarn::base::internal::CheckOpString quarn_check_result_ = \
             ::quarn::base::name((a), (b), #a " " #op " " #b))        \
  ::quarn::base::FatalLogMessage(__FILE__, __LINE__, *quarn_check_result_.text)
#define CHECK_STREQ(a, b) QUARN_BASE_CHECK_STROP(CheckStrEq, ==, a, b)
#define CHECK_STRNE(a, b) QUARN_BASE_CHECK_STROP(CheckStrNe, !=, a, b)
#define CHECK_STRCASEEQ(a, b) QUARN_BASE_CHECK_STROP(CheckStrCaseEq, ==, a, b)
#define CHECK_STRCASENE(a, b) QUARN_BASE_CHECK_STROP(CheckStrCaseNe, !=, a, b)

// The value itself when it is not null.
#define CHECK_NOTNULL(value) \
  ::quarn::base::internal::CheckNotNull(__FILE__, __LINE__, #value, (value))

#endif  // QUARN_BASE_CHECK_H_
