// brevillon-transfer.exe: the window program on Windows. Starts COM (the folder dialog) and the
// common controls, creates the window and the flow over it, lets long store operations process
// pending messages through the platform's message pump, and runs the message loop until the
// window is closed (the flow has then closed the stores, rewriting their files).
#include <windows.h>
// The other system headers need the types of windows.h.
#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "app/window/win32/win32_window.h"
#include "app/window/window_flow.h"
#include "platform/cleanup_on_signal.h"
#include "platform/message_pump.h"
#include "platform/win32_text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  platform::StartWorkFileCleanup();
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  int result = 1;
  try {
    TWin32Window window(instance);
    window.SetQuitOnDestroy(true);
    platform::SetMessagePump([&window] { window.ProcessMessages(); });
    TWindowFlow flow(window);
    window.Attach(&flow);
    flow.Create();
    window.Show(show_command);
    result = window.RunMessageLoop();
    window.Attach(nullptr);
  } catch (const std::exception& failure) {
    ::MessageBoxW(nullptr, platform::win32::Widen(failure.what()).c_str(),
                  platform::win32::Widen(window_msg::kCaption).c_str(), MB_OK | MB_ICONERROR);
  }
  platform::SetMessagePump(nullptr);
  if (SUCCEEDED(com)) ::CoUninitialize();
  return result;
}
