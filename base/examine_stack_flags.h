// The flags of the stack dumps (examine_stack.h).
#ifndef QUARN_BASE_EXAMINE_STACK_FLAGS_H_
#define QUARN_BASE_EXAMINE_STACK_FLAGS_H_

#include "absl/flags/declare.h"
#include "base/commandlineflags.h"

namespace quarn {
namespace base {

// Print the symbol column in frame lines.
QUARN_DECLARE_bool(symbolize_stacktrace);
// Defined, listed and settable, read by nothing.
QUARN_DECLARE_bool(skip_address_map);

}  // namespace base
}  // namespace quarn

// Defined, listed and settable, read by nothing.
ABSL_DECLARE_FLAG(bool, dump_all_maps_on_failure);

#endif  // QUARN_BASE_EXAMINE_STACK_FLAGS_H_
