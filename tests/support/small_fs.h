// TSmallFileSystem: a tiny tmpfs mounted for one test, so that "the drive is full", a read-only
// drive or a second file system (renames across file systems) can be shown for real. It is
// mounted either on a fresh folder (removed at the end) or over an existing folder such as the
// process's private temporary folder (whose former content shows again at the end). Mounting
// needs root and a kernel that allows it; Mounted() tells whether it worked, and tests skip
// themselves when it did not. Unmounted at the end.
#pragma once

#include <string>

class TSmallFileSystem {
 public:
  explicit TSmallFileSystem(int kilobytes);
  TSmallFileSystem(int kilobytes, const std::string& over_folder);
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  // The mount point, without a trailing separator.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Remounts the file system read-only; false when that is not allowed.
  bool RemountReadOnly();

 private:
  void Mount(int kilobytes);

  std::string path_;
  bool mounted_ = false;
  bool owns_folder_ = false;
};
