#include "strings/double_range.h"

#include <cstring>
#include <limits>

#include "strings/numbers_internal.h"

namespace quarn {
namespace {

enum class Bound { kNone, kNumber, kUnbounded };

class RangeReader {
 public:
  // REQUIRES: `text_end` is the terminating NUL of the text at `p`.
  RangeReader(const char* p, const char* text_end,
              const DoubleRangeOptions& options)
      : p_(p), text_end_(text_end), options_(options) {}

  const char* position() const { return p_; }
  void set_position(const char* p) { p_ = p; }
  char peek() const { return *p_; }
  void skip() { ++p_; }

  bool IsSeparator(char c) const {
    return c != '\0' && options_.separators.find(c) != std::string::npos;
  }

  // Reads a number at the current position. A number must start with a sign,
  // a digit or '.'; strtod decides where it ends, except that a trailing '.'
  // is left for a '.' separator.
  bool ReadNumber(double* value) {
    if (*p_ == '\0' || std::strchr("-+.0123456789", *p_) == nullptr)
      return false;
    const char* end = nullptr;
    const double v = numbers_internal::StrToD(p_, text_end_, &end);
    if (end == p_) return false;
    if (IsSeparator('.') && end[-1] == '.' && end - 1 > p_) --end;
    *value = v;
    p_ = end;
    return true;
  }

  Bound ReadBound(double* value) {
    if (options_.question_mark_unbounded && *p_ == '?') {
      ++p_;
      return Bound::kUnbounded;
    }
    return ReadNumber(value) ? Bound::kNumber : Bound::kNone;
  }

  // Takes a separator at the current position; up to three dots in a row
  // count as one.
  bool ReadSeparator() {
    if (!IsSeparator(*p_)) return false;
    const char c = *p_++;
    if (c == '.') {
      for (int extra = 0; extra < 2 && *p_ == '.'; ++extra) ++p_;
    }
    return true;
  }

 private:
  const char* p_;
  const char* const text_end_;
  const DoubleRangeOptions& options_;
};

}  // namespace

bool ParseDoubleRange(const char* text, int len, const char** end, double* from,
                      double* to, bool* is_currency,
                      const DoubleRangeOptions& options) {
  // strtod needs a terminated text: work on a copy of the given length.
  const std::string copy =
      len < 0 ? std::string(text) : std::string(text, static_cast<size_t>(len));
  if (!options.keep_unbounded) {
    *from = -std::numeric_limits<double>::infinity();
    *to = std::numeric_limits<double>::infinity();
  }
  const bool track_currency =
      is_currency != nullptr && options.currency_allowed;
  if (track_currency) *is_currency = false;

  RangeReader reader(copy.c_str(), copy.c_str() + copy.size(), options);
  bool dollar = false;
  auto take_dollar = [&] {
    if (options.currency_allowed && reader.peek() == '$') {
      reader.skip();
      dollar = true;
    }
  };
  unsigned bounds = 0;
  bool separator = false;
  bool failed = false;

  const char first = reader.peek();
  if (options.comparators_allowed && (first == '<' || first == '>')) {
    reader.skip();
    if (reader.peek() == '=') reader.skip();  // "<=" means the same as "<".
    take_dollar();
    double value = 0;
    const Bound bound = reader.ReadBound(&value);
    if (bound == Bound::kNone) {
      failed = true;
    } else {
      ++bounds;
      if (bound == Bound::kNumber) *(first == '<' ? to : from) = value;
    }
  } else {
    take_dollar();
    const bool dollar_first = dollar;
    double value1 = 0;
    Bound bound1 = Bound::kNone;
    if (reader.IsSeparator('-') && options.required_bounds < 2 &&
        !dollar_first && reader.peek() == '-') {
      // A leading '-' is the number's sign only when a separator follows the
      // number; otherwise it is the separator and the range is open below.
      const char* start = reader.position();
      double v;
      if (reader.ReadNumber(&v) && reader.IsSeparator(reader.peek())) {
        bound1 = Bound::kNumber;
        value1 = v;
      } else {
        reader.set_position(start);
      }
    } else {
      bound1 = reader.ReadBound(&value1);
    }
    if (bound1 == Bound::kNumber) *from = value1;
    if (bound1 != Bound::kNone) ++bounds;

    if (reader.ReadSeparator()) {
      separator = true;
      if (dollar || bound1 == Bound::kNone) take_dollar();
      double value2 = 0;
      const Bound bound2 = reader.ReadBound(&value2);
      if (bound2 == Bound::kNumber) *to = value2;
      if (bound2 != Bound::kNone) ++bounds;
    }
  }

  *end = text + (reader.position() - copy.c_str());
  if (track_currency && dollar) *is_currency = true;
  if (failed || bounds < options.required_bounds) return false;
  if (options.separator_required && !separator) return false;
  const char next = reader.peek();
  // The copy ends at the given length; a NUL inside it ends the text as well.
  if (next == '\0') return options.end_of_text_ok;
  return options.terminators.find(next) != std::string::npos;
}

}  // namespace quarn
