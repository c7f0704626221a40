/*
 * Builds the exception's message and fields from one system error number, looking up its kind and
 * words through the system-specific functions.
 */
#include "platform/file_error.h"

namespace platform {

EPlatformFileError::EPlatformFileError(int error_code, const std::string& operation,
                                       const std::string& path)
    : std::runtime_error("Cannot " + operation + " " + path + ": " +
                         ReasonOfSystemError(error_code)),
      code_(error_code),
      kind_(KindOfSystemError(error_code)),
      reason_(ReasonOfSystemError(error_code)),
      path_(path),
      operation_(operation) {}

}  // namespace platform
