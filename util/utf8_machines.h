// The library's UTF-8 state machines and byte tables (generated files:
// util/utf8_scan_tables.cc by util/gen_utf8_scan_tables.py and
// util/unicode_case_tables.cc by util/gen_unicode_case_tables.py).
// Internal to util/: callers use the functions of util/unilib.h.
#ifndef QUARN_UTIL_UTF8_MACHINES_H_
#define QUARN_UTIL_UTF8_MACHINES_H_

#include <cstdint>

#include "util/utf8statetable.h"

namespace quarn {
namespace internal {

// Accepts exactly the well-formed UTF-8 of the Unicode standard; a surrogate
// is rejected (kExitReject) at its third byte.
extern const Utf8StateMachine kStructuralMachine;
// Accepts interchange-valid UTF-8 (see IsInterchangeValid); gives
// kExitDoAgain after every fourth ASCII byte in a row.
extern const Utf8StateMachine kInterchangeMachine;
// kStructuralMachine as a shift-based DFA: the next state is
// (kStructuralShiftTable[byte] >> state) & 63; state 0 is the start row and
// kStructuralShiftErrorState the absorbing state of illegal and rejected bytes.
extern const uint64_t kStructuralShiftTable[256];
constexpr uint64_t kStructuralShiftErrorState = 54;  // checked by the generator
// SpanStructurallyValid without the SIMD scan: the shift DFA that runs where
// the processor lacks SSSE3 (and in the tests, which compare both).
int SpanStructurallyValidPortable(const char* text, int length);
// 1 for the bytes that are interchange-valid Latin-1 characters.
extern const uint8_t kLatin1InterchangeValid[256];
// UTF-8 sequence length announced by a byte, indexed by its high four bits
// (1 for ASCII and for continuation bytes).
extern const uint8_t kUtf8LeadByteLength[16];

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_UTIL_UTF8_MACHINES_H_
