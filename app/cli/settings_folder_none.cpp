/*
 * Built without Qt, no setting can be read, so every value reads as nullopt.
 */
#include "app/cli/settings_folder.h"

std::optional<std::string> ReadSettingsFolder(const std::string&) { return std::nullopt; }
