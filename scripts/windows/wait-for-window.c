/* Test helper for the installer test under Wine: waits until a visible top-level window with
 * the given title exists, then asks it to close (WM_CLOSE), as a user's click on its close
 * button would.
 *   wait-for-window.exe TITLE SECONDS
 * Exit status: 0 the window was found and asked to close, 1 no such window within SECONDS,
 * 2 usage. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fputs("usage: wait-for-window.exe TITLE SECONDS\n", stderr);
    return 2;
  }
  const int tenths = _wtoi(argv[2]) * 10;
  for (int i = 0; i < tenths; ++i) {
    HWND window = FindWindowW(NULL, argv[1]);
    if (window && IsWindowVisible(window)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  fprintf(stderr, "wait-for-window: no visible window \"%ls\" within %ls s\n", argv[1], argv[2]);
  return 1;
}
