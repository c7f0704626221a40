// The run lock on both systems: a second lock on the same file is refused (also in the same
// process) until the first is released; a lock on someone else's file leaves its bytes as they
// are; an own lock file goes with its release.
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RunLock, SecondLockIsRefusedUntilTheFirstIsReleased) {
  TTestDir dir;
  const std::string database = dir.File("brevillon.db3");
  std::ofstream(database, std::ios::binary) << "SQLite format 3";
  const std::string own = dir.File(".lock");
  using platform::TLockResult;
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "own lock file" : "someone else's file");
    auto lock = [&](platform::TRunLock& l) {
      return own_file ? l.LockOwnFile(own) : l.LockFile(database);
    };
    platform::TRunLock first, second;
    ASSERT_EQ(lock(first), TLockResult::kTaken) << first.Reason();
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(lock(second), TLockResult::kHeld);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_EQ(lock(second), TLockResult::kTaken);
    second.Release();
  }
  EXPECT_EQ(ReadAll(database), "SQLite format 3");
  EXPECT_FALSE(platform::FileExists(own));
}

TEST(RunLock, MissingFileCannotBeLocked) {
  TTestDir dir;
  platform::TRunLock lock;
  EXPECT_EQ(lock.LockFile(dir.File("absent.db3")), platform::TLockResult::kCannotLock);
  EXPECT_FALSE(lock.Reason().empty());
  EXPECT_EQ(lock.LockOwnFile(dir.File("no-folder") + "/x.lock"),
            platform::TLockResult::kCannotLock);
}

}  // namespace
