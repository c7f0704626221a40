// The kinds and words of Win32 error codes (GetLastError values).
#include <windows.h>

#include "platform/file_error.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED and ERROR_DIRECTORY_NOT_SUPPORTED, missing from MinGW's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;
constexpr DWORD kDirectoryNotSupported = 336;

}  // namespace

// Folds Win32 error codes into the neutral kinds, so kOther covers any code not listed here.
FileErrorKind KindOfSystemError(int error_code) {
  switch (static_cast<DWORD>(error_code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return FileErrorKind::kNotFound;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_UNRECOGNIZED_MEDIA:
      return FileErrorKind::kNotReady;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NO_SYSTEM_RESOURCES:
      return FileErrorKind::kNoHandles;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
    case ERROR_USER_MAPPED_FILE:
      return FileErrorKind::kInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded:
      return FileErrorKind::kDriveFull;
    case ERROR_WRITE_PROTECT:
      return FileErrorKind::kReadOnly;
    case ERROR_ACCESS_DENIED:
      return FileErrorKind::kNoAccess;
    case ERROR_FILENAME_EXCED_RANGE:
      return FileErrorKind::kNameTooLong;
    // This is the code that FolderErrorCode returns, so an exception built from it gets the kind
    // kIsFolder.
    case kDirectoryNotSupported:
      return FileErrorKind::kIsFolder;
    default:
      return FileErrorKind::kOther;
  }
}

std::string ReasonOfSystemError(int error_code) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through &text, which is why the pointer's address is cast. Language 0 lets the system choose,
  // and n counts the characters without the terminator.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error_code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The n characters are copied before the buffer is freed with LocalFree.
  std::wstring words = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in a full stop and a line break; ours are embedded in sentences.
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  // When the system has no text for the code, the number itself is reported, as in "System error
  // 1295".
  if (words.empty()) return "System error " + std::to_string(error_code);
  // win32::Narrow turns the wide text into the std::string the exception carries.
  return win32::Narrow(words);
}

int FolderErrorCode() { return static_cast<int>(kDirectoryNotSupported); }

}  // namespace platform
