#include <windows.h>
// <shellapi.h> needs the declarations of <windows.h> first.
#include <shellapi.h>

#include <cstdlib>

#include "platform/program_arguments.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

UINT g_former_output_code_page = 0;

void RestoreOutputCodePage() {
  if (g_former_output_code_page != 0) ::SetConsoleOutputCP(g_former_output_code_page);
}

}  // namespace

TProgramArguments::TProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr && count == argc) {
    for (int i = 0; i < count; ++i) texts_.push_back(win32::Narrow(wide[i]));
  } else {
    texts_.assign(argv, argv + argc);  // not expected; the C runtime's split is then kept
  }
  if (wide != nullptr) ::LocalFree(wide);
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);

  // The console (if any) shows what the program prints as UTF-8 until the program ends.
  const UINT former = ::GetConsoleOutputCP();
  if (former != 0 && former != CP_UTF8 && g_former_output_code_page == 0 &&
      ::SetConsoleOutputCP(CP_UTF8)) {
    g_former_output_code_page = former;
    std::atexit(RestoreOutputCodePage);
  }
}

}  // namespace platform
