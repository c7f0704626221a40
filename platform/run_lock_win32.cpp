#include <windows.h>

#include <memory>

#include "platform/run_lock.h"
#include "platform/win32_text.h"

namespace platform {

TLockResult LockFailureOfCreate(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return TLockResult::kNotWritable;
    default:
      return TLockResult::kCannotLock;
  }
}

TLockResult LockFailureOfLock(int error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
      return TLockResult::kHeld;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return TLockResult::kNoLocking;
    default:
      return TLockResult::kCannotLock;
  }
}

namespace {

std::string SystemReason(DWORD code) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text != nullptr ? win32::Narrow(text) : "error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

// Whether the folder lists a file at path. A lock file that its holder's contenders have
// closed is waiting for deletion until the holder lets go: it cannot be opened (access is
// denied), but it is still listed.
bool Listed(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

}  // namespace

// The locked lock file's handle. Closing the last handle unlocks the file and deletes it
// (it was opened delete-on-close).
struct TRunLock::THeld {
  explicit THeld(HANDLE locked) : file(locked) {}
  ~THeld() { ::CloseHandle(file); }
  THeld(const THeld&) = delete;
  THeld& operator=(const THeld&) = delete;

  const HANDLE file;
};

TRunLock::TRunLock() = default;
TRunLock::~TRunLock() { Release(); }

TLockResult TRunLock::LockOwnFile(const std::string& path) {
  Release();
  const std::wstring wide = win32::Widen(path);
  // Delete-on-close: the system removes the file when the last handle closes, also when the
  // process is killed, so nothing is left behind and no note is needed.
  const HANDLE file =
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // Access to a lock file that is there is denied while it waits for deletion: its holder
    // still has it. Without such a file, the folder itself refused the new one.
    if (code == ERROR_ACCESS_DENIED && Listed(wide)) return TLockResult::kHeld;
    reason_ = SystemReason(code);
    return LockFailureOfCreate(static_cast<int>(code));
  }
  OVERLAPPED at{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    try {
      held_ = std::make_unique<THeld>(file);
    } catch (...) {
      ::CloseHandle(file);
      throw;
    }
    return TLockResult::kTaken;
  }
  const DWORD code = ::GetLastError();
  // Closing removes a file made here once nobody else has it open.
  ::CloseHandle(file);
  const TLockResult result = LockFailureOfLock(static_cast<int>(code));
  if (result != TLockResult::kHeld) reason_ = SystemReason(code);
  return result;
}

void TRunLock::Release() noexcept { held_.reset(); }

}  // namespace platform
