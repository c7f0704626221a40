#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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

// Holds SIGINT, SIGTERM and SIGHUP back while it lives: a lock file this process has just made
// and locked is noted as its leftover before a signal can end the process, and nothing is noted
// before it is this process's. A signal that came meanwhile is delivered when it ends.
class TSignalsHeldBack {
 public:
  TSignalsHeldBack() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~TSignalsHeldBack() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TSignalsHeldBack(const TSignalsHeldBack&) = delete;
  TSignalsHeldBack& operator=(const TSignalsHeldBack&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

// The locked lock file's descriptor, its name and its leftover note. Released, the file is
// removed while still locked, so that nobody can take a lock on a file that is going away.
struct TRunLock::THeld {
  THeld(int locked, const std::string& name)
      : fd(locked), path(name), record(RecordLeftover(name)) {}
  ~THeld() {
    ::unlink(path.c_str());
    ::close(fd);
    ForgetLeftover(record);
  }
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;

  const int fd;
  const std::string path;
  const std::string record;
};

TRunLock::TRunLock() = default;
TRunLock::~TRunLock() { Release(); }

TLockResult TRunLock::LockOwnFile(const std::string& path) {
  Release();
  const TSignalsHeldBack signals_held_back;
  // The holder removes the file when it releases it: a lock taken on a file that is no longer
  // the one under that name is worth nothing, so it is taken again on the new one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool created = false;
    const int fd = OpenLockFile(path, created);
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT && !created) continue;  // removed by its holder meanwhile
      reason_ = std::strerror(error);
      return LockFailureOfCreate(error);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const TLockResult result = LockFailureOfLock(error);
      // A file made here that cannot be locked goes again; one that another run locked is
      // that run's now, and nothing of it was noted here.
      if (created && result != TLockResult::kHeld) ::unlink(path.c_str());
      ::close(fd);
      reason_ = std::strerror(error);
      return result;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      // Locked and still under its name: from now on the file is this process's, and a kill
      // must not leave it behind.
      try {
        held_ = std::make_unique<THeld>(fd, path);
      } catch (...) {
        ::unlink(path.c_str());
        ::close(fd);
        throw;
      }
      return TLockResult::kTaken;
    }
    ::close(fd);
  }
  return TLockResult::kHeld;
}

void TRunLock::Release() noexcept { held_.reset(); }

}  // namespace platform
