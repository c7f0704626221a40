// The settings on Windows: the registry key HKEY_CURRENT_USER\Software\TORNIV\Brevillon\Settings,
// where QSettings keeps them (and where version 3 kept DataDir). A text value is REG_SZ (or
// REG_EXPAND_SZ, given as stored); anything else, or no value, reads as the empty text.
#include <windows.h>

#include <string>

#include "platform/settings.h"
#include "platform/win32_text.h"

namespace platform {

std::string ReadSettingsFolder(const std::string& value_name) {
  const std::wstring key = L"Software\\" + win32::Widen(kSettingsOrganisation) + L"\\" +
                           win32::Widen(kSettingsApplication) + L"\\" +
                           win32::Widen(kSettingsGroup);
  const std::wstring name = win32::Widen(value_name);
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), kFlags, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
    return std::string();
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), kFlags, nullptr, value.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::string();
  }
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return win32::Narrow(value);
}

std::string SettingsPlace() {
  return std::string("the registry key HKEY_CURRENT_USER\\Software\\") + kSettingsOrganisation +
         "\\" + kSettingsApplication + "\\" + kSettingsGroup;
}

}  // namespace platform
