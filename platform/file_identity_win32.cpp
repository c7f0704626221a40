#include <windows.h>

#include <string>

#include "platform/file_identity.h"
#include "platform/win32_text.h"

namespace platform {

std::string FileIdentity(const std::string& path) {
  // Opened for no access at all: another program's open file (Brevillon 4's database) is
  // examined whatever it shares.
  const HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL got = ::GetFileInformationByHandle(file, &info);
  ::CloseHandle(file);
  if (!got) return {};
  const unsigned long long index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

}  // namespace platform
