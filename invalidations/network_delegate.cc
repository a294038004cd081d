#include "invalidations/network_delegate.h"

namespace quarn {
namespace invalidations {

NetworkDelegate::~NetworkDelegate() = default;

}  // namespace invalidations
}  // namespace quarn
