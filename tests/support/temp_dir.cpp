#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/utf8_path.h"

// A new folder under the system's temporary folder ($TMPDIR or /tmp on POSIX, GetTempPath on
// Windows), for its owner only. Creating a folder fails when the name exists, so a name is
// never shared with another test.
TTestDir::TTestDir() {
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mutex;
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error("cannot find the temporary folder: " + ec.message());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    }
    const std::filesystem::path folder = base / ("brevillon-test-" + std::string(suffix, 8));
    if (std::filesystem::create_directory(folder, ec)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      path_ = TextOf(folder);
      return;
    }
    if (ec) break;
  }
  throw std::runtime_error("cannot make a test folder");
}

TTestDir::~TTestDir() {
  std::error_code ec;
  // Folders made read-only by a test must be writable again before they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void SetFileTime(const std::string& path, std::time_t when) {
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}
