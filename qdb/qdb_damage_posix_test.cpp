// The file around the file survives the store's rewrite: its permission bits and a symbolic
// link to it (POSIX only).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qdb/testing/qdb_builder.h"
#include "tests/support/small_fs.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The rewrite keeps the file as the user had it. The data folder is a small tmpfs, so the new
// container is copied across file systems from the temporary folder.
class FileAroundTheFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!drive_.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  TSmallFileSystem drive_{4096};
};

TEST_F(FileAroundTheFile, PermissionBitsSurviveOnEveryPath) {
  TTestDir disk;
  for (const std::string& path : {drive_.File("m.qdb"), disk.File("m.qdb")}) {
    for (const mode_t mode : {0640, 0604, 0660}) {
      SCOPED_TRACE(path + " mode " + std::to_string(mode));
      WriteQdb(path, {{"k", "v"}, {"gone", "x"}});
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      ASSERT_TRUE(DeleteItem(path, "gone"));
      EXPECT_EQ(ModeOf(path), mode);
      EXPECT_EQ(ParseQdb(ReadFileBytes(path)).Entries.size(), 1u) << "not rewritten";
    }
  }
}

TEST_F(FileAroundTheFile, ALinkStaysALinkAndItsTargetIsRewritten) {
  const std::string target = drive_.File("real.qdb");
  const std::string link = drive_.File("link.qdb");
  WriteQdb(target, {{"k", "v"}, {"gone", "x"}});
  ASSERT_EQ(::symlink("real.qdb", link.c_str()), 0);
  ASSERT_TRUE(DeleteItem(link, "gone"));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  const TParsedQdb parsed = ParseQdb(ReadFileBytes(target));
  ASSERT_EQ(parsed.Entries.size(), 1u) << "the link's target was not rewritten";
  EXPECT_EQ(parsed.Entries[0].Key, "k");
}

}  // namespace
