// How the POSIX run lock takes the system's errors: a folder that refuses the lock file is not
// writable (permissions, a read-only medium; root passes permission checks, so they are shown
// here by their errors), a file system that cannot lock (NFS without its lock service) has no
// locking, and only a lock that someone holds is another run.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/run_lock.h"

namespace {

using platform::TLockResult;

TEST(RunLockPosix, ErrorsAreTold) {
  const struct {
    int error;
    TLockResult create, lock;
  } cases[] = {
      {EACCES, TLockResult::kNotWritable, TLockResult::kCannotLock},
      {EPERM, TLockResult::kNotWritable, TLockResult::kCannotLock},
      {EROFS, TLockResult::kNotWritable, TLockResult::kCannotLock},
      {EWOULDBLOCK, TLockResult::kCannotLock, TLockResult::kHeld},
      {ENOLCK, TLockResult::kCannotLock, TLockResult::kNoLocking},
      {EOPNOTSUPP, TLockResult::kCannotLock, TLockResult::kNoLocking},
      {ENOENT, TLockResult::kCannotLock, TLockResult::kCannotLock},
      {EIO, TLockResult::kCannotLock, TLockResult::kCannotLock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(platform::LockFailureOfCreate(c.error), c.create);
    EXPECT_EQ(platform::LockFailureOfLock(c.error), c.lock);
  }
}

}  // namespace
