// The settings without Qt: the INI file QSettings would use, read directly.
#include <fstream>
#include <sstream>

#include "platform/settings.h"
#include "platform/settings_ini.h"

namespace platform {

std::string ReadSettingsFolder(const std::string& value_name) {
  const std::string path = IniSettingsPath();
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ReadIniText(text.str(), kSettingsGroup, value_name).value_or(std::string());
}

std::string SettingsPlace() {
  const std::string path = IniSettingsPath();
  return (path.empty() ? std::string("~/.config/TORNIV/Brevillon.conf") : path) + ", section [" +
         kSettingsGroup + "]";
}

}  // namespace platform
