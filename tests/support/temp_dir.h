// TTestDir: a fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

#include "app/sample/file_bytes.h"  // tests use the whole-file helpers with their folders

class TTestDir {
 public:
  TTestDir();
  ~TTestDir();
  TTestDir(const TTestDir&) = delete;
  TTestDir& operator=(const TTestDir&) = delete;

  // The folder's full path, without a trailing separator.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
