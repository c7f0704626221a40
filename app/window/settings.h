// The program's stored preferences, read through QSettings (organisation "TORNIV",
// application "Brevillon", group "Settings": the registry on Windows, a configuration file
// elsewhere). Reading never fails: anything that is not a stored string reads as empty.
#pragma once

#include <QString>

inline constexpr const char* kSettingsOrganisation = "TORNIV";
inline constexpr const char* kSettingsApplication = "Brevillon";
inline constexpr const char* kSettingsGroup = "Settings";

// The string stored under value_name in the "Settings" group; empty when the value is
// missing or is not a string.
QString ReadSettingsFolder(const QString& value_name);
