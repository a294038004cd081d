// Translation between the library's result codes and the C runtime's errno
// codes, so that code built on runtime calls can report a `zelto::ds::Status`
// and a status can be handed to an interface that expects errno.
//
// The two tables are not inverses: several statuses share one errno code, and
// unlisted values on either side map to a catch-all (EIO one way, GENERIC_ERROR
// the other).
//
//   // DISK_FULL:
//   ErrnoToStatus(StatusToErrno(zelto::ds::DISK_FREE_SPACE_TOO_LOW));
//
// Thread-safety: both functions are pure.
#ifndef QUARN_CLIENT_BASE_STATUS_ERRNO_H_
#define QUARN_CLIENT_BASE_STATUS_ERRNO_H_

#include "dataservice/proto/status.pb.h"

namespace quarn {

// The errno code for `status`: 0 for SUCCESS, the code of the status's row, and
// EIO for every other value (also for numbers outside the enumeration).
int StatusToErrno(zelto::ds::Status status);

// The status for errno `code`: SUCCESS for 0, the status of the code's row, and
// GENERIC_ERROR for every other code (negative ones included).
zelto::ds::Status ErrnoToStatus(int code);

}  // namespace quarn

#endif  // QUARN_CLIENT_BASE_STATUS_ERRNO_H_
