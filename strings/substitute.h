// Positional substitution: "$0" to "$9" in a format are replaced by the
// arguments of that index, "$$" gives one '$'.
//
//   const quarn::SubstituteArg args[] = {name, quarn::SubstituteArg::Decimal(
//                                                  n, 0, ' ', false)};
//   quarn::SubstituteAndAppend(&error, "\"$0\" has $1 fields.", args, 2);
//
// A malformed format (a lone '$' at its end, a '$' before anything other than
// a digit or '$', or an index with no argument) appends nothing at all, so a
// bad format never yields a half-substituted text.
#ifndef QUARN_STRINGS_SUBSTITUTE_H_
#define QUARN_STRINGS_SUBSTITUTE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"

namespace quarn {

// One argument of a substitution: a view of a text, either the caller's
// (which must outlive the argument) or a number formatted into the argument's
// own scratch buffer. Arguments cannot be copied, since the view may point
// into the argument itself; build them in place.
class SubstituteArg {
 public:
  // Scratch room for formatted numbers: widths are capped at this size.
  static constexpr size_t kScratchSize = 32;

  // The caller's text. A null `text` is the empty text.
  SubstituteArg(const char* text)  // NOLINT: implicit by design.
      : data_(text),
        size_(text == nullptr ? 0 : std::char_traits<char>::length(text)) {}
  SubstituteArg(const std::string& text)  // NOLINT
      : data_(text.data()), size_(text.size()) {}
  SubstituteArg(absl::string_view text)  // NOLINT
      : data_(text.data()), size_(text.size()) {}

  // "NULL" for a null pointer, else "0x" and the address in lower-case hex
  // without leading zeros.
  explicit SubstituteArg(const void* pointer);

  // Lower-case hex digits of `value` without leading zeros, with `fill` put in
  // front up to `width` characters (at most kScratchSize).
  static SubstituteArg Hex(uint64_t value, int width, char fill) {
    return SubstituteArg(HexTag(), value, width, fill);
  }

  // The decimal digits of `magnitude`, after '-' when `negative`, filled in
  // front up to `width` (at most kScratchSize). With fill '0' the sign stays
  // in front of the zeros (-0042); any other fill goes before the sign ( -42).
  static SubstituteArg Decimal(uint64_t magnitude, int width, char fill,
                               bool negative) {
    return SubstituteArg(DecimalTag(), magnitude, width, fill, negative);
  }

  SubstituteArg(const SubstituteArg&) = delete;
  SubstituteArg& operator=(const SubstituteArg&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  struct HexTag {};
  struct DecimalTag {};
  SubstituteArg(HexTag, uint64_t value, int width, char fill);
  SubstituteArg(DecimalTag, uint64_t magnitude, int width, char fill,
                bool negative);

  // Points `data_` at the last `n` bytes of the scratch buffer.
  void UseScratchTail(size_t n) {
    data_ = scratch_ + kScratchSize - n;
    size_ = n;
  }

  const char* data_;
  size_t size_;
  char scratch_[kScratchSize];
};

// Appends `format` to `*output` with "$n" replaced by args[n] and "$$" by
// '$'. The output grows once. Appends nothing when the format is malformed
// (see the file comment) or the result is empty.
// REQUIRES: `output` is not null; `args` points to `arg_count` arguments.
void SubstituteAndAppend(std::string* output, absl::string_view format,
                         const SubstituteArg* args, size_t arg_count);

}  // namespace quarn

#endif  // QUARN_STRINGS_SUBSTITUTE_H_
