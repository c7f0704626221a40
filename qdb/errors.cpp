#include "qdb/errors.h"

#include "text/file_fault.h"
#include "text/format_message.h"

void RaiseFileError(int code, const std::string& text, const std::string& file_name,
                    const std::string& reason) {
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
      throw EQDBFileError(FormatMessage(kUnidentified, std::to_string(code)) +
                          (reason.empty() ? std::string() : " (" + reason + ")"));
  }
}

int FileErrorCode(const platform::EPlatformFileError& error) {
  using platform::FileErrorKind;
  switch (error.Kind()) {
    case FileErrorKind::kNotFound:
      return -2;
    case FileErrorKind::kNotReady:
      return -3;
    case FileErrorKind::kNoHandles:
      return -4;
    case FileErrorKind::kInUse:
      return -5;
    case FileErrorKind::kDriveFull:
      return -101;
    case FileErrorKind::kReadOnly:
    case FileErrorKind::kNoAccess:
    case FileErrorKind::kNameTooLong:
    case FileErrorKind::kIsFolder:
      return -1;
    case FileErrorKind::kOther:
      break;
  }
  return error.Code();
}

void RaisePlatformFileError(const platform::EPlatformFileError& error,
                            const std::string& file_name) {
  const int code = FileErrorCode(error);
  // Which of the file and the reason the fixed text already says: the headline of the kinds
  // without a fixed text says both, "Could not find the file %s" and "... in use" both, "The
  // drive is full" and the other fixed texts only the reason, an unidentified problem neither.
  const bool headline = code == -1;
  const bool file_said = headline || code == -2 || code == -5;
  const bool reason_said = code < 0 && !headline;
  try {
    RaiseFileError(code, headline ? FaultHeadline(error, "%s") : std::string(), file_name);
  } catch (const EQDBFileError& raised) {
    // The fixed text stays first; what it means for this file follows it.
    // A detail that is only the next step is a sentence of its own; one that begins with the
    // file's name is not, whatever the name's first letter (a Windows path starts "C:\").
    const std::string detail = FileFaultText(error, file_name, file_said, reason_said);
    const bool sentence =
        !detail.empty() && detail[0] >= 'A' && detail[0] <= 'Z' && detail.rfind(file_name, 0) != 0;
    throw EQDBFileError(std::string(raised.what()) + (sentence ? ". " : ": ") + detail);
  }
}

void RaiseNoWorkFile(const std::string& file_name) {
  throw EQDBFileError(std::string(qdb_msg::kNoTempFile) + ": " + NoWorkFileText(file_name));
}

bool IsCorruptFileFailure(const EQDBError& failure) {
  if (dynamic_cast<const EQDBFileError*>(&failure) == nullptr &&
      dynamic_cast<const EQDBIndexError*>(&failure) == nullptr) {
    return false;
  }
  const std::string_view format = qdb_msg::kCorruptFile;
  const std::size_t at = format.find("%s");
  const std::string_view message = failure.what();
  // The sentence may be followed by what it means (qdb/corrupt_file.h).
  return message.size() >= format.size() - 2 && message.starts_with(format.substr(0, at)) &&
         message.find(format.substr(at + 2)) != std::string_view::npos;
}
