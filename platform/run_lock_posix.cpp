#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/run_lock.h"
#include "platform/temp_folder.h"

namespace platform {
namespace {

// flock the descriptor without waiting.
TLockResult Lock(int fd, std::string& reason) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TLockResult::kTaken;
  if (errno == EWOULDBLOCK) return TLockResult::kHeld;
  reason = std::strerror(errno);
  return TLockResult::kCannotLock;
}

}  // namespace

TLockResult TRunLock::LockFile(const std::string& path) {
  Release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason_ = std::strerror(errno);
    return TLockResult::kCannotLock;
  }
  const TLockResult result = Lock(fd, reason_);
  if (result == TLockResult::kTaken) {
    handle_ = fd;
  } else {
    ::close(fd);
  }
  return result;
}

TLockResult TRunLock::LockOwnFile(const std::string& path) {
  Release();
  // The holder removes the file when it releases it: a lock taken on a file that is no longer
  // the one under that name is worth nothing, so it is taken again on the new one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string record = RecordLeftover(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      reason_ = std::strerror(errno);
      ForgetLeftover(record);
      return TLockResult::kCannotLock;
    }
    const TLockResult result = Lock(fd, reason_);
    if (result != TLockResult::kTaken) {
      ::close(fd);
      ForgetLeftover(record);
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
  if (!own_path_.empty()) ::unlink(own_path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
  own_path_.clear();
  ForgetLeftover(record_);
  record_.clear();
}

}  // namespace platform
