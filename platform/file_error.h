// EPlatformFileError: a failed file operation of the platform layer. It carries a neutral
// kind (not found, not ready, no handles, in use, drive full, read-only medium, no permission,
// a name too long, a folder where a file belongs, other) that callers
// map onto their own messages, the system's own error number, and the system's reason in
// words. Each system's implementation (file_error_posix.cpp, file_error_win32.cpp) turns its
// error numbers into kinds and words, so no caller outside platform/ ever looks at errno or
// GetLastError. The message (what()) names the operation, the file and the reason.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

enum class FileErrorKind {
  kNotFound,
  kNotReady,
  kNoHandles,
  kInUse,
  kDriveFull,
  kReadOnly,     // a read-only medium or file system
  kNoAccess,     // the user lacks the permission
  kNameTooLong,  // the path or one of its names is longer than the system allows
  kIsFolder,     // a folder where a file belongs
  kOther
};

// The kind and the words of one of the system's error numbers (errno values on POSIX).
FileErrorKind KindOfSystemError(int error_code);
// The system's error number for a folder where a file belongs (kIsFolder), for the file
// streams, which find such a folder themselves.
int FolderErrorCode();
std::string ReasonOfSystemError(int error_code);

class EPlatformFileError : public std::runtime_error {
 public:
  EPlatformFileError(int error_code, const std::string& operation, const std::string& path);
  // The system's error number.
  int Code() const { return code_; }
  FileErrorKind Kind() const { return kind_; }
  // The system's reason in words ("Read-only file system").
  const std::string& Reason() const { return reason_; }
  const std::string& Path() const { return path_; }
  // What was attempted ("open", "create", "write", ...).
  const std::string& Operation() const { return operation_; }

 private:
  int code_;
  FileErrorKind kind_;
  std::string reason_;
  std::string path_;
  std::string operation_;
};

}  // namespace platform
