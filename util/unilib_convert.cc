// Case and width conversions and the Unicode escaper of util/unilib.h.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "util/unicode_case_machines.h"
#include "util/unilib.h"
#include "util/utf8_internal.h"

namespace quarn {
namespace {

using internal::Length;
using internal::LogInvalidUtf8;

// A work buffer on the stack up to 256 bytes, else on the heap.
class ScratchBuffer {
 public:
  // Only sizes above 256 bytes allocate; a size of 256 or less, including zero, uses the member
  // array, so `data()` always has room for `size` bytes.
  explicit ScratchBuffer(int size)
      : heap_(size > kStackSize ? new char[static_cast<size_t>(size)]
                                : nullptr) {}
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  // Prefers the heap block whenever one was made, so callers never need to know which storage
  // backs the buffer.
  char* data() { return heap_ != nullptr ? heap_.get() : stack_; }

 private:
  static constexpr int kStackSize = 256;
  char stack_[kStackSize];
  std::unique_ptr<char[]> heap_;
};

// Logs `text` and returns it with a space in place of each invalid byte.
std::string RepairWithSpaces(std::string_view text) {
  // The log is written from the original bytes, before the replacement hides where they were
  // invalid.
  LogInvalidUtf8(text.data(), Length(text));
  return StructurallyValidCopy(text, ' ');
}

// The ASCII lower-case tables: the lowered byte and whether it changed.
struct AsciiLowerTables {
  uint8_t lower[128];
  uint8_t changes[128];
};

// Evaluated at compile time; for example 'A' (65) maps to 97 with a change of 1, while 'a' maps to
// itself with 0.
constexpr AsciiLowerTables MakeAsciiLowerTables() {
  AsciiLowerTables t{};
  for (int c = 0; c < 128; ++c) {
    const bool upper = c >= 'A' && c <= 'Z';
    t.lower[c] = static_cast<uint8_t>(upper ? c + ('a' - 'A') : c);
    t.changes[c] = upper ? 1 : 0;
  }
  return t;
}

constexpr AsciiLowerTables kAsciiLower = MakeAsciiLowerTables();

// Lowers the ASCII prefix of `src` into `dst`, four bytes at a time once the
// output is aligned. kExitOK when fewer than 4 bytes are left, else
// kExitDoAgain (there is more to do after a non-ASCII byte).
int LowerAsciiPrefix(const char* src_in, int src_length, char* dst_in,
                     int dst_length, int* bytes_done, int* chars_changed) {
  *bytes_done = 0;
  *chars_changed = 0;
  // ASCII lowering is byte for byte, so room for the whole input is required up front; when it is
  // lacking, nothing is written and both counts stay 0.
  if (dst_length < src_length) return kExitDstSpaceFull;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(src_in);
  uint8_t* dst = reinterpret_cast<uint8_t*>(dst_in);
  int i = 0;
  int changed = 0;
  // Lowers the byte at `i` through the table, counts it if it changed, and advances `i`; every
  // path below writes through this or the plain word copy.
  auto one = [&]() {
    const uint8_t c = src[i];
    dst[i] = kAsciiLower.lower[c];
    changed += kAsciiLower.changes[c];
    ++i;
  };
  // Goes byte by byte until the output address is a multiple of 4, so that the word loop below
  // writes aligned words; it also stops at the first non-ASCII byte.
  while (i < src_length && src[i] < 0x80 &&
         (reinterpret_cast<uintptr_t>(dst + i) & 3) != 0) {
    one();
  }
  while (src_length - i >= 4) {
    const uint32_t w = internal::Load32(src + i);
    // A set high bit in any of the four bytes hands over to the byte loop below, which stops
    // exactly at that byte.
    if ((w & 0x80808080u) != 0) break;
    // Upper-case letters 0x41 to 0x5A all lack bit 0x20, so a word whose bytes all have it can be
    // copied as is.
    if ((w & 0x20202020u) == 0x20202020u) {
      // Bit 0x20 in every byte: no upper-case letter among them.
      std::memcpy(dst + i, &w, sizeof(w));
      i += 4;
    } else {
      // Some byte lacks bit 0x20, as letters, '@' or control bytes do; the table handles the four
      // one at a time.
      one(), one(), one(), one();
    }
  }
  while (i < src_length && src[i] < 0x80) one();
  *bytes_done = i;
  *chars_changed = changed;
  // For example, with 10 bytes and a stop at byte 7, three are left and the result is kExitOK; a
  // stop at byte 5 gives kExitDoAgain.
  return src_length - i < 4 ? kExitOK : kExitDoAgain;
}

// FoldCaseSpan and ToLowerSpan: ASCII through the table, the rest through
// the machine, until the input is consumed or the machine stops.
int LowerSpanWith(const Utf8StateMachine* machine, const char* src,
                  int src_length, char* dst, int dst_length,
                  int* bytes_consumed, int* bytes_filled, int* chars_changed,
                  EditList* edits) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  // Stays kExitOK for empty input, where the loop never runs.
  int e = kExitOK;
  while (*bytes_consumed < src_length) {
    // Only an ASCII byte takes the table path; a non-ASCII byte goes straight to the machine
    // below.
    if (static_cast<uint8_t>(src[*bytes_consumed]) < 0x80) {
      int done = 0, changed = 0;
      e = LowerAsciiPrefix(src + *bytes_consumed, src_length - *bytes_consumed,
                           dst + *bytes_filled, dst_length - *bytes_filled,
                           &done, &changed);
      // The ASCII run is recorded as one span of `done` bytes in and out, since lowering never
      // changes its length.
      if (edits != nullptr && done > 0) edits->addUnchanged(done);
      *bytes_consumed += done;
      *bytes_filled += done;
      *chars_changed += changed;
      // Otherwise the ASCII path stopped at a non-ASCII byte, which the machine must take next.
      if (e == kExitDstSpaceFull || *bytes_consumed == src_length) break;
    }
    int consumed = 0, filled = 0, changed = 0;
    // The machine continues from where the ASCII path stopped; the loop repeats only on
    // kExitDoAgain, so any other exit, including a full output, ends the span here.
    e = GenericReplace(
        machine, src + *bytes_consumed, src_length - *bytes_consumed,
        dst + *bytes_filled, dst_length - *bytes_filled,
        /*is_plain_text=*/false, &consumed, &filled, &changed, edits);
    *bytes_consumed += consumed;
    *bytes_filled += filled;
    *chars_changed += changed;
    if (e != kExitDoAgain) break;
  }
  // A machine that stopped on the very last byte still reports kExitDoAgain, but nothing is left
  // to do, so callers see completion.
  if (*bytes_consumed == src_length && e == kExitDoAgain) e = kExitOK;
  return e;
}

// A string form of a case conversion: converts through a work buffer of
// n + n/16 + 8 bytes, growing it by half whenever the output runs short.
template <typename SpanFn>
std::string ConvertToString(std::string_view text, SpanFn span) {
  std::string result;
  const int n = Length(text);
  // About 6% slack over the input for growing characters; for example n = 160 gives 178 bytes.
  int size = n + n / 16 + 8;
  int done = 0;
  for (;;) {
    // A fresh buffer each round, holding only the rest of the input's output, since earlier output
    // is already in `result`.
    ScratchBuffer buffer(size);
    int consumed = 0, filled = 0;
    const int e = span(text.data() + done, n - done, buffer.data(), size,
                       &consumed, &filled);
    // The output is kept even on a full buffer, so the next round resumes at `done` instead of
    // starting over.
    result.append(buffer.data(), static_cast<size_t>(filled));
    done += consumed;
    // Any exit other than a full buffer, error codes included, returns what has been converted so
    // far.
    if (e != kExitDstSpaceFull) return result;
    // Grows by half: 178, then 267, then 400, so a round that consumed nothing still gets a larger
    // buffer the next time.
    size += size / 2;
  }
}

// `plain_lower` wins: `with_kana` only chooses between the two width machines.
const Utf8StateMachine* LowerMachine(bool plain_lower, bool with_kana) {
  if (plain_lower) return &internal::kToLowerMachine;
  return with_kana ? &internal::kToLowerWidthKanaMachine
                   : &internal::kToLowerWidthMachine;
}

// Calls `convert(text, length)` on the input, or on a repaired copy of it
// after logging when it is not valid.
template <typename ConvertFn>
void WithValidInput(const char* src, int src_length, ConvertFn convert) {
  // Valid input is converted in place, without a copy.
  if (IsStructurallyValid(src, src_length)) {
    convert(src, src_length);
    return;
  }
  LogInvalidUtf8(src, src_length);
  // Each invalid byte is replaced by one space, so the copy has exactly `src_length` bytes and the
  // caller's counts map one to one onto the original input.
  ScratchBuffer copy(src_length);
  ReplaceStructurallyInvalid(src, src_length, copy.data(), ' ');
  // The repaired copy lives only during this call, so `convert` must not keep a pointer into it.
  convert(copy.data(), src_length);
}

}  // namespace

