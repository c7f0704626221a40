/*
 * Mounts a tmpfs of a given size in kilobytes over a fresh folder under /tmp or one the caller
 * names, and undoes it on destruction. mounted_ gates the read-only remount and the unmount, and
 * the destructor removes only a folder that the constructor made.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/small_fs.h"

TSmallFileSystem::TSmallFileSystem(int kilobytes) {
  std::string pattern = "/tmp/brevillon-smallfs-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // When mkdtemp fails, path_ stays empty, so nothing is mounted and the destructor returns at
  // once.
  if (::mkdtemp(buf.data()) == nullptr) return;
  path_ = buf.data();
  owns_folder_ = true;
  Mount(kilobytes);
}

TSmallFileSystem::TSmallFileSystem(int kilobytes, const std::string& over_folder)
    : path_(over_folder) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  Mount(kilobytes);
}

void TSmallFileSystem::Mount(int kilobytes) {
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool TSmallFileSystem::RemountReadOnly() {
  return mounted_ && ::mount("tmpfs", path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TSmallFileSystem::~TSmallFileSystem() {
  if (path_.empty()) return;
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  if (!owns_folder_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
