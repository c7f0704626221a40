// The private temporary folder under GetTempPathW: "brevillon-" and six hexadecimal digits,
// made with an access list that lets only the current user in (the counterpart of mode 0700),
// and removed at exit when it is empty. Temporary files are created new (CREATE_NEW), so an
// existing name is never reused.
#include <sddl.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>

#include "platform/files.h"
#include "platform/temp_folder.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

std::string& FolderName() {
  static std::string folder;
  return folder;
}

void RemoveFolderAtExit() {
  const std::string& folder = FolderName();
  if (!folder.empty()) ::RemoveDirectoryW(Widen(folder).c_str());  // only when it is empty
}

std::string RandomHex(int digits) {
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mutex;
  static const char kHex[] = "0123456789ABCDEF";
  std::lock_guard<std::mutex> lock(mutex);
  std::uint64_t r = rng();
  std::string out;
  for (int i = 0; i < digits; ++i, r >>= 4) out += kHex[r & 0xF];
  return out;
}

// "D:P(A;OICI;FA;;;<user>)": a protected list with one entry, full access for the current user,
// inherited by the files made inside.
std::wstring UserOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<char[]> buffer(new char[size]);
  std::wstring sddl;
  if (::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
    wchar_t* sid = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
      sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
      ::LocalFree(sid);
    }
  }
  ::CloseHandle(token);
  return sddl;
}

std::string MakeFolder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string root = Narrow(std::wstring(base, n));
  if (root.back() != '\\' && root.back() != '/') root += kPathSeparator;

  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = UserOnlyDescriptor();
  if (sddl.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::string();
  }
  attributes.lpSecurityDescriptor = descriptor;
  std::string folder;
  for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) {
    const std::string name = root + "brevillon-" + RandomHex(6);
    if (::CreateDirectoryW(Widen(name).c_str(), &attributes)) {
      folder = name + kPathSeparator;
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  ::LocalFree(descriptor);
  return folder;
}

}  // namespace

std::string TempFolder() {
  static std::once_flag once;
  std::call_once(once, [] {
    FolderName() = MakeFolder();
    if (!FolderName().empty()) std::atexit(RemoveFolderAtExit);
  });
  return FolderName();
}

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
    if (::GetLastError() != ERROR_FILE_EXISTS) return std::string();
  }
  return std::string();
}

}  // namespace platform
