// std::filesystem paths from and to the UTF-8 texts every path is kept in here. A narrow text
// given to std::filesystem::path is read in the ANSI code page on Windows (and string() gives
// one back in it), which garbles any name beyond ASCII; these go through char8_t instead.
// On POSIX both are the bytes as they are.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string TextOf(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}
