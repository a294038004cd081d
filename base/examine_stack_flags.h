// The flags of the stack dumps (examine_stack.h).
#ifndef QUARN_BASE_EXAMINE_STACK_FLAGS_H_
#define QUARN_BASE_EXAMINE_STACK_FLAGS_H_

#include "absl/flags/declare.h"

namespace quarn {
namespace base {

// Print the symbol column in frame lines.
extern bool FLAGS_symbolize_stacktrace;
extern bool FLAGS_symbolize_stacktrace_default;
// Defined, listed and settable, read by nothing.
extern bool FLAGS_skip_address_map;
extern bool FLAGS_skip_address_map_default;

}  // namespace base
}  // namespace quarn

// Defined, listed and settable, read by nothing.
ABSL_DECLARE_FLAG(bool, dump_all_maps_on_failure);

#endif  // QUARN_BASE_EXAMINE_STACK_FLAGS_H_
