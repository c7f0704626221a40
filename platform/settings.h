// The program's stored preferences: organisation "TORNIV", application "Brevillon", group
// "Settings" (on Linux the INI file $XDG_CONFIG_HOME/TORNIV/Brevillon.conf, ~/.config when
// XDG_CONFIG_HOME is unset, section [Settings]; the registry key
// HKCU\Software\TORNIV\Brevillon\Settings on Windows).
//
// One implementation is linked, chosen by CMake: settings_qt.cpp reads through QSettings when
// the build has Qt; settings_file.cpp reads the INI file that QSettings writes, without Qt
// (settings_ini.h). Both give the same text for the same file. Reading never fails: a missing
// file, group or value, or a value that is not a text, reads as the empty text.
#pragma once

#include <string>

namespace platform {

inline constexpr const char* kSettingsOrganisation = "TORNIV";
inline constexpr const char* kSettingsApplication = "Brevillon";
inline constexpr const char* kSettingsGroup = "Settings";

// The text stored under value_name in the "Settings" group, as the bytes of a file-system path
// (UTF-8 here).
std::string ReadSettingsFolder(const std::string& value_name);

// Where the settings live, for a message that tells the user where to change DataDir: the INI
// file's full path and its section ("/home/u/.config/TORNIV/Brevillon.conf, section
// [Settings]"), or the registry key on Windows.
std::string SettingsPlace();

}  // namespace platform
