// Removal of the private temporary folder's work files when the console asks the process to end
// (Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down). Windows runs console
// handlers on a thread of their own, not inside an interrupted call, so ordinary calls are
// allowed here. The lock file stays while this process lives (it holds it open), and so does a
// work file that is open without sharing; the folder and whatever is left in it go at the next
// start of a program of ours, once this process has ended and its lock is free.
#include <windows.h>

#include <cwchar>

#include "platform/cleanup_on_signal.h"
#include "platform/temp_folder.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

BOOL WINAPI RemoveWorkFilesAndGoOn(DWORD) {
  RemoveWorkFilesNow();
  return FALSE;  // the next handler, or the system's default, ends the process
}

}  // namespace

void RemoveWorkFilesNow() {
  const std::string folder = OwnTempFolderNow();
  if (folder.empty()) return;
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(win32::Widen(folder + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const bool lock = std::wcscmp(found.cFileName, L"lock") == 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !lock) {
      ::DeleteFileW((win32::Widen(folder) + found.cFileName).c_str());
    }
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
}

void StartWorkFileCleanup() {
  RemoveStaleTempFolders();
  ::SetConsoleCtrlHandler(RemoveWorkFilesAndGoOn, TRUE);
}

}  // namespace platform
