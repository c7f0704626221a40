// TTestDir: a fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <ctime>
#include <string>

#include "platform/files.h"
#include "qdb/testing/file_bytes.h"  // tests use the whole-file helpers with their folders

class TTestDir {
 public:
  TTestDir();
  ~TTestDir();
  TTestDir(const TTestDir&) = delete;
  TTestDir& operator=(const TTestDir&) = delete;

  // The folder's full path, without a trailing separator.
  const std::string& Path() const { return path_; }
  // Path(), the system's separator and name.
  std::string File(const std::string& name) const {
    return path_ + platform::kPathSeparator + name;
  }

 private:
  std::string path_;
};

// Sets the file's last-write time (whole seconds); throws std::filesystem::filesystem_error.
void SetFileTime(const std::string& path, std::time_t when);
