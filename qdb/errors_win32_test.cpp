// The store's codes for the Win32 platform's GetLastError values, and the system's reason in
// words (FormatMessageW) after an unidentified problem's number.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>

#include "platform/file_error.h"
#include "qdb/errors.h"

namespace {

// The operation and path are fixed, so each case varies only the system error number.
int CodeOf(DWORD error) {
  return FileErrorCode(platform::EPlatformFileError(static_cast<int>(error), "open", "C:\\a.qdb"));
}

// Several system errors fall onto one store code. The four not-found errors give -2, and access
// denied, write protect and a name that is too long all give -1. An error with no code of its own
// comes back as its own number, as ERROR_NOT_SUPPORTED does.
TEST(ErrorsWin32, SystemErrorsMapOntoCodes) {
  struct Case {
    DWORD error;
    int code;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, -2},
      {ERROR_PATH_NOT_FOUND, -2},
      {ERROR_INVALID_DRIVE, -2},
      {ERROR_BAD_NETPATH, -2},
      {ERROR_NOT_READY, -3},
      {ERROR_TOO_MANY_OPEN_FILES, -4},
      {ERROR_SHARING_VIOLATION, -5},
      {ERROR_LOCK_VIOLATION, -5},
      {ERROR_DISK_FULL, -101},
      {ERROR_HANDLE_DISK_FULL, -101},
      {ERROR_ACCESS_DENIED, -1},
      {ERROR_WRITE_PROTECT, -1},
      {ERROR_FILENAME_EXCED_RANGE, -1},
      {ERROR_NOT_SUPPORTED, static_cast<int>(ERROR_NOT_SUPPORTED)},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.error), c.code) << "error " << c.error;
  // Code -1 cannot tell read-only from no access, so the platform kind is checked directly.
  EXPECT_EQ(platform::KindOfSystemError(ERROR_WRITE_PROTECT), platform::FileErrorKind::kReadOnly);
  EXPECT_EQ(platform::KindOfSystemError(ERROR_ACCESS_DENIED), platform::FileErrorKind::kNoAccess);
}

TEST(ErrorsWin32, TheSystemsReasonInWordsWithoutTheFinalFullStop) {
  // The expected message is built from the reason the system returns, not from fixed text.
  const std::string reason = platform::ReasonOfSystemError(ERROR_NOT_SUPPORTED);
  // ASSERT stops the test here, so reason[0] below is never read from an empty string.
  ASSERT_FALSE(reason.empty());
  EXPECT_NE(reason.back(), '.');
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  try {
    RaisePlatformFileError(
        platform::EPlatformFileError(ERROR_NOT_SUPPORTED, "replace", "C:\\a.qdb"), "C:\\a.qdb");
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    // The reason follows a colon in the middle of the sentence, so its first letter is lowered.
    // The cast to unsigned char keeps std::tolower defined.
    const std::string lowered =
        static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0]))) + reason.substr(1);
    EXPECT_EQ(std::string(e.what()), "Unidentified problem -  " +
                                         std::to_string(ERROR_NOT_SUPPORTED) +
                                         ": C:\\a.qdb could not be replaced: " + lowered +
                                         ". Check the file and its drive, then try again.");
  }
  // A write-protected medium is said as such, with the file and what to do.
  try {
    // A write-protect error gets its own read-only sentence, which names the folder, instead of
    // the unidentified-problem text.
    RaisePlatformFileError(
        platform::EPlatformFileError(ERROR_WRITE_PROTECT, "replace", "C:\\d\\a.qdb"),
        "C:\\d\\a.qdb");
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "The file C:\\d\\a.qdb cannot be replaced: the drive or medium is read-only. Copy "
              "the folder C:\\d to a drive you can write, then use the copy.");
  }
}

}  // namespace