int FoldCaseSpan(const char* src, int src_length, char* dst, int dst_length,
                 int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return LowerSpanWith(&internal::kFoldCaseMachine, src, src_length, dst,
                       dst_length, bytes_consumed, bytes_filled, chars_changed,
                       nullptr);
}

int ToLowerSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed,
                bool plain_lower, bool with_kana, EditList* edits) {
  return LowerSpanWith(LowerMachine(plain_lower, with_kana), src, src_length,
                       dst, dst_length, bytes_consumed, bytes_filled,
                       chars_changed, edits);
}

// Upper and title case run to the end of the input like the lower forms: a
// machine that leaves its loop to let ASCII take a fast path must not end
// the conversion there.
int ToUpperSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return GenericReplaceAll(&internal::kToUpperMachine, src, src_length, dst,
                           dst_length, /*is_plain_text=*/false, bytes_consumed,
                           bytes_filled, chars_changed, nullptr);
}

int ToTitleSpan(const char* src, int src_length, char* dst, int dst_length,
                int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return GenericReplaceAll(&internal::kToTitleMachine, src, src_length, dst,
                           dst_length, /*is_plain_text=*/false, bytes_consumed,
                           bytes_filled, chars_changed, nullptr);
}

// Both counts are zeroed first, so an early return below reports that nothing was done.
void ConvertWithMachines(const char* src, int src_length, char* dst,
                         int dst_length, bool is_plain_text,
                         int* bytes_consumed, int* bytes_filled,
                         const Utf8StateMachine* scan_machine,
                         const Utf8StateMachine* replace_machine) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  WithValidInput(src, src_length, [&](const char* text, int length) {
    // The output must hold at least the whole input; otherwise nothing is converted.
    // HalfWidthString sizes its buffers to pass this check.
    if (dst_length < length) return;
    int prefix = 0;
    // The scan machine finds the longest prefix that needs no change, which is copied verbatim
    // instead of going through the replace machine.
    GenericScan(scan_machine, text, length, &prefix);
    // When the caller converts in place and the input was valid, the prefix already sits in `dst`.
    if (text != dst) std::memcpy(dst, text, static_cast<size_t>(prefix));
    *bytes_consumed = prefix;
    *bytes_filled = prefix;
    if (prefix == length) return;
    int consumed = 0, filled = 0, changed = 0;
    // The replace machine's exit code and changed count are dropped; only the byte counts reach
    // the caller.
    GenericReplaceAll(replace_machine, text + prefix, length - prefix,
                      dst + prefix, dst_length - prefix, is_plain_text,
                      &consumed, &filled, &changed, nullptr);
    *bytes_consumed += consumed;
    *bytes_filled += filled;
  });
}

