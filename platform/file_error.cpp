#include "platform/file_error.h"

#include <cstring>

namespace platform {

EPlatformFileError::EPlatformFileError(int error_code, const std::string& operation,
                                       const std::string& path)
    : std::runtime_error("Cannot " + operation + " " + path + ": " + std::strerror(error_code)),
      code_(error_code),
      path_(path) {}

}  // namespace platform
