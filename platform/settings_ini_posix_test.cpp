// Where the INI settings file is looked for: under XDG_CONFIG_HOME, or ~/.config.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/settings_ini.h"

namespace {

TEST(SettingsIni, FileIsUnderTheConfigFolder) {
  // The values are copied before setenv runs, since the pointers getenv returned may not stay
  // valid after it.
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  setenv("HOME", "/home/ann", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(platform::IniSettingsPath(), "/cfg/TORNIV/Brevillon.conf");
  // An empty XDG_CONFIG_HOME counts as unset, so HOME is used.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(platform::IniSettingsPath(), "/home/ann/.config/TORNIV/Brevillon.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::IniSettingsPath(), "/home/ann/.config/TORNIV/Brevillon.conf");
  // XDG_CONFIG_HOME is already unset above, so it is set back only when it existed before.
  old_home ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
}

}  // namespace
