#include "qdb/errors.h"

#include <cerrno>

std::string FormatMessage(const std::string& format, const std::string& arg) {
  const auto pos = format.find("%s");
  if (pos == std::string::npos) return format;
  return format.substr(0, pos) + arg + format.substr(pos + 2);
}

void RaiseFileError(int code, const std::string& text, const std::string& file_name) {
  using namespace qdb_msg;
  switch (code) {
    case -1:
      throw EQDBFileError(FormatMessage(text, file_name));
    case -2:
      throw EQDBFileError(FormatMessage(kFileNotFound, file_name));
    case -3:
      throw EQDBFileError(kDriveNotReady);
    case -4:
      throw EQDBFileError(kNoHandles);
    case -5:
      throw EQDBFileError(FormatMessage(kInUse, file_name));
    case -101:
      throw EQDBFileError(kDriveFull);
    default:
      throw EQDBFileError(FormatMessage(kUnidentified, std::to_string(code)));
  }
}

int FileErrorCode(int errno_value) {
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
      return -2;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return -3;
    case EMFILE:
    case ENFILE:
      return -4;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return -5;
    case ENOSPC:
    case EDQUOT:
      return -101;
    default:
      return errno_value;
  }
}
