/*
 * Implements the comparison declared in the header by reading each of the five proto fields
 * through its getter. IsEmpty reuses operator== against a fresh default, so it changes whenever
 * the comparison does.
 */
#include "invalidations/auth_data.h"

namespace quarn {
namespace invalidations {

bool operator==(const KpmAuthData& a, const KpmAuthData& b) {
  return a.credentials.client_id() == b.credentials.client_id() &&
         a.credentials.security_token() == b.credentials.security_token() &&
         a.credentials.version_info() == b.credentials.version_info() &&
         a.token.value() == b.token.value() &&
         a.token.creation_time_ms() == b.token.creation_time_ms();
}

bool operator!=(const KpmAuthData& a, const KpmAuthData& b) {
  return !(a == b);
}

bool IsEmpty(const KpmAuthData& auth_data) {
  return auth_data == KpmAuthData();
}

}  // namespace invalidations
}  // namespace quarn
