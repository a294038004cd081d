// The authentication data of the push client: the device credentials and the
// push token.
//
// The host hands it to the push-notification manager at start, the connection
// manager hands it to the transport in use, the transports fill it in when
// they register, and the manager hands it back to the host with every
// connection status so that the host can keep it (as the binary encoding of
// the two messages) for the next run.
//
//   KpmAuthData auth_data;                     // empty: forces a registration
//   auth_data.token.set_value(token);
//   auth_data.token.set_creation_time_ms(SystemTimeMs());
//   if (IsEmpty(auth_data)) { ... }
//
// A plain value: every holder keeps its own copy; nothing keeps a reference
// beyond the length of a call.
#ifndef QUARN_INVALIDATIONS_AUTH_DATA_H_
#define QUARN_INVALIDATIONS_AUTH_DATA_H_

#include "client/proto/invalidations.pb.h"

namespace quarn {
namespace invalidations {

struct KpmAuthData {
  // From a device check-in; only the connection transport fills it. The
  // stream transport keeps it empty.
  KpmCredentials credentials;
  // The push token and when the transport obtained it (ms since the epoch).
  KpmToken token;
};

// Field by field: the three credential strings, the token value and the
// creation time. Presence flags and unknown fields kept from parsing play no
// part, so a field never set equals one set to "" or 0.
bool operator==(const KpmAuthData& a, const KpmAuthData& b);
bool operator!=(const KpmAuthData& a, const KpmAuthData& b);

// True when `auth_data` equals a default-constructed KpmAuthData: all four
// strings empty and the creation time 0.
bool IsEmpty(const KpmAuthData& auth_data);

}  // namespace invalidations
}  // namespace quarn

#endif  // QUARN_INVALIDATIONS_AUTH_DATA_H_
