#include "util/utf8statetable.h"

#include <cstdint>
#include <cstring>

#include "base/check.h"
#include "base/logging.h"
#include "util/utf8_internal.h"

namespace quarn {
namespace {

using internal::IsContinuationByte;
using internal::Load32;

// The first byte of the character whose bytes end just before `p` or at it:
// steps back from `p` over continuation bytes, never before `begin`.
const uint8_t* BackToLeadByte(const uint8_t* begin, const uint8_t* p) {
  while (p > begin && IsContinuationByte(*p)) --p;
  return p;
}

// The 8-byte path of the scanner: skips groups whose fast flags are all 0.
const uint8_t* SkipFastGroups(const Utf8StateMachine* st, const uint8_t* src,
                              const uint8_t* limit) {
  const uint8_t* flags = st->fast_flags;
  const uint32_t low = st->fast_low_bias;
  const uint32_t high = st->fast_high_bias;
  while (limit - src >= 8) {
    const uint32_t w0 = Load32(src);
    const uint32_t w1 = Load32(src + 4);
    // No byte outside the machine's quick range: nothing to look up. The
    // test may fire on bytes inside the range too (borrows and carries run
    // across bytes); the flags decide then.
    if ((((w0 - low) | (w0 + high) | (w1 - low) | (w1 + high)) & 0x80808080u) !=
        0) {
      if ((flags[src[0]] | flags[src[1]] | flags[src[2]] | flags[src[3]]) !=
          0) {
        break;
      }
      if ((flags[src[4]] | flags[src[5]] | flags[src[6]] | flags[src[7]]) !=
          0) {
        src += 4;
        break;
      }
    }
    src += 8;
  }
  return src;
}

// Maps a table entry of either width to the one-byte exit codes (240 and up)
// or leaves it as a row number.
template <typename EntryT>
struct EntryTraits;

template <>
struct EntryTraits<uint8_t> {
  static constexpr int kFirstExit = kExitIllegalStructure;
  static int ToExit8(int e) { return e; }
  static int FromExit8(int e) { return e; }
};

template <>
struct EntryTraits<uint16_t> {
  static constexpr int kFirstExit = kExitIllegalStructure_2;
  static int ToExit8(int e) { return e - kExitIllegalStructure_2 + 240; }
  static int FromExit8(int e) {
    return e == kExitDstSpaceFull ? kExitDstSpaceFull_2
                                  : e - 240 + kExitIllegalStructure_2;
  }
};

// One pass of the replacement engine. Returns a one-byte exit code.
template <typename EntryT>
int ReplaceOnce(const Utf8StateMachineT<EntryT>* st, const char* src_in,
                int src_length, char* dst_in, int dst_length,
                bool is_plain_text, int* bytes_consumed, int* bytes_filled,
                int* chars_changed, EditList* edits) {
  using Traits = EntryTraits<EntryT>;
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  if (dst_length < src_length) {
    if (edits != nullptr) edits->addUnchanged(0);
    return kExitDstSpaceFull;
  }

  const uint8_t* const src_begin = reinterpret_cast<const uint8_t*>(src_in);
  const uint8_t* const src_limit = src_begin + src_length;
  uint8_t* const dst_begin = reinterpret_cast<uint8_t*>(dst_in);
  uint8_t* const dst_limit = dst_begin + dst_length;
  const uint8_t* src = src_begin;
  uint8_t* dst = dst_begin;
  const uint8_t* mark = src;  // source up to here is recorded in `edits`
  const EntryT* const tbl0 = st->state_table + st->start_state;
  const EntryT* tbl = tbl0;
  const int shift = static_cast<int>(st->entry_shift);
  const uint32_t start_region = st->start_region_size;
  // Narrow machines store only continuation-byte entries outside the start
  // row; any other byte there belongs to another row.
  const bool narrow_rows = shift < 8;
  int changed = 0;
  int e = kExitOK;
  bool stopped = false;  // by an exit code other than a replacement action

  auto unchanged_to = [&](const uint8_t* position) {
    if (edits != nullptr && position > mark) {
      edits->addUnchanged(static_cast<int32_t>(position - mark));
    }
    mark = position;
  };
  // Drops the last `bytes` output bytes of the character just read.
  auto drop = [&](int bytes) {
    dst -= bytes;
    unchanged_to(src - bytes);
    if (edits != nullptr) edits->addReplace(bytes, 0);
    mark = src;
  };

  while (src < src_limit) {
    const uint8_t c = *src++;
    *dst++ = c;
    const bool in_start = static_cast<uint32_t>(tbl - tbl0) < start_region;
    if (narrow_rows && !in_start && !IsContinuationByte(c)) {
      e = kExitIllegalStructure;
      stopped = true;
      break;
    }
    const EntryT* cell = tbl + c;
    const int entry = *cell;
    if (entry < Traits::kFirstExit) {
      tbl = tbl0 + (static_cast<uint32_t>(entry) << shift);
      continue;
    }
    e = Traits::ToExit8(entry);
    if (e < kExitReplace1 || e > kExitSpecial) {
      stopped = true;
      break;
    }

    // Replacement bytes lie one, two and three row widths past the entry; in
    // the start region the rows are 256 entries wide whatever the shift.
    const uint32_t stride = in_start ? 256u : (1u << shift);
    auto r = [&](int k) { return static_cast<uint8_t>(cell[k * stride]); };
    switch (e) {
      case kExitReplace1:
        dst[-1] = r(1);
        break;
      case kExitReplace2:
        dst[-2] = r(2);
        dst[-1] = r(1);
        break;
      case kExitReplace3:
        dst[-3] = r(3);
        dst[-2] = r(2);
        dst[-1] = r(1);
        break;
      case kExitReplace21:
        dst[-2] = r(1);
        drop(1);
        break;
      case kExitReplace31:
        dst[-3] = r(1);
        drop(2);
        break;
      case kExitReplace32:
        dst[-3] = r(2);
        dst[-2] = r(1);
        drop(1);
        break;
      case kExitReplace1S0:
        dst[-1] = static_cast<uint8_t>(cell[256]);
        break;
      default: {  // kExitReplaceOffset1, kExitReplaceOffset2, kExitSpecial
        uint32_t index = r(1);
        if (e == kExitReplaceOffset2) index |= static_cast<uint32_t>(r(2)) << 8;
        const Utf8RemapEntry* entry_ptr = &st->remap_entries[index];
        if ((entry_ptr->string_length & 0x80) != 0 && !is_plain_text)
          ++entry_ptr;
        const int take_back = entry_ptr->take_back & 0x7F;
        const int length = entry_ptr->string_length & 0x7F;
        const uint8_t* string =
            st->remap_bytes +
            (entry_ptr->offset_low | (entry_ptr->offset_high << 8));
        uint8_t* const new_end = dst - take_back + length;
        if (dst_limit - new_end < src_limit - src) {
          e = kExitDstSpaceFull;
          stopped = true;
          break;
        }
        std::memmove(dst - take_back, string, static_cast<size_t>(length));
        dst = new_end;
        if (length > take_back) {
          unchanged_to(src);
          if (edits != nullptr) edits->addReplace(0, length - take_back);
        } else if (length < take_back) {
          unchanged_to(src - (take_back - length));
          if (edits != nullptr) edits->addReplace(take_back - length, 0);
          mark = src;
        }
        if (e == kExitSpecial && src_limit - src >= 3 && src[0] == 0xEF &&
            src[1] == 0xBE && (src[2] == 0x9E || src[2] == 0x9F)) {
          // A half-width sound mark after a half-width katakana: merge it
          // into the full-width character just written, whose voiced form
          // is one code point on and semi-voiced form two (the machines
          // send only such characters here).
          const uint8_t last = src[-1];
          bool merged = false;
          if (src[2] == 0x9F) {
            if (last >= 0x8A && last <= 0x8E) {
              dst[-1] = static_cast<uint8_t>(dst[-1] + 2);
              merged = true;
            }
          } else if (src[-3] == 0xEF && src[-2] == 0xBE && last == 0x80) {
            // U+30BF + 1 crosses a byte boundary: U+30C0 is E3 83 80.
            dst[-2] = 0x83;
            dst[-1] = 0x80;
            merged = true;
          } else if (src[-3] == 0xEF && src[-2] == 0xBD && last == 0xB3) {
            // U+FF73 maps to U+30A6, whose voiced form is U+30F4 (E3 83 B4).
            dst[-2] = 0x83;
            dst[-1] = 0xB4;
            merged = true;
          } else {
            dst[-1] = static_cast<uint8_t>(dst[-1] + 1);
            merged = true;
          }
          if (merged) {
            unchanged_to(src);
            if (edits != nullptr) edits->addReplace(3, 0);
            src += 3;
            mark = src;
          }
        }
        break;
      }
    }
    if (stopped) break;
    ++changed;
    tbl = tbl0;
  }

  const bool mid_character = static_cast<uint32_t>(tbl - tbl0) >= start_region;
  if (stopped) {
    // `src` is past the stopping byte. Inside a character, move back to its
    // first byte; between characters, over the stopping byte only.
    const uint8_t* position = src - 1;
    if (mid_character && position > src_begin) {
      position = BackToLeadByte(src_begin, position - 1);
    }
    dst -= src - position;
    src = position;
  } else if (mid_character) {
    // The input ends inside a character: move it back out of the output.
    const uint8_t* lead = BackToLeadByte(src_begin, src_limit - 1);
    dst -= src - lead;
    src = lead;
    e = kExitIllegalStructure;
  } else {
    e = kExitOK;
  }

  unchanged_to(src);
  *bytes_consumed = static_cast<int>(src - src_begin);
  *bytes_filled = static_cast<int>(dst - dst_begin);
  *chars_changed = changed;
  return e;
}

template <typename EntryT>
const EntryT* WalkRows(const Utf8StateMachineT<EntryT>* st, const uint8_t* p,
                       int bytes) {
  const EntryT* tbl0 = st->state_table + st->start_state;
  const EntryT* tbl = tbl0;
  for (int i = 0; i < bytes - 1; ++i) {
    tbl = tbl0 + (static_cast<uint32_t>(tbl[p[i]]) << st->entry_shift);
  }
  return tbl + p[bytes - 1];
}

// Bytes of the character at `p` by its lead byte, or 0 for a bad lead byte.
int LeadLength(uint8_t c) {
  if (c < 0x80) return 1;
  if (c < 0xC0) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  return 0;
}

// Steps over the character at `*text`: returns its byte count, or 0 after
// stepping over a single byte when the lead byte is bad or the character is
// cut short by `*length`.
int TakeCharacter(const uint8_t** text, int* length) {
  if (*length <= 0) return 0;
  int n = LeadLength((*text)[0]);
  const int step = (n == 0 || n > *length) ? 1 : n;
  if (step != n) n = 0;
  *text += step;
  *length -= step;
  return n;
}

// The property entry of the wide layout: a 3-byte character's second byte
// indexes a row 16 times the normal width, whose entry, read as a signed
// byte, gives the offset of the row for the last byte.
uint8_t WideEntry(const Utf8StateMachine* st, const uint8_t* p, int bytes) {
  const uint8_t* tbl0 = st->state_table + st->start_state;
  const int shift = static_cast<int>(st->entry_shift);
  const uint8_t* tbl = tbl0;
  int i = 0;
  if (bytes == 4) {
    tbl = tbl0 + (static_cast<uint32_t>(tbl[p[0]]) << shift);
    ++i;
  }
  if (bytes >= 3) {
    // tbl[lead] selects a wide row (16 normal rows); its entries are indexed
    // by the full middle byte.
    const uint8_t* wide =
        tbl0 + (static_cast<uint32_t>(tbl[p[i]]) << (shift + 4));
    const int8_t offset = static_cast<int8_t>(wide[p[i + 1]]);
    const uint8_t* last = wide + (static_cast<intptr_t>(offset) << shift);
    return last[p[i + 2]];
  }
  return WalkRows(st, p, bytes)[0];
}

}  // namespace

int GenericScan(const Utf8StateMachine* st, const char* text, int length,
                int* bytes_consumed) {
  *bytes_consumed = 0;
  if (length <= 0) return kExitOK;
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const limit = begin + length;
  const uint8_t* const tbl0 = st->state_table + st->start_state;
  const int shift = static_cast<int>(st->entry_shift);
  const uint32_t start_region = st->start_region_size;
  const uint8_t* src = begin;

  for (;;) {
    src = SkipFastGroups(st, src, limit);
    const uint8_t* tbl = tbl0;
    int e = 0;
    while (src < limit) {
      e = tbl[*src++];
      if (e >= kExitIllegalStructure) break;
      tbl = tbl0 + (static_cast<uint32_t>(e) << shift);
    }
    const bool mid_character =
        static_cast<uint32_t>(tbl - tbl0) >= start_region;
    if (e >= kExitIllegalStructure) {
      // Stopped at src[-1].
      const uint8_t* position = src - 1;
      if (mid_character) {
        position =
            BackToLeadByte(begin, position > begin ? position - 1 : begin);
      }
      if (e == kExitDoAgain) {
        src = position;
        continue;
      }
      *bytes_consumed = static_cast<int>(position - begin);
      return e;
    }
    if (mid_character) {
      *bytes_consumed =
          static_cast<int>(BackToLeadByte(begin, limit - 1) - begin);
      return kExitIllegalStructure;
    }
    *bytes_consumed = length;
    return kExitOK;
  }
}

int GenericScanFastAscii(const Utf8StateMachine* st, const char* text,
                         int length, int* bytes_consumed) {
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const limit = begin + (length > 0 ? length : 0);
  const uint8_t* src = begin;
  int e;
  do {
    src = internal::SkipAscii(src, limit);
    int consumed = 0;
    e = GenericScan(st, reinterpret_cast<const char*>(src),
                    static_cast<int>(limit - src), &consumed);
    src += consumed;
  } while (e == kExitDoAgain);
  *bytes_consumed = static_cast<int>(src - begin);
  return e;
}

int GenericReplace(const Utf8StateMachine* st, const char* src, int src_length,
                   char* dst, int dst_length, bool is_plain_text,
                   int* bytes_consumed, int* bytes_filled, int* chars_changed,
                   EditList* edits) {
  const int e = ReplaceOnce(st, src, src_length, dst, dst_length, is_plain_text,
                            bytes_consumed, bytes_filled, chars_changed, edits);
  CHECK((e != kExitDoAgain) || (*bytes_consumed > 0))
      << "Internal error: GenericReplace source pointer did not advance.";
  return e;
}

int GenericReplaceAll(const Utf8StateMachine* st, const char* src,
                      int src_length, char* dst, int dst_length,
                      bool is_plain_text, int* bytes_consumed,
                      int* bytes_filled, int* chars_changed, EditList* edits) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  int e;
  do {
    int consumed = 0, filled = 0, changed = 0;
    e = GenericReplace(st, src + *bytes_consumed, src_length - *bytes_consumed,
                       dst + *bytes_filled, dst_length - *bytes_filled,
                       is_plain_text, &consumed, &filled, &changed, edits);
    *bytes_consumed += consumed;
    *bytes_filled += filled;
    *chars_changed += changed;
  } while (e == kExitDoAgain);
  return e;
}

