// Table-driven UTF-8 state machines: the scanner behind the validity checks of
// util/unilib.h and the replacement engine behind its case and width
// conversions.
//
// A machine reads one byte per step. Each row of its state table maps a byte
// to either the number of the next row (entries below 240) or an exit code
// (240 and up, listed below). Scans stop at the first exit; replacements run
// an action for exit codes 243 to 252 and carry on.
//
//   int consumed;
//   int exit = quarn::GenericScan(&machine, text, length, &consumed);
//   // exit == kExitOK && consumed == length: the machine accepted every byte.
//
// Machines are read-only constants; every function here is pure apart from its
// output arguments and may run on any thread.
#ifndef QUARN_UTIL_UTF8STATETABLE_H_
#define QUARN_UTIL_UTF8STATETABLE_H_

#include <unicode/edits.h>

#include <cstdint>

namespace quarn {

// Exit codes of the one-byte machines.
enum Utf8ExitCode : int {
  kExitDstSpaceFull = 239,      // output space exhausted (replacement only)
  kExitIllegalStructure = 240,  // not well-formed, or input ends in a character
  kExitOK = 241,                // the whole input was accepted
  kExitReject = 242,     // well-formed, but a character the machine refuses
  kExitReplace1 = 243,   // last output byte := r1
  kExitReplace2 = 244,   // last two output bytes := r2 r1
  kExitReplace3 = 245,   // last three output bytes := r3 r2 r1
  kExitReplace21 = 246,  // second-last := r1, output one byte shorter
  kExitReplace31 = 247,  // third-last := r1, output two bytes shorter
  kExitReplace32 = 248,  // third- and second-last := r2 r1, one shorter
  kExitReplaceOffset1 = 249,  // replace by remap entry r1
  kExitReplaceOffset2 = 250,  // replace by remap entry r2 * 256 + r1
  kExitReplace1S0 = 251,      // last output byte := start-row replacement
  kExitSpecial = 252,         // as 249, then merge a half-width sound mark
  kExitDoAgain = 253,         // resume on the fast path at this character
};

// Exit codes of the 16-bit machines: 0x8000 + (one-byte code - 240).
enum Utf8ExitCode16 : int {
  kExitDstSpaceFull_2 = 0x7FFF,
  kExitIllegalStructure_2 = 0x8000,
  kExitOK_2 = 0x8001,
  kExitReject_2 = 0x8002,
  kExitReplace1_2 = 0x8003,
  kExitReplace2_2 = 0x8004,
  kExitReplace3_2 = 0x8005,
  kExitReplace21_2 = 0x8006,
  kExitReplace31_2 = 0x8007,
  kExitReplace32_2 = 0x8008,
  kExitReplaceOffset1_2 = 0x8009,
  kExitReplaceOffset2_2 = 0x800A,
  kExitReplace1S0_2 = 0x800B,
  kExitSpecial_2 = 0x800C,
  kExitDoAgain_2 = 0x800D,
};

// One remap entry of a replacement machine (exit actions 249, 250, 252).
struct Utf8RemapEntry {
  // Bit 7: continue in the row numbered by the byte after the replacement
  // string (no machine of the library sets it). Bits 0-6: output bytes to take
  // back before the string is written.
  uint8_t take_back;
  // Bit 7: the next entry is the one to use when the text is not plain text.
  // Bits 0-6: length of the replacement string.
  uint8_t string_length;
  // Offset of the replacement string in `remap_bytes`, little-endian.
  uint8_t offset_low;
  uint8_t offset_high;
};

// A state machine over UTF-8 bytes. `EntryT` is uint8_t for the usual machines
// and uint16_t for the machines of GenericReplace2.
template <typename EntryT>
struct Utf8StateMachineT {
  // Offset of the start row (0 for every machine here).
  uint32_t start_state;
  // Entries from start_state that count as "between characters".
  uint32_t start_region_size;
  // Entries in state_table.
  uint32_t table_size;
  // Most bytes one replacement adds.
  uint32_t max_expansion;
  // Log2 of the row width: 8, or 6 for replacement machines.
  uint32_t entry_shift;
  uint32_t bytes_per_entry;
  // Quick range test of the scanner's 8-byte path.
  uint32_t fast_low_bias;
  uint32_t fast_high_bias;
  const EntryT* state_table;
  const Utf8RemapEntry* remap_entries;
  const uint8_t* remap_bytes;
  // 256 flags; 0: the byte, read in the start region, is a whole accepted
  // character that keeps the machine there, so the 8-byte path may skip it.
  const uint8_t* fast_flags;
};

using Utf8StateMachine = Utf8StateMachineT<uint8_t>;
using Utf8StateMachine16 = Utf8StateMachineT<uint16_t>;

// Edits recorded by the lower-case conversion: lengths in bytes of UTF-8.
// Same-length changes are recorded as unchanged spans; only changes of length
// are recorded as replacements.
using EditList = icu::Edits;

// Runs `machine` over `text[0, length)` and returns the exit code that stopped
// it, or kExitOK at the end of the input (kExitIllegalStructure when the input
// ends inside a character). `*bytes_consumed` is the position of the character
// at which the scan stopped (its first byte), or `length`. kExitDoAgain is
// handled inside: the scan resumes on its 8-byte path.
// REQUIRES: length >= 0; `machine` is a scan machine (entry_shift 8).
int GenericScan(const Utf8StateMachine* machine, const char* text, int length,
                int* bytes_consumed);

// As GenericScan, after skipping ASCII bytes 8 at a time first.
int GenericScanFastAscii(const Utf8StateMachine* machine, const char* text,
                         int length, int* bytes_consumed);

// Copies `src[0, src_length)` to `dst` through the replacement machine:
// exit actions 243-252 rewrite the output, any other exit code stops the copy
// and is returned (kExitOK at the end of the input). At a stop inside a
// character, input and output are moved back to that character's first byte.
// Returns kExitDstSpaceFull without writing when dst_length < src_length, and
// when a replacement would leave less output room than input left.
// `is_plain_text` false selects a machine's alternative replacements (markup
// escapes). Outputs: bytes of `src` read, bytes of `dst` written, characters
// changed. `edits`, when not null, gets the changes of length appended.
// A kExitDoAgain result without progress is a fatal check.
// REQUIRES: `dst` does not overlap `src`; length arguments >= 0.
int GenericReplace(const Utf8StateMachine* machine, const char* src,
                   int src_length, char* dst, int dst_length,
                   bool is_plain_text, int* bytes_consumed, int* bytes_filled,
                   int* chars_changed, EditList* edits);

// Repeats GenericReplace on the rest of the input while it returns
// kExitDoAgain, summing the three counts.
int GenericReplaceAll(const Utf8StateMachine* machine, const char* src,
                      int src_length, char* dst, int dst_length,
                      bool is_plain_text, int* bytes_consumed,
                      int* bytes_filled, int* chars_changed, EditList* edits);

// GenericReplaceAll for machines with 16-bit entries; exit codes are the
// Utf8ExitCode16 values (kExitDstSpaceFull_2 for a short output).
int GenericReplace2(const Utf8StateMachine16* machine, const char* src,
                    int src_length, char* dst, int dst_length,
                    bool is_plain_text, int* bytes_consumed, int* bytes_filled,
                    int* chars_changed, EditList* edits);

// Property lookups, for machines whose entry for a character's last byte is a
// property byte (0: none) instead of a next-row number.
//
// Returns the property of the character at `*text` and advances `*text` and
// decreases `*length` by its byte count. A bad lead byte or a character cut
// short by `*length` advances by 1 and gives 0.
uint8_t LookupProperty(const Utf8StateMachine* machine, const uint8_t** text,
                       int* length);
// True when the character at `text` has a non-zero property.
// REQUIRES: `text` holds the whole character its lead byte announces.
bool HasProperty(const Utf8StateMachine* machine, const uint8_t* text);
// As above for machines whose 3-byte rows are 16 rows wide after the lead
// byte (after the second byte for 4-byte characters) and whose last row lies
// at the signed offset given by the middle entry.
uint8_t LookupPropertyWide(const Utf8StateMachine* machine,
                           const uint8_t** text, int* length);
bool HasPropertyWide(const Utf8StateMachine* machine, const uint8_t* text);
// As HasProperty over 16-bit entries.
bool HasProperty16(const Utf8StateMachine16* machine, const uint8_t* text);
// Walks characters with the 16-bit table and stops at the first whose entry is
// non-zero (kExitOK, consumed = its position), at a bad lead byte or a tail
// cut short (kExitIllegalStructure), or at the end (kExitOK,
// consumed = length).
int SpanWithoutProperty16(const Utf8StateMachine16* machine, const char* text,
                          int length, int* bytes_consumed);

}  // namespace quarn

#endif  // QUARN_UTIL_UTF8STATETABLE_H_
