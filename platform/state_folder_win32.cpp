/*
 * Asks the system for the user's local application data folder and appends "Brevillon Data
 * Transfer". A failed call or an empty answer gives the empty text.
 */
#include <windows.h>
// <shlobj.h> after <windows.h>.
#include <shlobj.h>

#include <string>

#include "platform/state_folder.h"
#include "platform/win32_text.h"

namespace platform {

std::string StateFolder() {
  wchar_t local[MAX_PATH] = L"";
  if (FAILED(
          ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)) ||
      local[0] == L'\0') {
    return {};
  }
  std::string folder = win32::Narrow(local);
  // Adds a backslash only when the system's path lacks one.
  if (folder.back() != '\\') folder += '\\';
  return folder + "Brevillon Data Transfer";
}

}  // namespace platform
