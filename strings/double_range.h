// Parsing of numeric ranges such as "1-5", "-5" (up to 5), "5-" (from 5),
// "<=5", "$10-$20" or "1..5", as typed into search boxes and filters.
//
//   quarn::DoubleRangeOptions options;
//   options.separators = "-";
//   options.end_of_text_ok = true;
//   double from, to;
//   const char* end;
//   quarn::ParseDoubleRange("1-5", -1, &end, &from, &to, nullptr, options);
//   // true, from == 1, to == 5
#ifndef QUARN_STRINGS_DOUBLE_RANGE_H_
#define QUARN_STRINGS_DOUBLE_RANGE_H_

#include <cstdint>
#include <string>

namespace quarn {

struct DoubleRangeOptions {
  // Characters that may separate the two bounds, such as "-" or "-.".
  std::string separators;
  // Fail when the text has no separator.
  bool separator_required = false;
  // Characters that may follow the range for it to count as parsed.
  std::string terminators;
  // The result when the range runs to the end of the text.
  bool end_of_text_ok = false;
  // '?' may stand for an open end.
  bool question_mark_unbounded = false;
  // How many bounds (numbers or '?') must be present: 0, 1 or 2.
  uint32_t required_bounds = 0;
  // Leave the caller's values in place for open ends; otherwise they are set
  // to -infinity (from) and +infinity (to).
  bool keep_unbounded = false;
  // '$' may precede a number.
  bool currency_allowed = false;
  // Forms that start with '<' or '>' ("<=5", ">3") are accepted.
  bool comparators_allowed = false;
};

// Reads a range from `text` (`len` bytes, or up to its NUL when `len` is -1).
// Numbers are read with strtod, so any of its forms is accepted (hex
// included), but a number must start with one of "-+.0123456789". The forms:
//   - comparators (with `comparators_allowed`): '<' or '>', an optional '='
//     (no meaning of its own), an optional '$', then a number or '?'; '<'
//     sets `*to`, '>' sets `*from`;
//   - ranges: ['$'] first bound [separator ['$'] second bound], each bound a
//     number, '?' or nothing. When '-' is a separator, fewer than 2 bounds are
//     required and no '$' came first, a leading '-' is the separator unless a
//     separator follows the number ("-5" is up to 5, "-3--1" is -3 to -1).
//     When '.' is a separator, a number ending in '.' gives it back, and two
//     or three dots count as one separator ("1..5"). A '$' before the second
//     bound needs a '$' before the first or an empty first bound.
// `*end` receives the first byte after the range. Returns false when fewer
// than `required_bounds` bounds were read or a required separator is missing;
// otherwise `end_of_text_ok` at the end of the text, true before one of
// `terminators`, and false before any other byte. `*is_currency` (may be
// null; used only with `currency_allowed`) tells whether a '$' was taken.
// REQUIRES: `text`, `end`, `from` and `to` are not null.
bool ParseDoubleRange(const char* text, int len, const char** end, double* from,
                      double* to, bool* is_currency,
                      const DoubleRangeOptions& options);

}  // namespace quarn

#endif  // QUARN_STRINGS_DOUBLE_RANGE_H_
