// The private temporary folder under GetTempPathW: "brevillon-" and six hexadecimal digits,
// made with an access list that lets only the current user in (the counterpart of mode 0700).
// Its lock file "lock" is created new and open, sharing nothing but deletion, for the whole life
// of the process: another process that can open it for reading knows its owner is gone (the
// system closes a process's handles however it ends). A file made new is already open, so there
// is no moment at which the lock exists without being held. Temporary files are created new
// (CREATE_NEW), so an existing name is never reused.
#include <windows.h>
// <sddl.h> needs the declarations of <windows.h> first.
#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/file_error.h"
#include "platform/leftover_notes.h"
#include "platform/temp_folder.h"
#include "platform/temp_folder_system.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

constexpr char kFolderPrefix[] = "brevillon-";
constexpr std::size_t kFolderRandomPart = 6;
constexpr char kLockFile[] = "lock";
constexpr char kSeparator = '\\';

struct TFolder {
  std::string path;  // ends in the separator; empty when none could be made
  HANDLE lock = INVALID_HANDLE_VALUE;
  DWORD failure = 0;  // the last failure to make it or a file in it
};

// The same path for a console handler, from a fixed buffer.
char g_own_folder[4096] = {};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

std::string TempRoot() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string root = Narrow(std::wstring(base, n));
  if (root.back() != '\\' && root.back() != '/') root += kSeparator;
  return root;
}

std::string RandomHex(std::size_t digits) {
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mutex;
  static const char kHex[] = "0123456789ABCDEF";
  std::lock_guard<std::mutex> lock(mutex);
  std::uint64_t r = rng();
  std::string out;
  for (std::size_t i = 0; i < digits; ++i, r >>= 4) out += kHex[r & 0xF];
  return out;
}

// The names of the files directly in folder (ours hold no sub-folders).
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(Widen(folder + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(Narrow(found.cFileName));
    }
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  return names;
}

// "D:P(A;OICI;FA;;;<user>)": a protected list with one entry, full access for the current user,
// inherited by the files made inside.
std::wstring UserOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buffer(size);
  std::wstring sddl;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
      ::LocalFree(sid);
    }
  }
  ::CloseHandle(token);
  return sddl;
}

}  // namespace

namespace temp_folder_system {

// At exit: the folder goes when nothing but its lock file is left. Work files that are still
// there (a store whose close failed) stay, and the next start of a program of ours removes
// them once this process has ended.
void RemoveFolderAtExit() {
  TFolder& folder = Folder();
  if (folder.path.empty()) return;
  for (const std::string& name : FilesIn(folder.path)) {
    if (name != kLockFile) return;
  }
  ::CloseHandle(folder.lock);
  folder.lock = INVALID_HANDLE_VALUE;
  ::DeleteFileW(Widen(folder.path + kLockFile).c_str());
  ::RemoveDirectoryW(Widen(folder.path).c_str());
}

std::string MakeFolder() {
  const std::string root = TempRoot();
  if (root.empty()) return std::string();
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = UserOnlyDescriptor();
  if (sddl.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::string();
  }
  attributes.lpSecurityDescriptor = descriptor;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = root + kFolderPrefix + RandomHex(kFolderRandomPart) + kSeparator;
    if (!::CreateDirectoryW(Widen(path).c_str(), &attributes)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      Folder().failure = ::GetLastError();
      break;
    }
    const HANDLE lock =
        ::CreateFileW(Widen(path + kLockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
      Folder().failure = ::GetLastError();
      ::RemoveDirectoryW(Widen(path).c_str());
      break;
    }
    Folder().path = path;
    Folder().lock = lock;
    if (path.size() < sizeof g_own_folder) {
      std::memcpy(g_own_folder, path.c_str(), path.size() + 1);
    }
    break;
  }
  ::LocalFree(descriptor);
  return Folder().path;
}

}  // namespace temp_folder_system

namespace {

bool IsOurFolderName(const std::string& name) {
  return name.size() == sizeof kFolderPrefix - 1 + kFolderRandomPart &&
         name.rfind(kFolderPrefix, 0) == 0;
}

// True when the folder's lock file exists and no process holds it.
bool LockIsFree(const std::string& folder) {
  const HANDLE h = ::CreateFileW(Widen(folder + kLockFile).c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

}  // namespace

std::string CreateTempFile(const std::string& prefix) {
  const std::string folder = TempFolder();
  if (folder.empty()) return std::string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + prefix + RandomHex(6) + ".tmp";
    const HANDLE h = ::CreateFileW(Widen(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return name;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      Folder().failure = ::GetLastError();
      return std::string();
    }
  }
  return std::string();
}

std::string TempRootFolder() { return TempRoot(); }

std::string TempFolderProblem() {
  const DWORD failure = Folder().failure;
  return failure == 0 ? std::string() : ReasonOfSystemError(static_cast<int>(failure));
}

const char* TempFolderVariable() { return "TEMP"; }

const char* OwnTempFolderNow() { return g_own_folder; }

// (Run lock files need no note: the system deletes them when their last handle closes.)
std::string RecordLeftover(const std::string& path) {
  const std::string record = CreateTempFile(kLeftoverPrefix);
  if (record.empty() || !WriteLeftoverNote(record, path)) return std::string();
  return record;
}

void ForgetLeftover(const std::string& record) {
  if (!record.empty()) ::DeleteFileW(Widen(record).c_str());
}

int RemoveStaleTempFolders() {
  const std::string root = TempRoot();
  if (root.empty()) return 0;
  std::vector<std::string> folders;
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(Widen(root + kFolderPrefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::string name = Narrow(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && IsOurFolderName(name)) {
      folders.push_back(root + name + kSeparator);
    }
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  int removed = 0;
  for (const std::string& folder : folders) {
    if (folder == Folder().path || !LockIsFree(folder)) continue;
    // Work files first, the lock last: a folder that still has its lock is never taken for
    // one another process is still making.
    RemoveNotedFiles(folder.c_str(), TLockedLeftover::kKeep);
    for (const std::string& name : FilesIn(folder)) {
      if (name != kLockFile) ::DeleteFileW(Widen(folder + name).c_str());
    }
    ::DeleteFileW(Widen(folder + kLockFile).c_str());
    if (::RemoveDirectoryW(Widen(folder).c_str())) ++removed;
  }
  return removed;
}

}  // namespace platform
