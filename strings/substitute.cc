/*
 * Builds the text of a SubstituteArg for pointers and hex or decimal numbers by writing digits
 * backwards into the tail of the argument's scratch buffer. It also expands "$n" formats with
 * those arguments. SubstituteAndAppend walks the format twice: the first pass checks it and adds
 * up the output size, so the second pass writes into a single resize without checking anything.
 */
#include "strings/substitute.h"

#include <cstring>

namespace quarn {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

size_t ClampWidth(int width) {
  if (width < 0) return 0;
  // Capping the width at kScratchSize keeps the fill inside the buffer, and a negative width means
  // no fill.
  return static_cast<size_t>(width) > SubstituteArg::kScratchSize
             ? SubstituteArg::kScratchSize
             : static_cast<size_t>(width);
}

// Writes the hex digits of `value` backwards ending before `end`; returns the
// first digit.
char* WriteHexBackwards(uint64_t value, char* end) {
  // The do-while writes one '0' when the value is zero.
  do {
    *--end = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  return end;
}

}  // namespace

SubstituteArg::SubstituteArg(const void* pointer) {
  if (pointer == nullptr) {
    data_ = "NULL";
    size_ = 4;
    return;
  }
  char* end = scratch_ + kScratchSize;
  char* p = WriteHexBackwards(reinterpret_cast<uintptr_t>(pointer), end);
  *--p = 'x';
  *--p = '0';
  UseScratchTail(static_cast<size_t>(end - p));
}

SubstituteArg::SubstituteArg(HexTag, uint64_t value, int width, char fill) {
  char* end = scratch_ + kScratchSize;
  char* p = WriteHexBackwards(value, end);
  size_t n = static_cast<size_t>(end - p);
  const size_t w = ClampWidth(width);
  while (n < w) {
    *--p = fill;
    ++n;
  }
  UseScratchTail(n);
}

SubstituteArg::SubstituteArg(DecimalTag, uint64_t magnitude, int width,
                             char fill, bool negative) {
  char* end = scratch_ + kScratchSize;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const size_t w = ClampWidth(width);
  // `n` counts the sign before it is written, so the width includes it. For magnitude 42, width 5,
  // fill '0' and negative, the digits are "42" and n = 3, so two zeros are added and then '-',
  // giving "-0042".
  size_t n = static_cast<size_t>(end - p) + (negative ? 1 : 0);
  if (fill == '0') {
    // The sign goes in front of the zeros.
    for (; n < w; ++n) *--p = '0';
    if (negative) *--p = '-';
  } else {
    if (negative) *--p = '-';
    for (; n < w; ++n) *--p = fill;
  }
  UseScratchTail(n);
}

void SubstituteAndAppend(std::string* output, absl::string_view format,
                         const SubstituteArg* args, size_t arg_count) {
  // First pass: the size, and whether the format is well formed.
  size_t size = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '$') {
      ++size;
      continue;
    }
    if (i + 1 == format.size()) return;  // A lone '$' at the end.
    const char next = format[i + 1];
    if (next >= '0' && next <= '9') {
      const size_t index = static_cast<size_t>(next - '0');
      // Every early return comes before `output` is touched, so a malformed format appends
      // nothing.
      if (index >= arg_count) return;
      size += args[index].size();
    } else if (next == '$') {
      ++size;
    } else {
      return;
    }
    ++i;
  }
  if (size == 0) return;

  const size_t old_size = output->size();
  output->resize(old_size + size);
  char* out = &(*output)[old_size];
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '$') {
      *out++ = format[i];
      continue;
    }
    // The first pass proved that every '$' is followed by '$' or by a digit indexing an existing
    // argument, so this read stays in range.
    const char next = format[++i];
    if (next == '$') {
      *out++ = '$';
    } else {
      const SubstituteArg& arg = args[next - '0'];
      if (arg.size() > 0) std::memcpy(out, arg.data(), arg.size());
      out += arg.size();
    }
  }
}

}  // namespace quarn
