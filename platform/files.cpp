// The parts of the file services that need no system call.
#include "platform/files.h"

namespace platform {

// Packs the fields without range checks; for example, 2024-03-05 14:30:58 packs its date as
// (44<<9)|(3<<5)|5 and its time as (14<<11)|(30<<5)|29.
std::int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(month) << 5) |
                             static_cast<std::uint32_t>(day);
  // Seconds are halved to fit five bits, so 58 and 59 both store 29.
  const std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) |
                             (static_cast<std::uint32_t>(minute) << 5) |
                             static_cast<std::uint32_t>(second / 2);
  return static_cast<std::int32_t>((date << 16) | time);
}

bool IsPartialCopyName(const std::string& name, const std::string& target_name) {
  const std::string start = target_name + kPartialCopyInfix;
  // Accepts only a suffix of one to six characters; with "a.txt" the prefix is 14 characters, so
  // names of 15 to 20 characters pass.
  if (name.size() <= start.size() || name.size() > start.size() + 6 || !name.starts_with(start)) {
    return false;
  }
  for (std::size_t i = start.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      return false;
    }
  }
  return true;
}

std::string ExtractFilePath(const std::string& path) {
  const auto pos = path.find_last_of(kPathDelimiters);
  // Keeps the delimiter, so this result plus ExtractFileName rebuilds the path: "dir/a" gives
  // "dir/" and "a".
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  const auto pos = path.find_last_of(kPathDelimiters);
  // A name ending in a delimiter, such as "dir/", gives "".
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace platform
