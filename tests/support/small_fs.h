// TSmallFileSystem: a tiny tmpfs mounted for one test, so that "the drive is full" can be
// shown for real. Mounting needs root and a kernel that allows it; Mounted() tells whether it
// worked, and tests skip themselves when it did not. Unmounted and removed at the end.
#pragma once

#include <string>

class TSmallFileSystem {
 public:
  explicit TSmallFileSystem(int kilobytes);
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool mounted_ = false;
};
