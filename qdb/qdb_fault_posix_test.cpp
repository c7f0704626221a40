// Faults during a store's close: the process killed at several points, the temporary folder
// filling up, and a data folder that cannot be written. In every case the container must keep
// its former bytes or be a complete new container that reads back with every item.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/cleanup_on_signal.h"
#include "platform/files.h"
#include "platform/temp_folder.h"
#include "qdb/errors.h"
#include "qdb/qdb.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/small_fs.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Deterministic bytes that differ from item to item.
std::string ItemBytes(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 7;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
    s[i + 1] = static_cast<char>(x >> 16);
    s[i + 2] = static_cast<char>(x >> 8);
    s[i + 3] = static_cast<char>(i);
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// SIGKILL during a close

enum class Outcome { kOld, kNew, kEither };

struct KillPoint {
  const char* name;
  enum Kind {
    kProgressCall,    // the child kills itself at the at-th progress report of the close
    kContainerBytes,  // ... when the new container would grow beyond `at` bytes (counted
                      // back from the old container's size when negative)
    kCopyNextToFile,  // the parent kills it once the copy beside the file has begun
  } kind;
  long long at;
  Outcome outcome;
};

[[noreturn]] void KillSelf() {
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

void KillOnFileSizeLimit(int) { KillSelf(); }

// The child: opens the store, deletes its first item (so that the new container differs from
// the old one) and closes it, dying at the point asked for. Never returns; exit code 0 means
// the close finished without being killed, 2 that it failed.
[[noreturn]] void CloseInChild(const std::string& path, const KillPoint& point) {
  try {
    TQDB db;
    db.SetFileName(path);
    db.First();
    db.Delete();
    int calls = 0;
    db.ProgressUpdate = [&](TQDB&, TPercentage, TProgressOrigin kind) {
      if (kind == prFinish && point.kind == KillPoint::kProgressCall && ++calls == point.at) {
        KillSelf();
      }
    };
    if (point.kind == KillPoint::kContainerBytes) {
      // Writing past the limit raises SIGXFSZ, which turns into SIGKILL right there.
      struct sigaction action {};
      action.sa_handler = KillOnFileSizeLimit;
      ::sigaction(SIGXFSZ, &action, nullptr);
      const struct rlimit limit = {static_cast<rlim_t>(point.at), RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    db.SetFileName("");
  } catch (...) {
    ::_exit(2);
  }
  // _exit: the parent shares the private temporary folder and must keep it.
  ::_exit(0);
}

class KillDuringCloseTest : public ::testing::Test {
 protected:
  // About 30 MB in 600 items of 25 to 75 KB.
  void SetUp() override {
    for (int i = 0; i < 600; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "clip%04d", i);
      const std::size_t size = 25000 + static_cast<std::size_t>(i % 11) * 5000;
      items_.push_back({key, ItemBytes(size, static_cast<std::uint32_t>(i))});
    }
    container_ = BuildQdb(items_);
    for (const auto& item : items_) expected_new_[item.Key] = item.Bytes;
    expected_new_.erase(expected_new_.begin());  // the child deletes the first key
    // Made before the fork: parent and child share it.
    temp_folder_ = platform::TempFolder();
    // Killing a process leaves the same files on any file system; a tmpfs under the work and
    // temporary files spares the test the disk's fsync of every new container.
    fast_temp_ = std::make_unique<TSmallFileSystem>(256 * 1024, platform::TempFolder());
    temp_before_ = FilesIn(temp_folder_);
  }

  // Runs one child against the container at path and checks what it left there. Returns false,
  // having checked nothing, when the point is kCopyNextToFile and the parent never saw the copy
  // beside the file before the child finished: that run did not test the point.
  bool KillAndCheck(const std::string& path, const KillPoint& point) {
    SCOPED_TRACE(point.name);
    WriteFileBytes(path, container_);
    const std::string& old_bytes = container_;
    const std::string folder = platform::ExtractFilePath(path);
    const std::set<std::string> folder_before = FilesIn(folder);

    KillPoint where = point;
    if (where.kind == KillPoint::kContainerBytes && where.at < 0) {
      where.at += static_cast<long long>(old_bytes.size());
    }
    const pid_t child = ::fork();
    if (child == -1) {
      ADD_FAILURE() << "fork failed";
      return true;
    }
    if (child == 0) CloseInChild(path, where);
    bool killed_by_parent = false;
    int status = 0;
    if (point.kind == KillPoint::kCopyNextToFile) {
      while (::waitpid(child, &status, WNOHANG) == 0 && !killed_by_parent) {
        for (const auto& name : FilesIn(folder)) {
          std::error_code ec;
          if (name.find(".partial-") != std::string::npos && fs::file_size(folder + name, ec) > 0) {
            ::kill(child, SIGKILL);
            killed_by_parent = true;
          }
        }
      }
    }
    if (point.kind != KillPoint::kCopyNextToFile || killed_by_parent) {
      EXPECT_EQ(::waitpid(child, &status, 0), child);
    }

    // What a killed process leaves behind (its work files, a partial copy) is not the test's
    // concern; the file itself is.
    for (const auto& name : FilesIn(temp_folder_)) {
      if (temp_before_.count(name) == 0) platform::DeleteFile(temp_folder_ + name);
    }
    for (const auto& name : FilesIn(folder)) {
      if (folder_before.count(name) == 0) platform::DeleteFile(folder + name);
    }

    if (point.kind == KillPoint::kCopyNextToFile && !killed_by_parent) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      return false;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child was not killed at this point (status " << status << ")";
    const std::string bytes = ReadFileBytes(path);
    if (bytes == old_bytes) {
      EXPECT_NE(point.outcome, Outcome::kNew) << "the close was over, the file is still the old";
      return true;
    }
    EXPECT_NE(point.outcome, Outcome::kOld) << "the file changed before the close could finish";
    const TItemMap read = ReadAllItems(path);
    EXPECT_EQ(read.size(), expected_new_.size());
    EXPECT_TRUE(read == expected_new_) << "the new container lost or changed items";
    return true;
  }

  std::vector<TBuildItem> items_;
  std::string container_;
  TItemMap expected_new_;
  std::string temp_folder_;
  std::unique_ptr<TSmallFileSystem> fast_temp_;
  std::set<std::string> temp_before_;
};

// 599 main items report the close at I = 0, 60, ..., 540 (ten calls), then once when done.
const KillPoint kSameDrivePoints[] = {
    {"first progress report of the index write", KillPoint::kProgressCall, 1, Outcome::kOld},
    {"half of the index written", KillPoint::kProgressCall, 6, Outcome::kOld},
    {"last progress report of the index write", KillPoint::kProgressCall, 10, Outcome::kOld},
    {"container header and first data", KillPoint::kContainerBytes, 64 * 1024, Outcome::kOld},
    {"half of the container", KillPoint::kContainerBytes, 14 << 20, Outcome::kOld},
    {"container but its last 40,000 bytes", KillPoint::kContainerBytes, -40000, Outcome::kOld},
    {"close reported done", KillPoint::kProgressCall, 11, Outcome::kNew},
};

TEST_F(KillDuringCloseTest, FileIsTheOldOrACompleteNewOne) {
  // The data folder on the temporary folder's drive, so that the new container is renamed.
  TTestDir disk;
  std::string folder = disk.Path();
  if (fast_temp_->Mounted()) {
    folder = temp_folder_ + "v3";
    ASSERT_TRUE(fs::create_directory(folder));
    temp_before_ = FilesIn(temp_folder_);
  }
  for (const auto& point : kSameDrivePoints) {
    EXPECT_TRUE(KillAndCheck(folder + "/clipdata.qdb", point));
  }
}

// A data folder on another file system than the temporary folder: the new container is copied
// beside the file before it is renamed over it. Killed while that copy is written, the file is
// the old one (or, when the copy ended between the parent's look and its kill, the complete new
// one). The parent can only kill the child once it sees the copy, which a fast machine may
// finish first: the case tries a few times and is skipped, saying so, when it never saw it.
TEST_F(KillDuringCloseTest, KilledWhileCopyingBesideTheFileOnAnotherDrive) {
  TSmallFileSystem drive(128 * 1024);
  if (!drive.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string path = drive.File("clipdata.qdb");
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (KillAndCheck(path, {"container being copied beside the file", KillPoint::kCopyNextToFile, 0,
                            Outcome::kEither})) {
      return;
    }
    if (HasFailure()) return;
  }
  GTEST_SKIP() << "the copy beside the file was over before the parent saw it, " << kAttempts
               << " times: the kill during the copy was not tried";
}

// The same drives with the close run to its end and killed only then: the file is the
// complete new container, copied across and renamed.
TEST_F(KillDuringCloseTest, CopiedBesideTheFileOnAnotherDriveThenKilled) {
  TSmallFileSystem drive(128 * 1024);
  if (!drive.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  EXPECT_TRUE(KillAndCheck(drive.File("clipdata.qdb"),
                           {"after the copy", KillPoint::kProgressCall, 11, Outcome::kNew}));
}

// ---------------------------------------------------------------------------------------------
// A full temporary folder during the close

TEST(FullTemporaryFolderTest, CloseFailsAndTheFileKeepsItsBytes) {
  struct Case {
    const char* name;
    int items;
    std::size_t item_size;
    bool index_fits;  // room for a second index, not for the new container
  };
  const Case cases[] = {
      {"the new index does not fit", 4000, 4, false},
      {"the new container does not fit", 40, 10000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const std::string path = dir.File("notes.qdb");
    std::vector<TBuildItem> items;
    for (int i = 0; i < c.items; ++i) {
      char key[48];
      std::snprintf(key, sizeof key, "a-rather-long-clip-key-number-%05d", i);
      items.push_back({key, ItemBytes(c.item_size, static_cast<std::uint32_t>(i))});
    }
    WriteQdb(path, items);
    const std::string old_bytes = ReadFileBytes(path);
    const TParsedQdb parsed = ParseQdb(old_bytes);
    const std::size_t data = parsed.Data.size(), index = parsed.Index.size();
    // The two work files fit, and so does a second index when asked, with a few pages to spare.
    const std::size_t room = c.index_fits ? index + (data + index) / 2 : index / 2;
    TSmallFileSystem temp(static_cast<int>((data + index + room) / 1024 + 16),
                          platform::TempFolder());
    if (!temp.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";

    TQDB db;
    db.SetFileName(path);
    ASSERT_EQ(db.ItemCount(), c.items);
    std::string message;
    try {
      db.SetFileName("");
    } catch (const std::exception& e) {
      message = e.what();
      EXPECT_NE(dynamic_cast<const EQDBFileError*>(&e), nullptr) << "not a store error";
    }
    // The fixed text first, then the work file, its temporary folder and what to do.
    EXPECT_EQ(message.rfind(std::string(qdb_msg::kDriveFull) + ": the work file ", 0), 0u)
        << message;
    EXPECT_NE(message.find(" in the temporary folder "), std::string::npos) << message;
    EXPECT_EQ(db.FileName(), "");
    EXPECT_TRUE(FilesIn(temp.Path()).empty()) << "work or temporary files left behind";
    EXPECT_EQ(ReadFileBytes(path), old_bytes);
  }
}

// ---------------------------------------------------------------------------------------------
// A data folder that cannot be written

// The four version-3 files on a file system remounted read-only (permission bits do not stop
// root, a read-only mount does). Opening reads; closing cannot replace the file and must say
// so, leaving every file as it was; a missing file cannot be created and fails the open.
TEST(ReadOnlyFolderTest, OpenAndCloseFailClearlyAndChangeNothing) {
  TSmallFileSystem drive(1024);
  if (!drive.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::map<std::string, std::string> present = {
      {"brevillon.qdb", std::string(688, 'd')},
      {"clipdata.qdb", std::string(5000, 'p')},
      {"hotkeys.qdb", std::string(52, 'h')},
  };
  for (const auto& [name, bytes] : present) WriteQdb(drive.File(name), {{"k1", bytes}});
  if (!drive.RemountReadOnly()) {
    GTEST_SKIP() << "cannot remount the tmpfs read-only here";
  }
  std::map<std::string, std::string> before;
  for (const auto& [name, bytes] : present) before[name] = ReadFileBytes(drive.File(name));
  const std::set<std::string> temp_before = FilesIn(platform::TempFolder());

  for (const auto& [name, bytes] : present) {
    SCOPED_TRACE(name);
    TQDB db;
    db.SetFileName(drive.File(name));
    TMemoryStream item;
    db.Get(item);
    EXPECT_EQ(item.ToString(), bytes);
    try {
      db.SetFileName("");
      ADD_FAILURE() << "the close claimed to have rewritten a file on a read-only drive";
    } catch (const EQDBFileError& e) {
      // Said as a read-only drive, naming the file and what to do.
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("The file " + drive.File(name) + " cannot be", 0), 0u) << message;
      EXPECT_NE(message.find("the drive or medium is read-only"), std::string::npos) << message;
      EXPECT_NE(message.find("Copy the folder " + drive.Path()), std::string::npos) << message;
    }
    EXPECT_FALSE(db.Active());
  }
  {
    SCOPED_TRACE("notes.qdb, missing");
    TQDB db;
    try {
      db.SetFileName(drive.File("notes.qdb"));
      ADD_FAILURE() << "a missing file was opened on a read-only drive";
    } catch (const EQDBFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The file " + drive.File("notes.qdb") +
                    " cannot be created: the drive or medium is read-only. Copy the folder " +
                    drive.Path() + " to a drive you can write, then use the copy.");
    }
    EXPECT_EQ(db.FileName(), "");
  }
  for (const auto& [name, bytes] : before)
    EXPECT_EQ(ReadFileBytes(drive.File(name)), bytes) << name;
  EXPECT_EQ(FilesIn(drive.Path()).size(), present.size());
  EXPECT_EQ(FilesIn(platform::TempFolder()), temp_before) << "work files left behind";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Work files of a process that ends while a store is open

namespace {

constexpr char kChildStoreVariable[] = "BREVILLON_TEST_CHILD_STORE";

// The folders of ours (brevillon-XXXXXX) directly in root.
std::vector<std::string> OurFolders(const std::string& root) {
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory() && name.size() == 16 && name.starts_with("brevillon-")) {
      folders.push_back(e.path().string());
    }
  }
  return folders;
}

// Runs this test program again as a child that opens the store at path with its temporary
// folder under temp_root, says so by creating path + ".open", and waits to be ended by signal.
pid_t StartChildWithOpenStore(const std::string& path, const std::string& temp_root) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setenv("TMPDIR", temp_root.c_str(), 1);
  ::setenv(kChildStoreVariable, path.c_str(), 1);
  // The child's own test report is of no interest here.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  // A test run started in the background may ignore SIGINT; the child must not.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
  const char* argv[] = {"/proc/self/exe", "--gtest_filter=ChildWithOpenStore.Run", nullptr};
  ::execv("/proc/self/exe", const_cast<char* const*>(argv));
  _exit(127);
}

// Waits (without a time limit of its own: ctest's timeout ends a hung test) for the marker.
bool WaitForFile(const std::string& path, pid_t child) {
  for (;;) {
    if (platform::FileExists(path)) return true;
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    ::usleep(10000);
  }
}

}  // namespace

// The child's side: skipped unless started by the tests below.
TEST(ChildWithOpenStore, Run) {
  const char* path = std::getenv(kChildStoreVariable);
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of a work-file test";
  platform::StartWorkFileCleanup();
  TQDB db;
  db.SetFileName(path);
  WriteFileBytes(std::string(path) + ".open", "");
  for (;;) ::pause();
}

struct EndingSignal {
  int signal_number;
  bool folder_removed_at_once;  // by the process itself; otherwise by the next start
};

class WorkFilesAfterTheEnd : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(WorkFilesAfterTheEnd, NoWorkFileOutlivesTheNextStart) {
  TTestDir dir;
  const std::string temp_root = dir.File("tmp");
  fs::create_directory(temp_root);
  const std::string path = dir.File("clips.qdb");
  WriteQdb(path, {{"k1", "secret clip"}, {"k2", "another"}});
  const std::string bytes = ReadFileBytes(path);

  const pid_t child = StartChildWithOpenStore(path, temp_root);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForFile(path + ".open", child)) << "the child did not open the store";
  ASSERT_EQ(OurFolders(temp_root).size(), 1u);
  EXPECT_GE(FilesIn(OurFolders(temp_root)[0]).size(), 3u) << "lock and two work files";
  ASSERT_EQ(::kill(child, GetParam().signal_number), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), GetParam().signal_number);
  EXPECT_EQ(ReadFileBytes(path), bytes) << "the file changed";

  if (GetParam().folder_removed_at_once) {
    EXPECT_TRUE(OurFolders(temp_root).empty()) << "the work files survived the signal";
    return;
  }
  ASSERT_EQ(OurFolders(temp_root).size(), 1u) << "a killed process cannot clean up";
  // The next start of a program of ours, with the same temporary root.
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir != nullptr ? old_tmpdir : "";
  ::setenv("TMPDIR", temp_root.c_str(), 1);
  const int removed = platform::RemoveStaleTempFolders();
  if (old_tmpdir != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(removed, 1);
  EXPECT_TRUE(OurFolders(temp_root).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, WorkFilesAfterTheEnd,
                         ::testing::Values(EndingSignal{SIGKILL, false},
                                           EndingSignal{SIGTERM, true}, EndingSignal{SIGINT, true},
                                           EndingSignal{SIGHUP, true}),
                         [](const auto& info) {
                           return "signal" + std::to_string(info.param.signal_number);
                         });
