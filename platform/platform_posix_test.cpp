// The platform layer on POSIX: paths, the private temporary folder and its lock, exclusive
// opens, error numbers and replacing files (across file systems and on a full drive).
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
#include "platform/temp_folder.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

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

// A name the system refuses as too long (a name over 255 bytes, a path over 4096) is told from
// one that is merely not there.
TEST(Paths, NameTooLongIsToldFromMissing) {
  TTestDir dir;
  std::string deep = dir.Path();
  while (deep.size() <= 4096) deep += "/" + std::string(200, 'd');
  const struct {
    std::string path;
    bool too_long;
  } cases[] = {
      {dir.File(std::string(300, 'n')), true},
      {deep, true},
      {dir.File("missing"), false},
      {dir.Path(), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::NameTooLong(c.path), c.too_long) << c.path.size();
  }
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

// Partial copies beside a file: those nobody holds (left by a killed process) go, whatever
// temporary folder that process had; one a living process is making (locked), other files and
// names that only look alike stay.
TEST(PartialCopies, LeftoversGoAndCopiesBeingMadeStay) {
  TTestDir dir;
  const std::string target = dir.File("brevillon.qdb");
  WriteFileBytes(target, "file");
  const std::string left = target + ".partial-aB3xY9";
  const std::string short_name = target + ".partial-123456";
  const std::string held = target + ".partial-Held01";
  const std::string others[] = {target + ".partial-", target + ".partial-toolong7",
                                target + ".partial-a.b", dir.File("clipdata.qdb.partial-abcdef"),
                                target + ".partial"};
  for (const std::string& name : {left, short_name, held}) WriteFileBytes(name, "part");
  for (const std::string& name : others) WriteFileBytes(name, "other");
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  // Through a link, as the replacement finds the file's folder.
  TTestDir links;
  std::filesystem::create_symlink(target, links.File("brevillon.qdb"));
  EXPECT_EQ(platform::RemovePartialCopies(links.File("brevillon.qdb")), 2);
  close(holder);
  EXPECT_FALSE(platform::FileExists(left));
  EXPECT_FALSE(platform::FileExists(short_name));
  EXPECT_TRUE(platform::FileExists(held));
  EXPECT_TRUE(platform::FileExists(target));
  for (const std::string& name : others) EXPECT_TRUE(platform::FileExists(name)) << name;
}

// Two names of one file or folder (a link, a link to its folder, "..") give one real path; a
// name that leads nowhere gives its expanded self.
TEST(Paths, RealPathResolvesLinks) {
  TTestDir dir;
  std::filesystem::create_directory(dir.File("real"));
  WriteFileBytes(dir.File("real/brevillon.db3"), "db");
  std::filesystem::create_symlink(dir.File("real/brevillon.db3"), dir.File("db-link"));
  std::filesystem::create_directory_symlink(dir.File("real"), dir.File("folder-link"));
  const std::string real = platform::RealPath(dir.File("real/brevillon.db3"));
  EXPECT_EQ(platform::RealPath(dir.File("db-link")), real);
  EXPECT_EQ(platform::RealPath(dir.File("folder-link/brevillon.db3")), real);
  EXPECT_EQ(platform::RealPath(dir.File("folder-link/../real/brevillon.db3")), real);
  EXPECT_EQ(platform::RealPath(dir.File("folder-link")), platform::RealPath(dir.File("real")));
  EXPECT_EQ(platform::RealPath(dir.File("missing/../x")),
            platform::ExpandFileName(dir.File("missing/../x")));
}

}  // namespace
