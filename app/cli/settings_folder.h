// The default data folder of the command line: the DataDir setting, read as the window reads
// it (QSettings of organisation "TORNIV", application "Brevillon", group "Settings"; a missing
// value, or one that is not a text, reads as the empty text). Built without Qt, the setting
// cannot be read and both folders must be given on the command line.
#pragma once

#include <optional>
#include <string>

// The value as a file-system path, or nullopt when this build cannot read settings.
std::optional<std::string> ReadSettingsFolder(const std::string& value_name);
