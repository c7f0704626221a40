// Tests of the platform layer pieces that have logic of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "platform/temp_folder.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MemoryStream, WritingPastTheEndGrowsAndWritingInsideNeverShrinks) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("abcdefghij", 10), 10);
  EXPECT_EQ(s.Size(), 10);
  s.SetPosition(0);
  s.Write("XYZ", 3);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.ToString(), "XYZdefghij");
  s.SetPosition(8);
  s.Write("1234", 4);
  EXPECT_EQ(s.Size(), 12);
  EXPECT_EQ(s.ToString(), "XYZdefgh1234");

  char buf[8] = {};
  s.SetPosition(10);
  EXPECT_EQ(s.Read(buf, 8), 2);  // reads stop at the end
  EXPECT_EQ(std::string(buf, 2), "34");
  EXPECT_EQ(s.Read(buf, 8), 0);
  s.SetSize(4);
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(s.ToString(), "XYZd");
}

TEST(DosDateTime, PacksDateHighAndTimeLowWithTwoSecondSteps) {
  // 2024-03-15 13:45:58 -> date (44<<9 | 3<<5 | 15), time (13<<11 | 45<<5 | 29)
  const std::uint32_t packed =
      static_cast<std::uint32_t>(platform::PackDosDateTime(2024, 3, 15, 13, 45, 58));
  EXPECT_EQ(packed >> 16, (44u << 9) | (3u << 5) | 15u);
  EXPECT_EQ(packed & 0xFFFF, (13u << 11) | (45u << 5) | 29u);
  EXPECT_EQ(platform::PackDosDateTime(1980, 1, 1, 0, 0, 1),
            platform::PackDosDateTime(1980, 1, 1, 0, 0, 0));
}

TEST(DosDateTime, FileAgeFollowsModificationTimeAndMissingFileIsMinusOne) {
  TTestDir dir;
  const std::string f = dir.File("a.qdb");
  WriteFileBytes(f, "x");
  struct tm t {};
  t.tm_year = 2021 - 1900;
  t.tm_mon = 6;
  t.tm_mday = 4;
  t.tm_hour = 10;
  t.tm_min = 20;
  t.tm_sec = 31;
  t.tm_isdst = -1;
  const time_t when = mktime(&t);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_EQ(platform::FileAge(f), platform::PackDosDateTime(2021, 7, 4, 10, 20, 30));
  EXPECT_EQ(platform::FileAge(dir.File("missing")), -1);
}

class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf);
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

TEST(Paths, ExpandFileNameFoldsDotsLexically) {
  TTestDir dir;
  InFolder in(dir.Path());
  const std::string cwd = dir.Path();
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"a.qdb", cwd + "/a.qdb"},   {"./x/../b", cwd + "/b"},
      {"/d/e/../f/./g", "/d/f/g"}, {"/..", "/"},
      {"/d/e/", "/d/e/"},          {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExpandFileName(c.in), c.out) << c.in;
  EXPECT_EQ(platform::ExtractFilePath("/d/e/f.qdb"), "/d/e/");
  EXPECT_EQ(platform::ExtractFileName("/d/e/f.qdb"), "f.qdb");
  EXPECT_EQ(platform::ExtractFilePath("f.qdb"), "");
}

TEST(TempFolder, PrivateFolderAndUniqueEmptyFiles) {
  const std::string folder = platform::TempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(platform::TempFolder(), folder);  // made once per process

  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const std::string name = platform::CreateTempFile("QDT");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.rfind(folder + "QDT", 0), 0u) << name;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
  for (const auto& n : names) unlink(n.c_str());
}

// The folder holds a lock file of its own process; a child made by fork shares the folder and
// leaves it in place when it ends.
TEST(TempFolder, LockedWhileTheProcessLivesAndKeptWhenAForkedChildEnds) {
  const std::string folder = platform::TempFolder();
  ASSERT_FALSE(folder.empty());
  const int lock = open((folder + "lock").c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  EXPECT_NE(flock(lock, LOCK_EX | LOCK_NB), 0) << "the lock is not held";
  close(lock);
  EXPECT_EQ(platform::RemoveStaleTempFolders() >= 0, true);
  EXPECT_TRUE(platform::DirectoryExists(folder)) << "a living process's folder was swept";

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::exit(0);  // runs the exit handlers
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(platform::DirectoryExists(folder));
  EXPECT_TRUE(platform::FileExists(folder + "lock"));
}

TEST(FileStream, ExclusiveOpenRefusesASecondExclusiveOpenAsInUse) {
  TTestDir dir;
  const std::string f = dir.File("locked.qdb");
  WriteFileBytes(f, "abc");
  TFileStream first(f, fmOpenRead | fmShareExclusive);
  try {
    TFileStream second(f, fmOpenRead | fmShareExclusive);
    ADD_FAILURE() << "second exclusive open succeeded";
  } catch (const platform::EPlatformFileError& e) {
    EXPECT_EQ(e.Code(), EWOULDBLOCK);
  }
  first.Close();
  EXPECT_NO_THROW(TFileStream(f, fmOpenRead | fmShareExclusive));
}

TEST(FileStream, MissingFileReportsItsReason) {
  TTestDir dir;
  try {
    TFileStream s(dir.File("nope"), fmOpenRead);
    ADD_FAILURE();
  } catch (const platform::EPlatformFileError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
  }
}

TEST(ReplaceFile, SameFileSystemRenamesOverTheTarget) {
  TTestDir dir;
  WriteFileBytes(dir.File("new"), "new content");
  WriteFileBytes(dir.File("old"), "old");
  platform::ReplaceFile(dir.File("new"), dir.File("old"));
  EXPECT_EQ(ReadFileBytes(dir.File("old")), "new content");
  EXPECT_FALSE(platform::FileExists(dir.File("new")));
}

bool OnDifferentFileSystems(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

TEST(ReplaceFile, AcrossFileSystemsCopiesAndRemovesTheSource) {
  TTestDir dir;
  if (!platform::DirectoryExists("/dev/shm") || access("/dev/shm", W_OK) != 0 ||
      !OnDifferentFileSystems("/dev/shm", dir.Path())) {
    GTEST_SKIP() << "/dev/shm is not a separate writable file system here";
  }
  const std::string source = "/dev/shm/brevillon-replace-" + std::to_string(getpid());
  std::string big(300000, 'q');
  WriteFileBytes(source, big);
  WriteFileBytes(dir.File("target"), "old");
  platform::ReplaceFile(source, dir.File("target"));
  EXPECT_EQ(ReadFileBytes(dir.File("target")), big);
  EXPECT_FALSE(platform::FileExists(source));
}

TEST(ReplaceFile, FullDriveLeavesTargetAndSourceAndNoPartialCopy) {
  TTestDir dir;
  TSmallFileSystem small(64);
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  WriteFileBytes(dir.File("src"), std::string(300000, 'n'));
  WriteFileBytes(small.File("target"), "old");
  EXPECT_THROW(platform::ReplaceFile(dir.File("src"), small.File("target")),
               platform::EPlatformFileError);
  EXPECT_EQ(ReadFileBytes(small.File("target")), "old");
  EXPECT_EQ(ReadFileBytes(dir.File("src")).size(), 300000u);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(small.Path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
