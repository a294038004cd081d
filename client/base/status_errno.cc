/*
 * Maps between zelto::ds::Status values and errno codes with two independent switch tables; each
 * table sends unlisted input to its one fallback, EIO or GENERIC_ERROR.
 */
#include "client/base/status_errno.h"

#include <cerrno>

namespace quarn {

int StatusToErrno(zelto::ds::Status status) {
  // Switch on the number: the argument may lie outside the enumeration.
  switch (static_cast<int>(status)) {
    case zelto::ds::SUCCESS:
      return 0;
    case zelto::ds::PERMISSION_DENIED:
      return EPERM;
    // Two statuses share each of the ENOENT, EINVAL, ENOSPC and ENOTSUP rows, so the errno code
    // alone cannot tell them apart.
    case zelto::ds::UNAVAILABLE_RESOURCE:
    case zelto::ds::DELETED_RESOURCE:
      return ENOENT;
    case zelto::ds::FILE_IS_NOT_A_DIRECTORY:
      return ENOTDIR;
    case zelto::ds::INVALID_ARGUMENT:
    case zelto::ds::INVALID_LOCAL_TITLE:
      return EINVAL;
    case zelto::ds::TOO_MANY_OPEN_FILES:
      return EMFILE;
    case zelto::ds::DISK_FULL:
    case zelto::ds::DISK_FREE_SPACE_TOO_LOW:
      return ENOSPC;
    case zelto::ds::NO_PERMISSION_TO_CREATE_FILE:
      return EROFS;
    case zelto::ds::CANCELLED:
      return ECANCELED;
    case zelto::ds::MISSING_ATTRIBUTE:
      return ENODATA;
    case zelto::ds::UNSUPPORTED:
    case zelto::ds::UNSUPPORTED_FOR_SPOTLIGHT:
      return ENOTSUP;
    default:
      return EIO;
  }
}

// Each code has one status, so a code shared above comes back as the first status of its row:
// DISK_FREE_SPACE_TOO_LOW goes to ENOSPC and comes back as DISK_FULL.
zelto::ds::Status ErrnoToStatus(int code) {
  switch (code) {
    case 0:
      return zelto::ds::SUCCESS;
    case EPERM:
      return zelto::ds::PERMISSION_DENIED;
    case ENOENT:
      return zelto::ds::UNAVAILABLE_RESOURCE;
    // EIO is also StatusToErrno's fallback, so any status without a row there, such as
    // GENERIC_ERROR, comes back as FILE_IO_ERROR.
    case EIO:
      return zelto::ds::FILE_IO_ERROR;
    case EEXIST:
      return zelto::ds::FILE_EXISTS;
    case ENOTDIR:
      return zelto::ds::FILE_IS_NOT_A_DIRECTORY;
    case EINVAL:
      return zelto::ds::INVALID_ARGUMENT;
    case EMFILE:
      return zelto::ds::TOO_MANY_OPEN_FILES;
    case ENOSPC:
      return zelto::ds::DISK_FULL;
    case ECANCELED:
      return zelto::ds::CANCELLED;
    case ENODATA:
      return zelto::ds::MISSING_ATTRIBUTE;
    case ENOTSUP:
      return zelto::ds::UNSUPPORTED;
    // EROFS, which StatusToErrno gives for NO_PERMISSION_TO_CREATE_FILE, has no case here and
    // falls to this default.
    default:
      return zelto::ds::GENERIC_ERROR;
  }
}

}  // namespace quarn
