// The file services over the Win32 API. Paths are UTF-8 here and UTF-16 at the system calls;
// drive letters, UNC names ("\\server\share\...") and both separators are accepted, as the
// system accepts them.
#include <windows.h>

#include <string>
#include <vector>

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

bool NameTooLong(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || Attributes(path, data)) return false;
  if (KindOfSystemError(static_cast<int>(::GetLastError())) == FileErrorKind::kNameTooLong) {
    return true;
  }
  // The programs are not long-path aware: a path of MAX_PATH characters or more, or a name of
  // more than 255, cannot be reached, though the system mostly says only "not found".
  const std::wstring wide = Widen(path);
  if (wide.size() >= MAX_PATH) return true;
  std::size_t name = 0;
  for (const wchar_t c : wide) {
    name = c == L'\\' || c == L'/' ? 0 : name + 1;
    if (name > 255) return true;
  }
  return false;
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

namespace {

// A handle that reads nothing of the file, only its information; folders need backup semantics.
HANDLE OpenForInformation(const std::string& path) {
  return ::CreateFileW(Widen(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

TFileStamp FileStamp(const std::string& path) {
  TFileStamp stamp;
  if (path.empty()) return stamp;
  const HANDLE h = OpenForInformation(path);
  if (h == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(h, &info)) {
    stamp.Found = true;
    stamp.Size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // FILETIME counts 100-nanosecond steps.
    const std::uint64_t written =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    stamp.WrittenNs = static_cast<std::int64_t>(written * 100);
    stamp.Volume = info.dwVolumeSerialNumber;
    stamp.FileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  ::CloseHandle(h);
  return stamp;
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

// The final path of the opened file: links and junctions resolved. The system gives it with the
// "\\?\" prefix ("\\?\UNC\" for a network name), which is taken off again.
std::string RealPath(const std::string& path) {
  if (path.empty()) return path;
  const HANDLE h = OpenForInformation(path);
  if (h == INVALID_HANDLE_VALUE) return ExpandFileName(path);
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD n = 0;
  for (;;) {
    n = ::GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                    FILE_NAME_NORMALIZED);
    if (n == 0 || n < final_path.size()) break;
    final_path.resize(n);
  }
  ::CloseHandle(h);
  if (n == 0) return ExpandFileName(path);
  final_path.resize(n);
  if (final_path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    final_path = L"\\\\" + final_path.substr(8);
  } else if (final_path.rfind(L"\\\\?\\", 0) == 0) {
    final_path = final_path.substr(4);
  }
  return Narrow(final_path);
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
  // user's folder for good (the next start of a program of ours removes it), and it stays open
  // here until it has taken the target's place: RemovePartialCopies leaves a file that is open.
  std::string copy_name;
  std::string record;
  HANDLE copy = INVALID_HANDLE_VALUE;
  for (unsigned n = ::GetTickCount();; ++n) {
    copy_name = target + kPartialCopyInfix + std::to_string(n % 1000000);
    record = RecordLeftover(copy_name);
    copy =
        ::CreateFileW(Widen(copy_name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy != INVALID_HANDLE_VALUE) break;
    const DWORD error = ::GetLastError();
    ForgetLeftover(record);
    if (error != ERROR_FILE_EXISTS) {
      throw EPlatformFileError(static_cast<int>(error), "create", copy_name);
    }
  }
  try {
    CopyPermissions(source, copy_name);
    TFileStream in(source, fmOpenRead);
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const std::int64_t n = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
      if (n == 0) break;
      DWORD written = 0;
      if (!::WriteFile(copy, buffer.data(), static_cast<DWORD>(n), &written, nullptr) ||
          written != static_cast<DWORD>(n)) {
        throw EPlatformFileError(static_cast<int>(::GetLastError()), "write", copy_name);
      }
    }
    if (!::FlushFileBuffers(copy)) {
      throw EPlatformFileError(static_cast<int>(::GetLastError()), "flush", copy_name);
    }
    if (!::MoveFileExW(Widen(copy_name).c_str(), wide_target.c_str(), kReplaceFlags)) {
      throw EPlatformFileError(static_cast<int>(::GetLastError()), "replace", target);
    }
  } catch (...) {
    ::CloseHandle(copy);
    ::DeleteFileW(Widen(copy_name).c_str());
    ForgetLeftover(record);
    throw;
  }
  ::CloseHandle(copy);
  ForgetLeftover(record);
  ::DeleteFileW(Widen(source).c_str());
}

int RemovePartialCopies(const std::string& target) {
  const std::string folder = ExtractFilePath(target);
  const std::string name = ExtractFileName(target);
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(Widen(target + kPartialCopyInfix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::vector<std::string> paths;
  do {
    const std::string entry = Narrow(found.cFileName);
    if (IsPartialCopyName(entry, name)) paths.push_back(folder + entry);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  int removed = 0;
  for (const std::string& path : paths) {
    // Opened by nobody else (share mode 0 fails while another handle is open), and deleted
    // when this handle closes.
    const HANDLE h =
        ::CreateFileW(Widen(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    ::CloseHandle(h);
    ++removed;
  }
  return removed;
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