// The counts refer to the repaired copy, which has the same length as `src`.
void FoldCase(const char* src, int src_length, char* dst, int dst_length,
              int* bytes_consumed, int* bytes_filled) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    FoldCaseSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                 &changed);
  });
}

void ToLower(const char* src, int src_length, char* dst, int dst_length,
             int* bytes_consumed, int* bytes_filled, EditList* edits) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    ToLowerSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                &changed, /*plain_lower=*/true, /*with_kana=*/false, edits);
  });
}

// `plain_lower` is false here, so `with_kana` selects the width machine with or without kana.
void ToLowerWithWidth(const char* src, int src_length, bool with_kana,
                      char* dst, int dst_length, int* bytes_consumed,
                      int* bytes_filled, EditList* edits) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    ToLowerSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                &changed, /*plain_lower=*/false, with_kana, edits);
  });
}

void ToUpper(const char* src, int src_length, char* dst, int dst_length,
             int* bytes_consumed, int* bytes_filled) {
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int changed = 0;
    ToUpperSpan(text, length, dst, dst_length, bytes_consumed, bytes_filled,
                &changed);
  });
}

void ToHalfWidth(const char* src, int src_length, char* dst, int dst_length,
                 bool is_plain_text, int* bytes_consumed, int* bytes_filled) {
  ConvertWithMachines(src, src_length, dst, dst_length, is_plain_text,
                      bytes_consumed, bytes_filled,
                      &internal::kHalfWidthScanMachine,
                      &internal::kToHalfWidthMachine);
}

// The flag is ignored: the alnum form always converts as plain text.
void ToHalfWidthAlnum(const char* src, int src_length, char* dst,
                      int dst_length, bool /*is_plain_text*/,
                      int* bytes_consumed, int* bytes_filled) {
  ConvertWithMachines(src, src_length, dst, dst_length, /*is_plain_text=*/true,
                      bytes_consumed, bytes_filled,
                      &internal::kHalfWidthAlnumScanMachine,
                      &internal::kToHalfWidthAlnumMachine);
}

