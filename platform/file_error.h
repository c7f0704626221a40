// EPlatformFileError: a failed file operation of the platform layer, carrying the
// operating system's reason (an errno value) so that callers can map it onto their own
// messages. It derives from std::runtime_error; its message names the file and the reason.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class EPlatformFileError : public std::runtime_error {
 public:
  EPlatformFileError(int error_code, const std::string& operation, const std::string& path);
  int Code() const { return code_; }
  const std::string& Path() const { return path_; }

 private:
  int code_;
  std::string path_;
};

}  // namespace platform