int GenericReplace2(const Utf8StateMachine16* st, const char* src,
                    int src_length, char* dst, int dst_length,
                    bool is_plain_text, int* bytes_consumed, int* bytes_filled,
                    int* chars_changed, EditList* edits) {
  using Traits = EntryTraits<uint16_t>;
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  int e;
  do {
    int consumed = 0, filled = 0, changed = 0;
    e = Traits::FromExit8(
        ReplaceOnce(st, src + *bytes_consumed, src_length - *bytes_consumed,
                    dst + *bytes_filled, dst_length - *bytes_filled,
                    is_plain_text, &consumed, &filled, &changed, edits));
    *bytes_consumed += consumed;
    *bytes_filled += filled;
    *chars_changed += changed;
    CHECK((e != kExitDoAgain_2) || (consumed > 0))
        << "Internal error: GenericReplace2 source pointer did not advance.";
  } while (e == kExitDoAgain_2);
  return e;
}

uint8_t LookupProperty(const Utf8StateMachine* st, const uint8_t** text,
                       int* length) {
  const uint8_t* p = *text;
  const int n = TakeCharacter(text, length);
  return n == 0 ? 0 : WalkRows(st, p, n)[0];
}

bool HasProperty(const Utf8StateMachine* st, const uint8_t* text) {
  const int n = LeadLength(text[0]);
  return n != 0 && WalkRows(st, text, n)[0] != 0;
}

