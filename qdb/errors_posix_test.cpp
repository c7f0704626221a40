// The store's codes for the POSIX platform's errno values, and the reason in words after an
// unidentified problem's number.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_error.h"
#include "qdb/errors.h"

TEST(Errors, PlatformReasonsMapOntoCodes) {
  const auto code_of = [](int errno_value) {
    return FileErrorCode(platform::EPlatformFileError(errno_value, "open", "/d/a.qdb"));
  };
  EXPECT_EQ(code_of(ENOENT), -2);
  EXPECT_EQ(code_of(EIO), -3);
  EXPECT_EQ(code_of(EMFILE), -4);
  EXPECT_EQ(code_of(EWOULDBLOCK), -5);
  EXPECT_EQ(code_of(ENOSPC), -101);
  EXPECT_EQ(code_of(EDQUOT), -101);
  EXPECT_EQ(code_of(EACCES), EACCES);
  EXPECT_EQ(code_of(EROFS), EROFS);
}

// An unidentified problem keeps the operating system's reason in words after its number.
TEST(Errors, UnidentifiedProblemSaysTheReason) {
  try {
    RaisePlatformFileError(platform::EPlatformFileError(EROFS, "replace", "/d/a.qdb"), "/d/a.qdb");
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unidentified problem -  " + std::to_string(EROFS) + " (" +
                                         std::strerror(EROFS) + ")");
  }
  try {
    RaisePlatformFileError(platform::EPlatformFileError(ENOSPC, "write", "/d/a.qdb"), "/d/a.qdb");
    ADD_FAILURE() << "no exception";
  } catch (const EQDBFileError& e) {
    EXPECT_STREQ(e.what(), qdb_msg::kDriveFull);
  }
}
