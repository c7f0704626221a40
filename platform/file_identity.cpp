/*
 * Reports the free bytes available to this user on a path's drive through std::filesystem::space,
 * returning -1 on any error.
 */
#include "platform/file_identity.h"

#include <filesystem>
#include <system_error>

#include "platform/utf8_path.h"

namespace platform {

std::int64_t FreeSpace(const std::string& path) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(PathOf(path), error);
  if (error) return -1;
  return static_cast<std::int64_t>(space.available);
}

}  // namespace platform
