#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/run_lock.h"
#include "platform/temp_folder.h"

namespace platform {

TLockResult LockFailureOfCreate(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return TLockResult::kNotWritable;
    default:
      return TLockResult::kCannotLock;
  }
}

TLockResult LockFailureOfLock(int error) {
  switch (error) {
    case EWOULDBLOCK:
      return TLockResult::kHeld;
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case ENOSYS:
    case EINVAL:
      return TLockResult::kNoLocking;
    default:
      return TLockResult::kCannotLock;
  }
}

namespace {

// Opens the lock file at path, making it when missing; created says whether this call made it.
// An existing file is opened for writing when it can be (NFS and SMB lock only files open for
// writing), otherwise for reading (a lock file of another user, whose lock still tells).
int OpenLockFile(const std::string& path, bool& created) {
  created = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  created = false;
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

}  // namespace

TLockResult TRunLock::LockOwnFile(const std::string& path) {
  Release();
  // The holder removes the file when it releases it: a lock taken on a file that is no longer
  // the one under that name is worth nothing, so it is taken again on the new one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string record = RecordLeftover(path);
    bool created = false;
    const int fd = OpenLockFile(path, created);
    if (fd < 0) {
      const int error = errno;
      ForgetLeftover(record);
      if (error == ENOENT && !created) continue;  // removed by its holder meanwhile
      reason_ = std::strerror(error);
      return LockFailureOfCreate(error);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const TLockResult result = LockFailureOfLock(error);
      // A file made here that cannot be locked goes again; one that another run locked is
      // that run's now.
      if (created && result != TLockResult::kHeld) ::unlink(path.c_str());
      ::close(fd);
      ForgetLeftover(record);
      reason_ = std::strerror(error);
      return result;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      handle_ = fd;
      own_path_ = path;
      record_ = record;
      return TLockResult::kTaken;
    }
    ::close(fd);
    ForgetLeftover(record);
  }
  return TLockResult::kHeld;
}

void TRunLock::Release() noexcept {
  if (handle_ == kNone) return;
  // Removed while still locked, so that nobody can take a lock on a file that is going away.
  ::unlink(own_path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
  own_path_.clear();
  ForgetLeftover(record_);
  record_.clear();
}

}  // namespace platform
