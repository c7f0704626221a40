#include <windows.h>

#include <string>

#include "platform/leftover_notes.h"
#include "platform/win32_text.h"

namespace platform {

using win32::Widen;

bool WriteLeftoverNote(const std::string& note_file, const std::string& path) {
  const HANDLE h = ::CreateFileW(Widen(note_file).c_str(), GENERIC_WRITE, 0, nullptr,
                                 TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD wrote = 0;
  const bool written =
      h != INVALID_HANDLE_VALUE &&
      ::WriteFile(h, path.data(), static_cast<DWORD>(path.size()), &wrote, nullptr) &&
      wrote == path.size();
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!written) ::DeleteFileW(Widen(note_file).c_str());
  return written;
}

// A file another process still has open (a copy on its way, a lock file taken over by a later
// run) cannot be deleted and stays, whatever locked says.
void RemoveNotedFiles(const char* folder, TLockedLeftover /*locked*/) {
  const std::string base = folder;
  WIN32_FIND_DATAW found;
  const HANDLE list = ::FindFirstFileW(Widen(base + kLeftoverPrefix + "*").c_str(), &found);
  if (list == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const HANDLE h =
        ::CreateFileW((Widen(base) + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    char path[4096];
    DWORD got = 0;
    const bool read = ::ReadFile(h, path, sizeof path, &got, nullptr) && got > 0;
    ::CloseHandle(h);
    if (read) ::DeleteFileW(Widen(std::string(path, got)).c_str());
  } while (::FindNextFileW(list, &found));
  ::FindClose(list);
}

}  // namespace platform
