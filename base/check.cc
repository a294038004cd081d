/*
 * Builds the texts of failed checks and performs the string comparisons behind the CHECK_STR
 * macros. A comparison check fills a CheckOpMessageBuilder in a fixed order. The constructor
 * writes the expression, the caller writes the first value, SecondValueStream adds the separator
 * before the second value, and NewString closes the parenthesis and hands the caller a new string.
 * Character operands get their own formatting so unprintable bytes show as numbers. Each string
 * check returns null when it holds and a new message otherwise.
 */
#include "base/check.h"

#include <strings.h>

#include <cstring>

namespace quarn {
namespace base {

CheckOpMessageBuilder::CheckOpMessageBuilder(const char* expression)
    : stream_(new std::ostringstream) {
  *stream_ << expression << " (";
}

CheckOpMessageBuilder::~CheckOpMessageBuilder() = default;

std::ostream* CheckOpMessageBuilder::SecondValueStream() {
  *stream_ << " vs. ";
  return stream_.get();
}

std::string* CheckOpMessageBuilder::NewString() {
  *stream_ << ")";
  return new std::string(stream_->str());
}

// Explicit instantiation matching the header's extern template declaration, so comparisons of two
// unsigned ints use this one copy.
template std::string* MakeCheckOpString<unsigned int, unsigned int>(
    const unsigned int&, const unsigned int&, const char*);

namespace {
// Printable ASCII, space through tilde; 127 and the control characters print as numbers instead.
bool Printable(int byte) { return byte >= 32 && byte <= 126; }
}  // namespace

void MakeCheckOpValueString(std::ostream* os, char value) {
  // Converting to unsigned char first makes a high byte print as 200 rather than as a negative
  // number.
  const unsigned char byte = static_cast<unsigned char>(value);
  if (Printable(byte)) {
    *os << "'" << value << "'";
  } else {
    *os << "char value " << static_cast<unsigned>(byte);
  }
}

void MakeCheckOpValueString(std::ostream* os, signed char value) {
  // A negative value fails Printable and prints as a signed int, so 200 stored in a signed char
  // shows as -56.
  if (Printable(value)) {
    *os << "'" << static_cast<char>(value) << "'";
  } else {
    *os << "signed char value " << static_cast<int>(value);
  }
}

void MakeCheckOpValueString(std::ostream* os, unsigned char value) {
  if (Printable(value)) {
    *os << "'" << static_cast<char>(value) << "'";
  } else {
    *os << "unsigned char value " << static_cast<unsigned>(value);
  }
}

void MakeCheckOpValueString(std::ostream* os, std::nullptr_t) {
  *os << "nullptr";
}

namespace {

std::string* CheckStrMessage(const char* first, const char* second,
                             const char* names) {
  std::string* text = new std::string(names);
  text->append(" (");
  if (first != nullptr) text->append(first);
  text->append(" vs. ");
  if (second != nullptr) text->append(second);
  text->append(")");
  return text;
}

// Whether two texts are equal, two nulls counting as equal and one null as
// different.
bool StrEqual(const char* first, const char* second, bool ignore_case) {
  // Tested before the null check, so two nulls, or the same pointer twice, count as equal without
  // reading either text.
  if (first == second) return true;
  if (first == nullptr || second == nullptr) return false;
  return (ignore_case ? strcasecmp(first, second) : strcmp(first, second)) == 0;
}

}  // namespace

std::string* CheckStrEq(const char* first, const char* second,
                        const char* names) {
  if (StrEqual(first, second, false)) return nullptr;
  return CheckStrMessage(first, second, names);
}

std::string* CheckStrNe(const char* first, const char* second,
                        const char* names) {
  if (!StrEqual(first, second, false)) return nullptr;
  return CheckStrMessage(first, second, names);
}

std::string* CheckStrCaseEq(const char* first, const char* second,
                            const char* names) {
  if (StrEqual(first, second, true)) return nullptr;
  return CheckStrMessage(first, second, names);
}

std::string* CheckStrCaseNe(const char* first, const char* second,
                            const char* names) {
  if (!StrEqual(first, second, true)) return nullptr;
  return CheckStrMessage(first, second, names);
}

void FailCheckNotNull(const char* file, int line, const char* names) {
  const std::string condition = std::string("'") + names + "' Must be non-null";
  FatalLogMessage(file, line, condition);
}

}  // namespace base
}  // namespace quarn