// As for the alnum form, the flag is ignored and plain text is assumed.
void ToHalfWidthKana(const char* src, int src_length, char* dst, int dst_length,
                     bool /*is_plain_text*/, int* bytes_consumed,
                     int* bytes_filled) {
  ConvertWithMachines(src, src_length, dst, dst_length, /*is_plain_text=*/true,
                      bytes_consumed, bytes_filled,
                      &internal::kHalfWidthKanaScanMachine,
                      &internal::kToHalfWidthKanaMachine);
}

namespace {

using CaseSpanFn = int (*)(const char*, int, char*, int, int*, int*, int*);

// A string form of a case conversion by one of the span functions.
std::string CaseString(std::string_view text, CaseSpanFn span) {
  // The repaired copy is valid, so this recursion goes at most one level deep.
  if (!IsStructurallyValid(text))
    return CaseString(RepairWithSpaces(text), span);
  // Adapts the span function to ConvertToString's shape, dropping the changed count.
  return ConvertToString(text, [span](const char* s, int n, char* d, int m,
                                      int* consumed, int* filled) {
    int changed = 0;
    return span(s, n, d, m, consumed, filled, &changed);
  });
}

// Fixes the flags of ToLowerSpan so that it fits CaseSpanFn, with no edit list.
int PlainLowerSpan(const char* src, int src_length, char* dst, int dst_length,
                   int* bytes_consumed, int* bytes_filled, int* chars_changed) {
  return ToLowerSpan(src, src_length, dst, dst_length, bytes_consumed,
                     bytes_filled, chars_changed, /*plain_lower=*/true,
                     /*with_kana=*/false, nullptr);
}

}  // namespace

std::string FoldCase(std::string_view text) {
  return CaseString(text, FoldCaseSpan);
}

std::string ToLower(std::string_view text) {
  return CaseString(text, PlainLowerSpan);
}

std::string ToUpper(std::string_view text) {
  return CaseString(text, ToUpperSpan);
}

std::string ToTitle(std::string_view text) {
  return CaseString(text, ToTitleSpan);
}

std::string ToLowerWithWidth(std::string_view text, bool with_kana,
                             EditList* edits) {
  if (!IsStructurallyValid(text)) {
    return ToLowerWithWidth(RepairWithSpaces(text), with_kana, edits);
  }
  // `edits` is captured by reference, so every buffer round appends to the same list in input
  // order.
  return ConvertToString(text, [&](const char* s, int n, char* d, int m,
                                   int* consumed, int* filled) {
    int changed = 0;
    return ToLowerSpan(s, n, d, m, consumed, filled, &changed,
                       /*plain_lower=*/false, with_kana, edits);
  });
}

namespace {

// A half-width string form. A replacement may grow the text (markup escapes,
// katakana with a separate sound mark), so the rest of the input is converted
// into further buffers until all of it is consumed; a buffer too small for
// even the next character is grown.
std::string HalfWidthString(std::string_view text, bool is_plain_text,
                            const Utf8StateMachine* scan_machine,
                            const Utf8StateMachine* replace_machine) {
  if (!IsStructurallyValid(text)) {
    return HalfWidthString(RepairWithSpaces(text), is_plain_text, scan_machine,
                           replace_machine);
  }
  // Starts at the input's length, so the first pass passes ConvertWithMachines' room check and
  // covers text that does not grow.
  std::string result(text.size(), '\0');
  int consumed = 0, filled = 0;
  ConvertWithMachines(text.data(), Length(text), result.data(), Length(result),
                      is_plain_text, &consumed, &filled, scan_machine,
                      replace_machine);
  // Cuts off the unused tail; the first pass stops where a growing replacement no longer fits.
  result.resize(static_cast<size_t>(filled));
  int done = consumed;
  // For example, a 100-byte text with 90 consumed gives a buffer of 26: the 10 bytes left plus 16
  // bytes of room to grow.
  int size = Length(text) - done + 16;
  while (done < Length(text)) {
    ScratchBuffer buffer(size);
    ConvertWithMachines(text.data() + done, Length(text) - done, buffer.data(),
                        size, is_plain_text, &consumed, &filled, scan_machine,
                        replace_machine);
    result.append(buffer.data(), static_cast<size_t>(filled));
    done += consumed;
    // A buffer too small for the next character grows, 26 to 55 in the example; `size` never
    // shrinks, so it stays at least the remaining length.
    if (consumed == 0) size += size / 2 + 16;
  }
  return result;
}

}  // namespace

