// The store's exception family and its messages.
// Every failure of the store is an EQDBError (a std::runtime_error) or a descendant; the
// class tree lets callers catch a whole branch (an EQDBNoData is also an EQDBIndexError,
// an EQDBFileError is not). Messages are the fixed texts below with their one "%s" filled in.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/file_error.h"

class EQDBError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EQDBListError : public EQDBError {
 public:
  using EQDBError::EQDBError;
};
class EQDBFileError : public EQDBError {
 public:
  using EQDBError::EQDBError;
};
class EQDBIndexError : public EQDBError {
 public:
  using EQDBError::EQDBError;
};
class EQDBInvalidPW : public EQDBError {
 public:
  using EQDBError::EQDBError;
};
class EQDBNoCompress : public EQDBError {
 public:
  using EQDBError::EQDBError;
};
class EQDBBadKey : public EQDBError {
 public:
  using EQDBError::EQDBError;
};
class EQDBOutOfBounds : public EQDBIndexError {
 public:
  using EQDBIndexError::EQDBIndexError;
};
class EQDBNoData : public EQDBIndexError {
 public:
  using EQDBIndexError::EQDBIndexError;
};
class EQDBReadOnly : public EQDBIndexError {
 public:
  using EQDBIndexError::EQDBIndexError;
};
class EQDBNoFile : public EQDBIndexError {
 public:
  using EQDBIndexError::EQDBIndexError;
};

namespace qdb_msg {
inline constexpr const char* kDuplicateKeys = "Duplicate keys are not allowed";
inline constexpr const char* kListOutOfBounds = "The list index is out of bounds";
inline constexpr const char* kNoMemoryCompress = "Insufficient memory to compress or expand";
inline constexpr const char* kCorruptFile =
    "The file %s is corrupt. Disable automatic backups and restore.";
inline constexpr const char* kIndexNoMemory = "Not enough memory to extend the index to %s";
inline constexpr const char* kNoTempFile = "Could not create a necessary temporary file";
inline constexpr const char* kInvalidPassword = "The password you have provided is invalid";
inline constexpr const char* kBadKey = "The key '%s' does not exist";
inline constexpr const char* kFileEmpty = "File %s is empty";
inline constexpr const char* kReadOnly = "%s is marked as read-only";
inline constexpr const char* kNoFile = "Illegal operation - no file assigned";
inline constexpr const char* kFileNotFound = "Could not find the file %s";
inline constexpr const char* kDriveNotReady = "The drive you are trying to access is not ready";
inline constexpr const char* kNoHandles = "No more file handles are available";
inline constexpr const char* kInUse = "The file %s seems to be in use by another program";
inline constexpr const char* kDriveFull = "The drive is full";
inline constexpr const char* kUnidentified = "Unidentified problem -  %s";
}  // namespace qdb_msg

// True when the failure says that a file is corrupt (the corrupt-file message, perhaps followed
// by what it means, raised as
// EQDBFileError for a bad magic or tag and as EQDBIndexError for an index that cannot be
// loaded): the file's content is damaged, as opposed to a file that is missing, in use or
// protected by another password.
bool IsCorruptFileFailure(const EQDBError& failure);

// Raises EQDBFileError with the message that Code selects, formatted with file_name:
// -1 the caller's text, -2 not found, -3 drive not ready, -4 no more handles, -5 in use,
// -101 drive full, and for any other value "Unidentified problem -  N", followed by
// " (reason)" when the operating system's reason in words is given.
[[noreturn]] void RaiseFileError(int code, const std::string& text, const std::string& file_name,
                                 const std::string& reason = std::string());

// The code RaiseFileError takes for a failure of the platform layer: the code of its kind
// (not found -2, not ready -3, no handles -4, in use -5, drive full -101), and the system's
// own error number for any other kind.
int FileErrorCode(const platform::EPlatformFileError& error);

// RaiseFileError with the failure's code and the system's reason in words, followed by what
// the failure means for the user (text/file_fault.h: the file or work file by its full path, the
// reason in plain words, the next step). The kinds the fixed texts do not cover (no
// permission, a read-only medium, a name too long, a folder in the way) take code -1 with
// "The file %s cannot be opened" (or created, written) as their text.
[[noreturn]] void RaisePlatformFileError(const platform::EPlatformFileError& error,
                                         const std::string& file_name);

// No work file could be made in the temporary folder for file_name: EQDBFileError with
// "Could not create a necessary temporary file" and what it means (text/file_fault.h).
[[noreturn]] void RaiseNoWorkFile(const std::string& file_name);
