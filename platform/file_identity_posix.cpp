/*
 * Builds the identity from stat's device and inode numbers. A path that stat cannot examine gives
 * the empty string.
 */
#include <sys/stat.h>

#include <string>

#include "platform/file_identity.h"

namespace platform {

std::string FileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

}  // namespace platform
