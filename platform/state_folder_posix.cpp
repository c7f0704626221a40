/*
 * Takes XDG_STATE_HOME only when it is absolute. Otherwise it needs an absolute HOME and builds
 * .local/state below it, or gives the empty text.
 */
#include <cstdlib>
#include <string>

#include "platform/state_folder.h"

namespace platform {

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/brevillon-transfer";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  std::string folder = home;
  // Adds a slash only when it is missing, so a HOME of "/" gives
  // "/.local/state/brevillon-transfer".
  if (folder.back() != '/') folder += '/';
  return folder + ".local/state/brevillon-transfer";
}

}  // namespace platform
