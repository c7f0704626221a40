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
  // Kinds without a fixed text of their own take the caller's text (a headline of ours).
  EXPECT_EQ(code_of(EACCES), -1);
  EXPECT_EQ(code_of(EROFS), -1);
  EXPECT_EQ(code_of(ENAMETOOLONG), -1);
  EXPECT_EQ(code_of(EISDIR), -1);
  EXPECT_EQ(code_of(EFBIG), EFBIG);
}

// Every failure keeps the store's fixed text first and goes on with the file, the reason in
// plain words (never the error number alone) and the next step.
TEST(Errors, FailuresSayTheFileTheReasonAndTheNextStep) {
  const struct {
    int error;
    const char* operation;
    std::string message;
  } cases[] = {
      {EFBIG, "replace",
       "Unidentified problem -  " + std::to_string(EFBIG) + ": /d/a.qdb could not be replaced: " +
           "f" + std::string(std::strerror(EFBIG)).substr(1) +
           ". Check the file and its drive, then try again."},
      {ENOSPC, "write",
       "The drive is full: /d/a.qdb could not be written. Free some space on the drive that "
       "holds /d, then try again."},
      {EROFS, "replace",
       "The file /d/a.qdb cannot be replaced: the drive or medium is read-only. Copy the folder "
       "/d to a drive you can write, then use the copy."},
      {EACCES, "open",
       "The file /d/a.qdb cannot be opened: permission denied (your user may not use it). Give "
       "your user permission to read and write /d/a.qdb (its owner or an administrator can), or "
       "copy the folder somewhere you can, then try again."},
      {ENOENT, "open",
       "Could not find the file /d/a.qdb. Check that /d exists and holds the file, then try "
       "again."},
      {EWOULDBLOCK, "open",
       "The file /d/a.qdb seems to be in use by another program. Close the program that has it "
       "open (most likely Brevillon 3 or 4), then try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      RaisePlatformFileError(platform::EPlatformFileError(c.error, c.operation, "/d/a.qdb"),
                             "/d/a.qdb");
      ADD_FAILURE() << "no exception";
    } catch (const EQDBFileError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}
