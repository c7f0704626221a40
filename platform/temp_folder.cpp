#include "platform/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

std::string& FolderName() {
  static std::string folder;
  return folder;
}

void RemoveFolderAtExit() {
  const std::string& folder = FolderName();
  if (!folder.empty()) ::rmdir(folder.c_str());  // only succeeds when it is empty
}

std::string MakeFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string root = (base != nullptr && *base != '\0') ? base : "/tmp";
  if (root.back() != kPathSeparator) root += kPathSeparator;
  std::string pattern = root + "brevillon-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return std::string();
  std::string folder = buf.data();
  folder += kPathSeparator;
  return folder;
}

}  // namespace

std::string TempFolder() {
  static std::once_flag once;
  std::call_once(once, [] {
    FolderName() = MakeFolder();
    if (!FolderName().empty()) std::atexit(RemoveFolderAtExit);
  });
  return FolderName();
}

std::string CreateTempFile(const std::string& prefix) {
  const std::string folder = TempFolder();
  if (folder.empty()) return std::string();
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mutex;
  static const char kHex[] = "0123456789ABCDEF";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + prefix;
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::uint64_t r = rng();
      for (int i = 0; i < 6; ++i, r >>= 4) name += kHex[r & 0xF];
    }
    name += ".tmp";
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

}  // namespace platform
