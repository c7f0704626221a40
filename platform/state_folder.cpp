/*
 * Makes a folder with its missing parents and judges success by whether the folder exists
 * afterwards, not by the error code.
 */
#include "platform/state_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/utf8_path.h"

namespace platform {

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(PathOf(path), error);
  return DirectoryExists(path);
}

}  // namespace platform
