// The parts of the file services that need no system call.
#include "platform/files.h"

namespace platform {

std::int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(month) << 5) |
                             static_cast<std::uint32_t>(day);
  const std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) |
                             (static_cast<std::uint32_t>(minute) << 5) |
                             static_cast<std::uint32_t>(second / 2);
  return static_cast<std::int32_t>((date << 16) | time);
}

std::string ExtractFilePath(const std::string& path) {
  const auto pos = path.rfind(kPathSeparator);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto pos = path.rfind(kPathSeparator);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace platform
