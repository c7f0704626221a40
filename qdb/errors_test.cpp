#include "qdb/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(Errors, ClassTreeLetsCallersCatchBranches) {
  EXPECT_THROW(throw EQDBNoData("x"), EQDBIndexError);
  EXPECT_THROW(throw EQDBNoData("x"), EQDBError);
  EXPECT_THROW(throw EQDBNoFile("x"), std::runtime_error);
  bool caught_as_index = false;
  try {
    throw EQDBFileError("x");
  } catch (const EQDBIndexError&) {
    caught_as_index = true;
  } catch (const EQDBError&) {
  }
  EXPECT_FALSE(caught_as_index);
}

TEST(Errors, RaiseFileErrorMessagesByCode) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {-1, "The file /d/a.qdb is corrupt. Disable automatic backups and restore."},
      {-2, "Could not find the file /d/a.qdb"},
      {-3, "The drive you are trying to access is not ready"},
      {-4, "No more file handles are available"},
      {-5, "The file /d/a.qdb seems to be in use by another program"},
      {-101, "The drive is full"},
      {7, "Unidentified problem -  7"},
  };
  for (const auto& c : cases) {
    try {
      RaiseFileError(c.code, qdb_msg::kCorruptFile, "/d/a.qdb");
      ADD_FAILURE() << "no exception for " << c.code;
    } catch (const EQDBFileError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.code;
    }
  }
}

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
