// The run lock: one transfer at a time per version-3 folder and per version-4 database. A lock
// is taken without waiting and released by the system when its process ends in any way (also
// when it is killed), so a crash never leaves a folder or a database locked.
//
// LockFile locks a file that exists and belongs to someone else (the version-4 database), its
// content untouched and its other users (SQLite's own locks, Brevillon 4) unaffected: POSIX
// flock on a descriptor of its own (independent of SQLite's fcntl locks), Win32 LockFileEx on
// one byte far beyond the bytes SQLite locks. LockOwnFile locks a lock file of ours, made when
// missing and removed when released (POSIX: recorded so that the next start of any program of
// ours removes it after a kill; Win32: deleted by the system when its last handle closes).
//
// A process holds each lock once: a second TRunLock on the same file, also in the same
// process, is refused.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class TLockResult {
  kTaken,      // the lock is held until Release or the end of the process
  kHeld,       // another run holds it
  kCannotLock  // the file cannot be opened or locked (see Reason)
};

class TRunLock {
 public:
  TRunLock() = default;
  ~TRunLock() { Release(); }
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  TLockResult LockFile(const std::string& path);
  TLockResult LockOwnFile(const std::string& path);
  // Releases the lock (removing an own lock file); nothing when none is held.
  void Release() noexcept;
  bool Held() const { return handle_ != kNone; }
  // The system's reason after kCannotLock.
  const std::string& Reason() const { return reason_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor on POSIX, a HANDLE on Win32
  std::string own_path_;          // an own lock file, removed on release
  std::string record_;            // POSIX: its leftover record
  std::string reason_;
};

}  // namespace platform
