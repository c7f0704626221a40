// The store's codes for the Win32 platform's GetLastError values, and the system's reason in
// words (FormatMessageW) after an unidentified problem's number.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_error.h"
#include "qdb/errors.h"

namespace {

int CodeOf(DWORD error) {
  return FileErrorCode(platform::EPlatformFileError(static_cast<int>(error), "open", "C:\\a.qdb"));
}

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
      {ERROR_ACCESS_DENIED, static_cast<int>(ERROR_ACCESS_DENIED)},
      {ERROR_WRITE_PROTECT, static_cast<int>(ERROR_WRITE_PROTECT)},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.error), c.code) << "error " << c.error;
  EXPECT_EQ(platform::KindOfSystemError(ERROR_WRITE_PROTECT), platform::FileErrorKind::kReadOnly);
}

TEST(ErrorsWin32, TheSystemsReasonInWordsWithoutTheFinalFullStop) {
  const std::string reason = platform::ReasonOfSystemError(ERROR_WRITE_PROTECT);
  ASSERT_FALSE(reason.empty());
  EXPECT_NE(reason.back(), '.');
  EXPECT_EQ(reason.find('\n'), std::string::npos);
  try {
    RaisePlatformFileError(
        platform::EPlatformFileError(ERROR_WRITE_PROTECT, "replace", "C:\\a.qdb"), "C:\\a.qdb");
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unidentified problem -  " +
                                         std::to_string(ERROR_WRITE_PROTECT) + " (" + reason + ")");
  }
}

}  // namespace