std::string ToHalfWidth(std::string_view text, bool is_plain_text) {
  return HalfWidthString(text, is_plain_text, &internal::kHalfWidthScanMachine,
                         &internal::kToHalfWidthMachine);
}

std::string ToHalfWidthAlnum(std::string_view text) {
  return HalfWidthString(text, /*is_plain_text=*/true,
                         &internal::kHalfWidthAlnumScanMachine,
                         &internal::kToHalfWidthAlnumMachine);
}

std::string ToHalfWidthKana(std::string_view text) {
  return HalfWidthString(text, /*is_plain_text=*/true,
                         &internal::kHalfWidthKanaScanMachine,
                         &internal::kToHalfWidthKanaMachine);
}

// Returns the number of changed characters summed over all rounds; the output is cleared first, so
// a call on a repaired copy also starts empty.
int ToLowerWidthFoldCount(std::string_view text, std::string* output) {
  output->clear();
  if (!IsStructurallyValid(text)) {
    return ToLowerWidthFoldCount(RepairWithSpaces(text), output);
  }
  const int n = Length(text);
  // As large as the input, but never too small for one grown character.
  int size = n > 16 ? n : 16;
  int done = 0;
  int total_changed = 0;
  while (done < n) {
    ScratchBuffer buffer(size);
    int consumed = 0, filled = 0, changed = 0;
    const int e =
        ToLowerSpan(text.data() + done, n - done, buffer.data(), size,
                    &consumed, &filled, &changed,
                    /*plain_lower=*/false, /*with_kana=*/true, nullptr);
    output->append(buffer.data(), static_cast<size_t>(filled));
    done += consumed;
    total_changed += changed;
    // kExitDstSpaceFull continues with the rest; any other code besides kExitDoAgain ends the
    // count with what was converted.
    if (e != kExitDoAgain && e != kExitDstSpaceFull) break;
    // Grows only when not even one character fit: 16, then 24, then 36.
    if (consumed == 0) size += size / 2;
  }
  return total_changed;
}

namespace {

// The escape of one character into `out` (room for 10 bytes); its length.
int EscapeOne(Rune rune, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (rune) {
    case '\n':
      out[0] = '\\', out[1] = 'n';
      return 2;
    case '\r':
      out[0] = '\\', out[1] = 'r';
      return 2;
    case '\t':
      out[0] = '\\', out[1] = 't';
      return 2;
    case '"':
    case '\'':
    case '\\':
      out[0] = '\\', out[1] = static_cast<char>(rune);
      return 2;
    default:
      break;
  }
  // Printable ASCII other than the quotes and the backslash handled above is copied as is; DEL
  // (0x7F) and control bytes take the hex form.
  if (rune >= 0x20 && rune <= 0x7E) {
    out[0] = static_cast<char>(rune);
    return 1;
  }
  const int digits = rune < 0x10000 ? 4 : 8;
  out[0] = '\\';
  out[1] = digits == 4 ? 'u' : 'U';
  for (int i = 0; i < digits; ++i) {
    // Most significant nibble first: for 0xE9 with 4 digits the shifts 12, 8, 4 and 0 give 0, 0, E
    // and 9.
    out[2 + i] =
        kHex[(static_cast<uint32_t>(rune) >> (4 * (digits - 1 - i))) & 15];
  }
  return 2 + digits;
}

}  // namespace

std::string EscapeUnicode(std::string_view text) {
  if (!IsStructurallyValid(text)) return EscapeUnicode(RepairWithSpaces(text));
  std::string result;
  // Each character escapes to at least as many bytes as it encodes, so the input size is a lower
  // bound on the output.
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    Rune rune;
    // The input was checked as valid, so each call decodes a whole character and moves forward by
    // at least one byte.
    at += static_cast<size_t>(CharToRune(&rune, text.data() + at));
    char escape[10];
    result.append(escape, static_cast<size_t>(EscapeOne(rune, escape)));
  }
  return result;
}

void EscapeUnicode(const char* src, int src_length, char* dst, int dst_length,
                   int* bytes_consumed, int* bytes_written) {
  *bytes_consumed = 0;
  *bytes_written = 0;
  WithValidInput(src, src_length, [&](const char* text, int length) {
    int at = 0;
    int written = 0;
    while (at < length) {
      Rune rune;
      const int used = CharToRune(&rune, text + at);
      char escape[10];
      const int n = EscapeOne(rune, escape);
      if (n > dst_length - written) break;
      std::memcpy(dst + written, escape, static_cast<size_t>(n));
      written += n;
      at += used;
    }
    *bytes_consumed = at;
    *bytes_written = written;
  });
}

}  // namespace quarn
