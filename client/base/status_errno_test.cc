/*
 * Checks both tables of status_errno row by row, including values with no row. It also traces
 * round trips through both tables, where shared rows and the two fallbacks make a status come back
 * as another.
 */
#include "client/base/status_errno.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quarn {
namespace {

using zelto::ds::Status;

TEST(StatusToErrnoTest, MapsEachStatusToItsRowAndEverythingElseToEio) {
  const struct {
    int status;  // a number: some cases lie outside the enumeration
    int code;
  } kCases[] = {
      {zelto::ds::SUCCESS, 0},
      {zelto::ds::PERMISSION_DENIED, EPERM},
      {zelto::ds::UNAVAILABLE_RESOURCE, ENOENT},
      {zelto::ds::DELETED_RESOURCE, ENOENT},
      {zelto::ds::FILE_IS_NOT_A_DIRECTORY, ENOTDIR},
      {zelto::ds::INVALID_ARGUMENT, EINVAL},
      {zelto::ds::INVALID_LOCAL_TITLE, EINVAL},
      {zelto::ds::TOO_MANY_OPEN_FILES, EMFILE},
      {zelto::ds::DISK_FULL, ENOSPC},
      {zelto::ds::DISK_FREE_SPACE_TOO_LOW, ENOSPC},
      {zelto::ds::NO_PERMISSION_TO_CREATE_FILE, EROFS},
      {zelto::ds::CANCELLED, ECANCELED},
      {zelto::ds::MISSING_ATTRIBUTE, ENODATA},
      {zelto::ds::UNSUPPORTED, ENOTSUP},
      {zelto::ds::UNSUPPORTED_FOR_SPOTLIGHT, ENOTSUP},
      // Unlisted statuses and numbers outside the enumeration.
      {zelto::ds::GENERIC_ERROR, EIO},
      {zelto::ds::FILE_IO_ERROR, EIO},
      {zelto::ds::FILE_EXISTS, EIO},
      {0, EIO},
      {222, EIO},
  };
  for (const auto& c : kCases) {
    // SCOPED_TRACE adds the number to any failure message, which shows the case of the table that
    // failed.
    SCOPED_TRACE(c.status);
    // The cast lets 0 and 222, given as plain numbers, reach StatusToErrno like any status; both
    // are expected to land on EIO.
    EXPECT_EQ(StatusToErrno(static_cast<Status>(c.status)), c.code);
  }
}

// EROFS appears among the unlisted codes: StatusToErrno produces it, but this table has no row for
// it.
TEST(ErrnoToStatusTest, MapsEachCodeToItsRowAndEverythingElseToGenericError) {
  const struct {
    int code;
    Status status;
  } kCases[] = {
      {0, zelto::ds::SUCCESS},
      {EPERM, zelto::ds::PERMISSION_DENIED},
      {ENOENT, zelto::ds::UNAVAILABLE_RESOURCE},
      {EIO, zelto::ds::FILE_IO_ERROR},
      {EEXIST, zelto::ds::FILE_EXISTS},
      {ENOTDIR, zelto::ds::FILE_IS_NOT_A_DIRECTORY},
      {EINVAL, zelto::ds::INVALID_ARGUMENT},
      {EMFILE, zelto::ds::TOO_MANY_OPEN_FILES},
      {ENOSPC, zelto::ds::DISK_FULL},
      {ECANCELED, zelto::ds::CANCELLED},
      {ENODATA, zelto::ds::MISSING_ATTRIBUTE},
      {ENOTSUP, zelto::ds::UNSUPPORTED},
      // Unlisted codes, negative ones included.
      {EROFS, zelto::ds::GENERIC_ERROR},
      {EAGAIN, zelto::ds::GENERIC_ERROR},
      {-1, zelto::ds::GENERIC_ERROR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ErrnoToStatus(c.code), c.status);
  }
}

// The tables are not inverses: shared rows come back as their first status.
TEST(StatusErrnoTest, RoundTripLandsOnTheFirstStatusOfTheRow) {
  // Traced cases: DISK_FREE_SPACE_TOO_LOW goes to ENOSPC and comes back as DISK_FULL.
  // NO_PERMISSION_TO_CREATE_FILE goes to EROFS, which has no row in ErrnoToStatus, so it comes
  // back as GENERIC_ERROR. GENERIC_ERROR falls to EIO and comes back as FILE_IO_ERROR. CANCELLED
  // has a row of its own and returns unchanged.
  const struct {
    Status in;
    Status out;
  } kCases[] = {
      {zelto::ds::DISK_FREE_SPACE_TOO_LOW, zelto::ds::DISK_FULL},
      {zelto::ds::DELETED_RESOURCE, zelto::ds::UNAVAILABLE_RESOURCE},
      {zelto::ds::INVALID_LOCAL_TITLE, zelto::ds::INVALID_ARGUMENT},
      {zelto::ds::UNSUPPORTED_FOR_SPOTLIGHT, zelto::ds::UNSUPPORTED},
      {zelto::ds::NO_PERMISSION_TO_CREATE_FILE, zelto::ds::GENERIC_ERROR},
      {zelto::ds::GENERIC_ERROR, zelto::ds::FILE_IO_ERROR},
      {zelto::ds::CANCELLED, zelto::ds::CANCELLED},
  };
  for (const auto& c : kCases) {
    // Status_Name, which protobuf generates for the enumeration, labels each failure with the
    // input status's name.
    SCOPED_TRACE(zelto::ds::Status_Name(c.in));
    EXPECT_EQ(ErrnoToStatus(StatusToErrno(c.in)), c.out);
  }
}

}  // namespace
}  // namespace quarn
