#include <windows.h>

#include "platform/run_lock.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

// One byte far beyond anything SQLite locks (its lock bytes lie at 1 GiB) or a file holds.
constexpr DWORD kLockOffsetHigh = 0x40000000;

std::string Reason(DWORD code) {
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

TLockResult Lock(HANDLE file, std::intptr_t& handle, std::string& reason) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    handle = reinterpret_cast<std::intptr_t>(file);
    return TLockResult::kTaken;
  }
  const DWORD code = ::GetLastError();
  ::CloseHandle(file);
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return TLockResult::kHeld;
  reason = Reason(code);
  return TLockResult::kCannotLock;
}

TLockResult Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                 std::intptr_t& handle, std::string& reason) {
  const HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A lock file whose holder has just let it go is deleted once its last handle closes.
    if (code == ERROR_ACCESS_DENIED && (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0) {
      return TLockResult::kHeld;
    }
    reason = Reason(code);
    return TLockResult::kCannotLock;
  }
  return Lock(file, handle, reason);
}

}  // namespace

TLockResult TRunLock::LockFile(const std::string& path) {
  Release();
  return Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, handle_, reason_);
}

TLockResult TRunLock::LockOwnFile(const std::string& path) {
  Release();
  return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, handle_, reason_);
}

void TRunLock::Release() noexcept {
  if (handle_ == kNone) return;
  // Closing the last handle unlocks the file and deletes an own lock file.
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  own_path_.clear();
}

}  // namespace platform
