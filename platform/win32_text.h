// Helpers of the Win32 implementation files and of the Win32 window view (app/window/win32),
// the only code that calls Win32 itself: our strings are UTF-8, the system's wide ("W") calls
// take UTF-16. A text that is not valid
// UTF-8 is converted with replacement characters, so a path made of it is simply not found.
#pragma once

#include <string>

namespace platform::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace platform::win32
