// Reading the INI file that QSettings writes on Linux, without Qt: where the file is, and the
// value of one key of one section with QSettings' quoting and escapes undone.
//
// QSettings writes a text value as is, inside double quotes when it has a leading or trailing
// space, a ';' or a ','; a backslash escape for '\\', '"', control characters and, when it
// cannot write a character as it is, \xHHHH (a UTF-16 code unit); a value that begins with '@'
// as "@@...". Other kinds of value are written "@Type(...)" and an unquoted ',' makes a list:
// neither is a text, and both read as nullopt here, as QSettings' reader gives no string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $XDG_CONFIG_HOME (when set and not empty) or $HOME/.config, then
// "/TORNIV/Brevillon.conf". Empty when neither variable is usable.
std::string IniSettingsPath();

// The text value of key in [section] of the INI text, in UTF-8; nullopt when the section or the
// key is missing or the value is not a text. Lines "key=value" (spaces around the key and the
// value ignored), comments starting with ';' or '#', the last of repeated keys wins.
std::optional<std::string> ReadIniText(std::string_view ini, std::string_view section,
                                       std::string_view key);

}  // namespace platform
