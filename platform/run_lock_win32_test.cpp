// How the Win32 run lock takes the system's errors: a folder that refuses the lock file
// (access denied, a write-protected medium) is not writable, never another run; a lock the
// file system cannot take has no locking; only a lock violation is another run.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/run_lock.h"

namespace {

using platform::TLockResult;

TEST(RunLockWin32, ErrorsAreTold) {
  const struct {
    DWORD error;
    TLockResult create, lock;
  } cases[] = {
      {ERROR_ACCESS_DENIED, TLockResult::kNotWritable, TLockResult::kCannotLock},
      {ERROR_WRITE_PROTECT, TLockResult::kNotWritable, TLockResult::kCannotLock},
      {ERROR_LOCK_VIOLATION, TLockResult::kCannotLock, TLockResult::kHeld},
      {ERROR_NOT_SUPPORTED, TLockResult::kCannotLock, TLockResult::kNoLocking},
      {ERROR_INVALID_FUNCTION, TLockResult::kCannotLock, TLockResult::kNoLocking},
      {ERROR_PATH_NOT_FOUND, TLockResult::kCannotLock, TLockResult::kCannotLock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(platform::LockFailureOfCreate(static_cast<int>(c.error)), c.create);
    EXPECT_EQ(platform::LockFailureOfLock(static_cast<int>(c.error)), c.lock);
  }
}

}  // namespace
