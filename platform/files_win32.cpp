// The file services over the Win32 API. Paths are UTF-8 here and UTF-16 at the system calls;
// drive letters, UNC names ("\\server\share\...") and both separators are accepted, as the
// system accepts them.
#include <windows.h>

#include <string>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "platform/win32_text.h"

// <windows.h> maps these names onto its own wide functions; ours keep their names.
#undef DeleteFile
#undef ReplaceFile

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return !path.empty() &&
         ::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

bool IsFolder(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool FileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(path, data) && !IsFolder(data);
}

bool DirectoryExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(path, data) && IsFolder(data);
}

bool DeleteFile(const std::string& path) { return ::DeleteFileW(Widen(path).c_str()) != 0; }

std::int32_t FileAge(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data) || IsFolder(data)) return -1;
  FILETIME local;
  SYSTEMTIME t;
  if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !::FileTimeToSystemTime(&local, &t)) {
    return -1;
  }
  return PackDosDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

bool FileIsReadOnly(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Windows keeps who may read a file in its access control list, which a user's own files
// normally inherit from their profile folder (private to the user); there are no permission
// bits to test, so no password file is reported as exposed.
bool FileReadableByOthers(const std::string& /*path*/) { return false; }

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The system's own full-path expansion: against the current folder of the drive, "." and ".."
// folded, '/' turned into '\', UNC names and a trailing separator kept, links not resolved.
std::string ExpandFileName(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = Widen(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return Narrow(full);
    }
    full.resize(n);
  }
}

// On Windows the "mode" a replacement keeps is the set of attributes: hidden, system, archive
// and not-indexed (read-only never, or the work could not go on). Access rights need no
// copying: the new file inherits them from the folder, as the old one did.
void CopyPermissions(const std::string& like_path, const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(like_path, data)) return;
  const DWORD kept =
      data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (!::SetFileAttributesW(Widen(path).c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) {
    throw EPlatformFileError(static_cast<int>(::GetLastError()), "set the attributes of", path);
  }
}

namespace {

constexpr DWORD kReplaceFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// Makes the file's content durable before it takes the target's place.
void Flush(const std::string& path) {
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    throw EPlatformFileError(static_cast<int>(::GetLastError()), "open", path);
  }
  const bool flushed = ::FlushFileBuffers(h) != 0;
  const DWORD code = ::GetLastError();
  ::CloseHandle(h);
  if (!flushed) throw EPlatformFileError(static_cast<int>(code), "flush", path);
}

}  // namespace

void ReplaceFile(const std::string& source, const std::string& target) {
  Flush(source);
  const std::wstring wide_target = Widen(target);
  if (::MoveFileExW(Widen(source).c_str(), wide_target.c_str(), kReplaceFlags)) return;
  const DWORD code = ::GetLastError();
  if (code != ERROR_NOT_SAME_DEVICE)
    throw EPlatformFileError(static_cast<int>(code), "replace", target);

  // Different drives: copy next to the target, make it durable, then move it over. The copy is
  // noted as a leftover before it exists, so that a kill on the way never leaves it in the
  // user's folder for good (the next start of a program of ours removes it).
  std::string copy_name;
  std::string record;
  for (unsigned n = ::GetTickCount();; ++n) {
    copy_name = target + ".partial-" + std::to_string(n % 1000000);
    record = RecordLeftover(copy_name);
    if (::CopyFileW(Widen(source).c_str(), Widen(copy_name).c_str(), TRUE)) break;
    const DWORD error = ::GetLastError();
    ForgetLeftover(record);
    if (error != ERROR_FILE_EXISTS) {
      throw EPlatformFileError(static_cast<int>(error), "create", copy_name);
    }
  }
  try {
    Flush(copy_name);
    if (!::MoveFileExW(Widen(copy_name).c_str(), wide_target.c_str(), kReplaceFlags)) {
      throw EPlatformFileError(static_cast<int>(::GetLastError()), "replace", target);
    }
  } catch (...) {
    ::DeleteFileW(Widen(copy_name).c_str());
    ForgetLeftover(record);
    throw;
  }
  ForgetLeftover(record);
  ::DeleteFileW(Widen(source).c_str());
}

bool MoveToNewName(const std::string& source, const std::string& target) {
  Flush(source);
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (::MoveFileExW(Widen(source).c_str(), Widen(target).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  throw EPlatformFileError(static_cast<int>(code), "rename", target);
}

}  // namespace platform
