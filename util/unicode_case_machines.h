// The case and width replacement machines and their scan machines (generated
// into util/unicode_case_tables.cc by util/gen_unicode_case_tables.py from the
// Unicode 12.0 character database). Internal to util/: callers use the
// conversions of util/unilib.h.
#ifndef QUARN_UTIL_UNICODE_CASE_MACHINES_H_
#define QUARN_UTIL_UNICODE_CASE_MACHINES_H_

#include "util/utf8statetable.h"

namespace quarn {
namespace internal {

// Replacement machines (entry_shift 6). The fold and lower machines give
// kExitDoAgain at every fourth unchanged ASCII byte in a row, so that their
// span functions lower ASCII runs four bytes at a time; the others convert
// ASCII themselves and never give it.
// Full case folding; simple lower case; lower case with full-width letters and
// digits to ASCII, and also half-width katakana widened; simple title and upper
// case; wide forms narrowed; full-width letters and digits only; katakana to
// half width.
extern const Utf8StateMachine kFoldCaseMachine;
extern const Utf8StateMachine kToLowerMachine;
extern const Utf8StateMachine kToLowerWidthMachine;
extern const Utf8StateMachine kToLowerWidthKanaMachine;
extern const Utf8StateMachine kToTitleMachine;
extern const Utf8StateMachine kToUpperMachine;
extern const Utf8StateMachine kToHalfWidthMachine;
extern const Utf8StateMachine kToHalfWidthAlnumMachine;
extern const Utf8StateMachine kToHalfWidthKanaMachine;

// Scan machines (entry_shift 8): accept what the replacement machine of the
// same name leaves unchanged and reject the first character it changes.
extern const Utf8StateMachine kHalfWidthScanMachine;
extern const Utf8StateMachine kHalfWidthAlnumScanMachine;
extern const Utf8StateMachine kHalfWidthKanaScanMachine;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_UTIL_UNICODE_CASE_MACHINES_H_
