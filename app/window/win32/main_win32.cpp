// brevillon-transfer.exe: the window program on Windows. Starts COM (the folder dialog) and the
// common controls, creates the window and the flow over it, lets long store operations process
// pending messages through the platform's message pump, and runs the message loop until the
// window is closed (the flow has then closed the stores, rewriting their files).
// --help and --version are answered in a message box before the window opens: a windowed
// program has no console to print them to.
#include <windows.h>
// The other system headers need the types of windows.h.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "app/window/program_options.h"
#include "app/window/win32/win32_window.h"
#include "app/window/window_flow.h"
#include "platform/cleanup_on_signal.h"
#include "platform/message_pump.h"
#include "platform/win32_text.h"

namespace {

// The program's arguments in UTF-8, its name first.
std::vector<std::string> ProgramArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(platform::win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  if (const auto answer = WindowProgramAnswer(ProgramArguments())) {
    ::MessageBoxW(nullptr, platform::win32::Widen(*answer).c_str(),
                  platform::win32::Widen(window_msg::kCaption).c_str(), MB_OK | MB_ICONINFORMATION);
    return 0;
  }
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
