// The kinds and words of errno values.
#include <cerrno>
#include <cstring>

#include "platform/file_error.h"

namespace platform {

FileErrorKind KindOfSystemError(int error_code) {
  switch (error_code) {
    case ENOENT:
    // ENOTDIR, a path component that is not a folder, is reported as not found.
    case ENOTDIR:
      return FileErrorKind::kNotFound;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return FileErrorKind::kNotReady;
    case EMFILE:
    case ENFILE:
      return FileErrorKind::kNoHandles;
    // EWOULDBLOCK is the errno that flock with LOCK_NB fails with when another descriptor holds
    // the lock. The stream passes that errno on, so it reports as in use.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return FileErrorKind::kInUse;
    case ENOSPC:
    case EDQUOT:
      return FileErrorKind::kDriveFull;
    case EROFS:
      return FileErrorKind::kReadOnly;
    case EACCES:
    case EPERM:
      return FileErrorKind::kNoAccess;
    case ENAMETOOLONG:
      return FileErrorKind::kNameTooLong;
    case EISDIR:
      return FileErrorKind::kIsFolder;
    default:
      return FileErrorKind::kOther;
  }
}

// strerror gives the system's words for the errno value.
std::string ReasonOfSystemError(int error_code) { return std::strerror(error_code); }

// EISDIR is the code that KindOfSystemError maps to kIsFolder.
int FolderErrorCode() { return EISDIR; }

}  // namespace platform
