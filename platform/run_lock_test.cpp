// The run lock on both systems: a second lock on the same lock file is refused (also in the same
// process) until the first is released; the lock file goes with its release; a folder where no
// lock file can be made is told apart from another run holding the lock.
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::TLockResult;

TEST(RunLock, SecondLockIsRefusedUntilTheFirstIsReleased) {
  TTestDir dir;
  const std::string own = dir.File("brevillon.db3.transfer-lock");
  platform::TRunLock first, second, third;
  ASSERT_EQ(first.LockOwnFile(own), TLockResult::kTaken) << first.Reason();
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(platform::FileExists(own));
  // The third comes after the second gave up (on Windows the file then waits for deletion
  // until its holder lets go, and cannot even be opened): still held, not a failure.
  EXPECT_EQ(second.LockOwnFile(own), TLockResult::kHeld);
  EXPECT_EQ(third.LockOwnFile(own), TLockResult::kHeld) << third.Reason();
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_FALSE(platform::FileExists(own));
  EXPECT_EQ(second.LockOwnFile(own), TLockResult::kTaken) << second.Reason();
  second.Release();
  EXPECT_FALSE(platform::FileExists(own));
}

TEST(RunLock, MissingFolderCannotBeLocked) {
  TTestDir dir;
  platform::TRunLock lock;
  EXPECT_EQ(lock.LockOwnFile(dir.File("no-folder") + platform::kPathSeparator + "x.lock"),
            TLockResult::kCannotLock);
  EXPECT_FALSE(lock.Reason().empty());
  EXPECT_FALSE(lock.Held());
}

// A read-only medium: a tmpfs remounted read-only on Linux; under Wine a read-only folder that
// the test script names in BREVILLON_TEST_READONLY_FOLDER (Windows has no mount to make).
TEST(RunLock, FolderThatCannotBeWrittenIsNotAnotherRun) {
  TSmallFileSystem medium(64);
  std::string folder;
  if (medium.Mounted() && medium.RemountReadOnly()) {
    folder = medium.Path();
  } else if (const char* given = std::getenv("BREVILLON_TEST_READONLY_FOLDER")) {
    folder = given;
  }
  if (folder.empty()) GTEST_SKIP() << "no read-only folder can be made here";
  const std::string path = folder + platform::kPathSeparator + ".brevillon-transfer.lock";
  platform::TRunLock lock;
  EXPECT_EQ(lock.LockOwnFile(path), TLockResult::kNotWritable) << lock.Reason();
  EXPECT_FALSE(lock.Reason().empty());
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(platform::FileExists(path));
}

}  // namespace
