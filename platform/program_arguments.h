// A program's command-line arguments as UTF-8 texts, the encoding of every string here.
//
// On POSIX they are argv as given. On Windows they are read from the UTF-16 command line: the C
// runtime's argv holds them in the ANSI code page, where a folder such as "C:\Users\José" is
// not UTF-8 (and a character outside the code page is lost), so the program would not find it.
// The console's output code page is switched to UTF-8 for the program's life as well, so that
// the file names it prints show as they are.
#pragma once

#include <string>
#include <vector>

namespace platform {

class TProgramArguments {
 public:
  TProgramArguments(int argc, char** argv);
  TProgramArguments(const TProgramArguments&) = delete;
  TProgramArguments& operator=(const TProgramArguments&) = delete;

  int Count() const { return static_cast<int>(texts_.size()); }
  // argv-style pointers to the texts, ending with a null pointer; valid while this lives.
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace platform
