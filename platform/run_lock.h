// The run lock: one transfer at a time per version-3 folder and per version-4 database. A lock
// is taken without waiting on a lock file of ours, made when missing and removed when released,
// and the system lets go of it when its process ends in any way (also when it is killed), so a
// crash never leaves a folder or a database locked. POSIX: flock on the lock file, which is
// noted as a leftover (platform/temp_folder.h) so that the next start of any program of ours
// removes it after a kill; it is noted only once this process has made or opened it and locked
// it, with SIGINT, SIGTERM and SIGHUP held back meanwhile, so that a program refused because
// another holds the lock, and signalled at once, never removes that other's lock file. Win32:
// LockFileEx on the lock file, opened delete-on-close so that the system removes it when its last
// handle closes.
//
// Only files of ours are ever locked, never the version-4 database itself (brevillon.db3): it
// holds SQLite's own locks, which are POSIX record locks, and closing any descriptor of a file
// drops every record lock the process holds on it, SQLite's included, so a descriptor of ours
// on the database would make the database's safety depend on the order of our calls. On NFS and
// SMB, Linux emulates flock as a whole-file byte-range lock, which would clash with SQLite's
// own lock bytes (on SMB they are mandatory) and lock the database against Brevillon 4 or
// refuse a run as "another transfer". The callers name the lock files by the real paths of the
// folder and the database (app/run/setup_checks.h).
//
// A lock file that cannot be made (a folder the user cannot write, a read-only medium) is
// kNotWritable, never kHeld; a file system that cannot lock files at all is kNoLocking. A lock
// file this call made and could not lock is removed again. A process holds each lock once: a
// second TRunLock on the same file, also in the same process, is refused as kHeld.
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class TLockResult {
  kTaken,        // the lock is held until Release or the end of the process
  kHeld,         // another run holds it
  kNotWritable,  // the lock file cannot be made: the folder cannot be written (see Reason)
  kNoLocking,    // the file system cannot lock files (see Reason)
  kCannotLock    // any other failure (see Reason)
};

// How a failure to make or lock a lock file is taken: the system's error (errno on POSIX,
// GetLastError on Win32) after creating the file, or after locking it.
TLockResult LockFailureOfCreate(int error);
TLockResult LockFailureOfLock(int error);

class TRunLock {
 public:
  TRunLock();
  ~TRunLock();
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  // Locks the lock file at path (made when missing).
  TLockResult LockOwnFile(const std::string& path);
  // Releases the lock and removes the lock file; nothing when none is held.
  void Release() noexcept;
  bool Held() const { return held_ != nullptr; }
  // The system's reason after a result other than kTaken and kHeld.
  const std::string& Reason() const { return reason_; }

 private:
  // What the system keeps of a lock while it is held (the open lock file and what releasing it
  // undoes); its destructor releases the lock. Defined in each system's file.
  struct THeld;
  std::unique_ptr<THeld> held_;
  std::string reason_;
};

}  // namespace platform
