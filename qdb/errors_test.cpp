#include "qdb/errors.h"

#include <gtest/gtest.h>

#include "qdb/corrupt_file.h"
#include "text/format_message.h"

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

// Only the corrupt-file failures say that a file's content is damaged; a missing file, one in
// use, a wrong password or a read failure of an item raised with another text do not.
TEST(Errors, CorruptFileFailuresAreTellable) {
  const std::string corrupt = FormatMessage(qdb_msg::kCorruptFile, "/d/a.qdb");
  EXPECT_TRUE(IsCorruptFileFailure(EQDBFileError(corrupt)));
  EXPECT_TRUE(IsCorruptFileFailure(EQDBIndexError(corrupt)));
  EXPECT_FALSE(IsCorruptFileFailure(EQDBInvalidPW(corrupt)));  // only the two classes
  // The sentence followed by what it means is still the same failure.
  EXPECT_TRUE(IsCorruptFileFailure(EQDBIndexError(CorruptFileText("/d/a.qdb"))));
  EXPECT_EQ(CorruptFileText("/d/a.qdb").rfind(corrupt + " That is: ", 0), 0u);
  EXPECT_FALSE(IsCorruptFileFailure(EQDBFileError(FormatMessage(qdb_msg::kInUse, "/d/a.qdb"))));
  EXPECT_FALSE(
      IsCorruptFileFailure(EQDBFileError(FormatMessage(qdb_msg::kFileNotFound, "/d/a.qdb"))));
  EXPECT_FALSE(IsCorruptFileFailure(EQDBInvalidPW(qdb_msg::kInvalidPassword)));
  EXPECT_FALSE(
      IsCorruptFileFailure(EQDBIndexError(FormatMessage(qdb_msg::kIndexNoMemory, "/d/a.qdb"))));
}
