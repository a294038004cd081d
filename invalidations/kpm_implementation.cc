#include "invalidations/kpm_implementation.h"

namespace quarn {
namespace invalidations {
namespace internal {

KpmImplementation::~KpmImplementation() = default;

}  // namespace internal
}  // namespace invalidations
}  // namespace quarn
