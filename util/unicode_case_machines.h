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
extern const Utf8StateMachine kFoldCaseMachine;          // full case folding
extern const Utf8StateMachine kToLowerMachine;           // simple lower case
extern const Utf8StateMachine kToLowerWidthMachine;      // + full-width alnum to ASCII
extern const Utf8StateMachine kToLowerWidthKanaMachine;  // + half-width katakana widened
extern const Utf8StateMachine kToTitleMachine;           // simple title case
extern const Utf8StateMachine kToUpperMachine;           // simple upper case
extern const Utf8StateMachine kToHalfWidthMachine;       // wide forms narrowed
extern const Utf8StateMachine kToHalfWidthAlnumMachine;  // full-width alnum only
extern const Utf8StateMachine kToHalfWidthKanaMachine;   // katakana to half width

// Scan machines (entry_shift 8): accept what the replacement machine of the
// same name leaves unchanged and reject the first character it changes.
extern const Utf8StateMachine kHalfWidthScanMachine;
extern const Utf8StateMachine kHalfWidthAlnumScanMachine;
extern const Utf8StateMachine kHalfWidthKanaScanMachine;

}  // namespace internal
}  // namespace quarn

#endif  // QUARN_UTIL_UNICODE_CASE_MACHINES_H_