uint8_t LookupPropertyWide(const Utf8StateMachine* st, const uint8_t** text,
                           int* length) {
  const uint8_t* p = *text;
  const int n = TakeCharacter(text, length);
  return n == 0 ? 0 : WideEntry(st, p, n);
}

bool HasPropertyWide(const Utf8StateMachine* st, const uint8_t* text) {
  const int n = LeadLength(text[0]);
  return n != 0 && WideEntry(st, text, n) != 0;
}

bool HasProperty16(const Utf8StateMachine16* st, const uint8_t* text) {
  const int n = LeadLength(text[0]);
  return n != 0 && WalkRows(st, text, n)[0] != 0;
}

int SpanWithoutProperty16(const Utf8StateMachine16* st, const char* text,
                          int length, int* bytes_consumed) {
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* p = begin;
  const uint8_t* const limit = begin + (length > 0 ? length : 0);
  while (p < limit) {
    const int n = LeadLength(p[0]);
    if (n == 0 || n > limit - p) {
      *bytes_consumed = static_cast<int>(p - begin);
      return kExitIllegalStructure;
    }
    if (WalkRows(st, p, n)[0] != 0) {
      *bytes_consumed = static_cast<int>(p - begin);
      return kExitOK;
    }
    p += n;
  }
  *bytes_consumed = static_cast<int>(p - begin);
  return kExitOK;
}

}  // namespace quarn
