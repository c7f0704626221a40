// The command line's POSIX-only cases: the password file's permission bits, the prompt on a
// pseudo-terminal, and a signal in the middle of a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_report.h"
#include "app/sample/sample_v4.h"
#include "app/v4/target_database.h"
#include "platform/utf8_path.h"
#include "qdb/store_passwords.h"
#include "tests/support/cli_samples.h"
#include "tests/support/program_run.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_reader.h"

namespace {

// A sample whose four version-3 files share the password "s3cret".
TProtectedSample AllProtected(const TTestDir& dir) {
  std::map<std::string, std::string> passwords;
  for (const char* name : kV3Files) passwords[name] = "s3cret";
  return MakeProtectedSample(dir, passwords);
}

// A password file that others can read works, with a warning that does not show the password.
TEST(TransferCli, ReadablePasswordFileIsWarnedAbout) {
  TTestDir dir;
  const TProtectedSample sample = MakeProtectedSample(dir, {{"notes.qdb", "Zq9"}});
  const std::string path = dir.File("password");
  WriteFileBytes(path, "Zq9\n");
  chmod(path.c_str(), 0644);
  const TProgramResult result = RunProgram(CliProgram(),
                                           {"--v3", sample.v3, "--v4", sample.v4, "--category-id",
                                            "1", "--quiet", "--password-file", path},
                                           dir.Path(), dir.File("config"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("other users can read the password file " + path), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Zq9"), std::string::npos);
}

// On a terminal: the prompt names the file by its full path (the folder was given relative)
// and hides what is typed; one answer serves every file with that password; a wrong answer is
// asked again after a line saying so and how many tries are left, three wrong ones end the run.
TEST(TransferCli, AsksOnTheTerminal) {
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int prompts;
    int status;
    std::vector<std::string> notices;  // seen before the prompts, in order
  } cases[] = {
      {"asked once for four files", {"s3cret"}, 1, 0, {}},
      {"a wrong answer, then the right one",
       {"nope", "s3cret"},
       2,
       0,
       {"The last password did not open this file. 2 tries left."}},
      {"three wrong answers",
       {"nope", "nein", "non"},
       3,
       1,
       {"The last password did not open this file. 2 tries left.",
        "The last password did not open this file. 1 try left."}},
      // A character Windows-1252 lacks is refused and asked again: no try is lost.
      {"a refused character between wrong answers",
       {"nope", "\xE2\x98\x83", "nein", "s3cret"},
       4,
       0,
       {"The last password did not open this file. 2 tries left.",
        std::string(kPasswordCharacterRefusal) + "\r\n2 tries left.",
        "The last password did not open this file. 1 try left."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const TProtectedSample sample = AllProtected(dir);
    const std::string out = dir.File("terminal-stdout");
    int master = -1;
    const std::string relative_v3 =
        std::filesystem::path(sample.v3).lexically_relative(std::filesystem::current_path());
    const int pid = StartOnTerminal(
        {CliProgram(), "--v3", relative_v3, "--v4", sample.v4, "--category-id", "1", "--quiet"},
        out, master);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
    const std::string prompt = "Password for " + sample.v3 + "/brevillon.qdb: ";
    std::string terminal;
    int prompts = 0;
    for (const std::string& answer : c.answers) {
      if (!ReadUntil(master, terminal, prompt, prompts + 1)) break;
      ++prompts;
      const std::string line = answer + "\n";
      EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    ReadUntil(master, terminal, "", 0);
    close(master);
    const int status = WaitForExit(pid);
    EXPECT_EQ(prompts, c.prompts) << terminal;
    EXPECT_EQ(status, c.status) << terminal;
    std::size_t at = 0;
    for (const std::string& notice : c.notices) {
      at = terminal.find(notice + "\r\n" + prompt, at);
      EXPECT_NE(at, std::string::npos) << notice << "\n" << terminal;
      if (at == std::string::npos) break;
      ++at;
    }
    if (c.notices.empty()) {
      EXPECT_EQ(terminal.find("did not open"), std::string::npos) << terminal;
    }
    for (const std::string& answer : c.answers) {
      EXPECT_EQ(terminal.find(answer), std::string::npos) << "echoed: " << terminal;
    }
    const bool refused =
        std::find(c.answers.begin(), c.answers.end(), "\xE2\x98\x83") != c.answers.end();
    EXPECT_EQ(terminal.find(kPasswordCharacterRefusal) != std::string::npos, refused) << terminal;
    EXPECT_EQ(ReadStoredClips(TargetDatabasePath(sample.v4)).size(),
              c.status == 0 ? static_cast<std::size_t>(kSampleClips) : 0u);
  }
}

// At the password question, Ctrl-C ends the program as a stop (exit 130) and Ctrl+D is a
// cancel, not an empty password (exit 1, no try used, the message says how to give it); either
// way nothing is written.
TEST(TransferCli, CtrlCOrCtrlDAtThePasswordQuestion) {
  const struct {
    const char* name;
    bool interrupt;  // Ctrl-C (SIGINT), otherwise Ctrl+D typed
    int status;
    std::string said;  // after the version-3 folder
  } cases[] = {
      {"Ctrl-C", true, 130, "Stopped at the password question for {v3}"},
      {"Ctrl+D", false, 1,
       "Cancelled: no password was given for {v3}/brevillon.qdb (the input ended, Ctrl+D). "
       "Nothing was written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const TProtectedSample sample = AllProtected(dir);
    int master = -1;
    const int pid = StartOnTerminal(
        {CliProgram(), "--v3", sample.v3, "--v4", sample.v4, "--category-id", "1", "--quiet"},
        dir.File("terminal-stdout"), master);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
    std::string terminal;
    ASSERT_TRUE(ReadUntil(master, terminal, "Password for "));
    if (c.interrupt) {
      kill(pid, SIGINT);
    } else {
      EXPECT_EQ(write(master, "\x04", 1), 1);
    }
    ReadUntil(master, terminal, "", 0);
    close(master);
    EXPECT_EQ(WaitForExit(pid), c.status) << terminal;
    std::string said = c.said;
    said.replace(said.find("{v3}"), 4, sample.v3);
    EXPECT_NE(terminal.find(said), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("did not open"), std::string::npos) << terminal;
    EXPECT_TRUE(ReadStoredClips(TargetDatabasePath(sample.v4)).empty());
  }
}

// SIGTERM in the middle of a run: the run ends after a whole clip, says what it wrote and
// exits 130; the version-3 files are still closed as usual.
TEST(TransferCliSignal, StopsBetweenClipsAndSaysWhatItWrote) {
  // Enough clips that writing them lasts well beyond its first commit.
  TSample sample({"--clips", "20000", "--payload-size", "64"});
  TTestDir out;
  const TStartedProgram run = StartProgram(
      CliProgram(), {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1", "--read-only"},
      out.Path(), sample.config);
  ASSERT_NE(run.Id(), 0);
  // Signalled once the database file has grown, that is once writing has begun (it ends on
  // its own otherwise). Only the file's size is looked at: a reader would take the database's
  // lock and make the run's next insert fail as busy.
  const auto initial_size = std::filesystem::file_size(sample.db);
  for (int i = 0; i < 20000; ++i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(sample.db, error);
    if (!error && size > initial_size) break;
    usleep(500);
  }
  kill(static_cast<pid_t>(run.Id()), SIGTERM);
  const TProgramResult result = FinishProgram(run);
  if (result.status == 0) GTEST_SKIP() << "the run ended before the signal arrived";
  ASSERT_EQ(result.status, 130) << result.err;
  const std::int64_t rows = CountRows(sample.db, "CLIPDATA");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 20000);
  // Whole clips only: every row has its payload.
  EXPECT_EQ(CountRows(sample.db, "Blobs WHERE CLIPID IS NOT NULL"), rows);
  EXPECT_EQ(CountRows(sample.db, "Blobs"), rows);
  const std::string n = std::to_string(rows);
  EXPECT_EQ(result.out, "Finished inserting: " + n + " items\nVerified: " + n + " clips and " + n +
                            " payloads read back identical\n");
  EXPECT_NE(result.err.find("Stopped on request after " + n +
                            " of 20000 clips had been written into category \"General\" (id 1), "
                            "CLIPDATA rows 1 "
                            "to " +
                            n +
                            "; no clip was left half-written.\nRun again with "
                            "--skip-existing to write the remaining clips.\n"),
            std::string::npos)
      << result.err;
  // The record the ending names holds the clips that stand.
  const TRunRecord record = ReadRecord(RecordNamed(result.err));
  EXPECT_EQ(record.Outcome, "stopped");
  EXPECT_EQ(record.ExitStatus, 130);
  EXPECT_EQ(record.Count("clips written"), rows);
  EXPECT_EQ(static_cast<std::int64_t>(record.Rows.size()), rows);
}

// A folder of its own for a started program's output.
std::string OutputFolder(const TSample& sample, const std::string& name) {
  const std::string folder = sample.dir.File(name);
  std::filesystem::create_directories(folder);
  return folder;
}

// Sets an environment variable for its life, and puts the former value back.
class TEnvironment {
 public:
  TEnvironment(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvironment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Waits until the database file has grown past size (writing has begun), at most ten seconds.
// Only the size is looked at: a reader would take the database's lock.
bool WaitForGrowth(const std::string& db, std::uintmax_t size) {
  for (int i = 0; i < 20000; ++i) {
    std::error_code error;
    if (std::filesystem::file_size(db, error) > size && !error) return true;
    usleep(500);
  }
  return false;
}

// Starts a run of the whole sample (output in the folder name) and returns once it writes.
TStartedProgram StartWritingRun(const TSample& sample, const std::string& name,
                                std::vector<std::string> extra = {}) {
  const auto initial = std::filesystem::file_size(sample.db);
  std::vector<std::string> args = {"--v3",          sample.v3, "--v4",   sample.v4,
                                   "--category-id", "1",       "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  TStartedProgram run = StartProgram(CliProgram(), args, OutputFolder(sample, name), sample.config);
  if (run.Id() != 0) {
    EXPECT_TRUE(WaitForGrowth(sample.db, initial)) << "the run never wrote";
  }
  return run;
}

// "device:inode" of a file as /proc/locks shows it ("MAJOR:MINOR:INODE", the numbers of the
// device in hexadecimal).
std::string FileId(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "missing " + path;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return id;
}

// The files on which process pid holds a flock, as FileId gives them.
std::vector<std::string> FlockedFiles(std::uint64_t pid) {
  std::vector<std::string> files;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, file;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiting lock
    fields >> mode >> access >> owner >> file;
    if (kind == "FLOCK" && owner == std::to_string(pid)) files.push_back(file);
  }
  return files;
}

std::string Dump(const std::string& db) {
  std::string text;
  for (const TStoredClip& clip : ReadStoredClips(db)) {
    text += std::to_string(clip.RowID) + " " + std::to_string(clip.CatID) + " " + clip.Name + " " +
            clip.Notes + "\n";
  }
  for (const TStoredBlob& blob : ReadStoredBlobs(db)) {
    text += "blob " + std::to_string(blob.RowID) + " " +
            (blob.ClipID ? std::to_string(*blob.ClipID) : "NULL") + " " +
            std::to_string(blob.Item ? blob.Item->size() : 0) + "\n";
  }
  return text;
}

// Ctrl-C while another program (Brevillon 4) holds the database: the run, waiting for it, says
// so after a second, and the signal ends the wait at once: stopped (exit 130), nothing
// half-written. Once the other program has let go, --skip-existing gives the database of a run
// that was never stopped.
TEST(TransferCliSignal, StopWhileTheDatabaseIsHeldEndsAsStopped) {
  const std::vector<std::string> make = {"--clips", "40", "--payload-size", "100"};
  TSample clean(make);
  ASSERT_EQ(clean.Run({"--category-id", "1", "--quiet"}).status, 0);
  TSample sample(make);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(sample.db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO Categories (CATNAME) VALUES ('x')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const TStartedProgram run =
      StartProgram(CliProgram(), {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1"},
                   OutputFolder(sample, "held"), sample.config);
  ASSERT_NE(run.Id(), 0);
  const std::string err_file = run.Folder() + "/stderr";
  bool waiting = false;
  for (int i = 0; i < 600 && !waiting; ++i) {
    usleep(50000);
    std::ifstream err(err_file);
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    waiting = text.find(transfer_msg::kWaitingForDatabase) != std::string::npos;
  }
  EXPECT_TRUE(waiting) << "the run never said it waits";
  kill(static_cast<pid_t>(run.Id()), SIGINT);
  const TProgramResult result = FinishProgram(run);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_NE(result.err.find("Stopped"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("failed"), std::string::npos) << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"),
            CountRows(sample.db, "Blobs WHERE CLIPID IS NOT NULL"));
  EXPECT_EQ(CountRows(sample.db, "Blobs WHERE CLIPID IS NULL"), 0);

  ASSERT_EQ(sample.Run({"--category-id", "1", "--skip-existing", "--quiet"}).status, 0);
  EXPECT_EQ(Dump(sample.db), Dump(clean.db));
}

// While another program holds the database, the command line says so on one line per wait:
// while it lists the categories, while the dry run's check reads, and while the run's check
// before writing reads. The other program lets go after the line, and the run goes through.
TEST(TransferCliWait, OneWaitingLinePerWait) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list-categories"},
        std::vector<std::string>{"--category-id", "1", "--dry-run"},
        std::vector<std::string>{"--category-id", "1"}}) {
    SCOPED_TRACE(args.back());
    TSample sample;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sample.db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO Categories (CATNAME) VALUES ('x')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::vector<std::string> full = {"--v3", sample.v3, "--v4", sample.v4};
    full.insert(full.end(), args.begin(), args.end());
    const TStartedProgram run =
        StartProgram(CliProgram(), full, OutputFolder(sample, "held"), sample.config);
    ASSERT_NE(run.Id(), 0);
    bool waiting = false;
    for (int i = 0; i < 100 && !waiting; ++i) {
      usleep(50000);
      std::ifstream err(run.Folder() + "/stderr");
      const std::string text((std::istreambuf_iterator<char>(err)),
                             std::istreambuf_iterator<char>());
      waiting = text.find(transfer_msg::kWaitingForDatabase) != std::string::npos;
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const TProgramResult result = FinishProgram(run);
    EXPECT_TRUE(waiting) << "it never said it waits";
    EXPECT_EQ(result.status, 0) << result.err;
    std::size_t lines = 0;
    for (std::size_t at = result.err.find(transfer_msg::kWaitingForDatabase);
         at != std::string::npos; at = result.err.find(transfer_msg::kWaitingForDatabase, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << result.err;
  }
}

// kill -9 at many moments of a default run: never a row without its payload, never a payload
// without its clip, and --skip-existing then gives exactly the database of one clean run.
TEST(TransferCliKill, KilledRunLeavesWholeClipsOnly) {
  const std::vector<std::string> make = {"--clips", "600", "--payload-size", "300"};
  TSample clean(make);
  ASSERT_EQ(clean.Run({"--category-id", "1", "--read-only", "--quiet"}).status, 0);
  const std::string expected = Dump(clean.db);
  int killed_while_writing = 0;
  for (const int delay_us : {0, 3000, 10000, 30000, 80000, 200000}) {
    SCOPED_TRACE("killed " + std::to_string(delay_us) + " us after writing began");
    TSample sample(make);
    const TStartedProgram run = StartWritingRun(sample, "run", {"--read-only"});
    ASSERT_NE(run.Id(), 0);
    usleep(static_cast<useconds_t>(delay_us));
    kill(static_cast<pid_t>(run.Id()), SIGKILL);
    const TProgramResult result = FinishProgram(run);
    // The killed run's journal is rolled back by the next connection that may write.
    ExecSampleSql(sample.db, "SELECT count(*) FROM sqlite_master");
    const std::int64_t rows = CountRows(sample.db, "CLIPDATA");
    if (result.status != 0 && rows < 600) ++killed_while_writing;
    EXPECT_EQ(CountRows(sample.db,
                        "CLIPDATA c WHERE NOT EXISTS (SELECT 1 FROM Blobs b WHERE "
                        "b.CLIPID = c.ROWID)"),
              0);
    EXPECT_EQ(CountRows(sample.db, "Blobs WHERE CLIPID IS NULL"), 0);
    if (result.status != 0 && rows > 0 && rows < 600) {
      // Killed while writing: the record kept when writing began is there, and says the run
      // did not end.
      int running = 0;
      for (const auto& entry : std::filesystem::directory_iterator(
               sample.config + "/.local/state/brevillon-transfer/records")) {
        if (entry.path().extension() != ".txt") continue;
        running += ReadRecord(TextOf(entry.path())).Outcome == kOutcomeRunning ? 1 : 0;
      }
      EXPECT_EQ(running, 1);
    }
    const TProgramResult again =
        sample.Run({"--category-id", "1", "--read-only", "--quiet", "--skip-existing"});
    EXPECT_TRUE(again.status == 0) << again.err;
    EXPECT_EQ(Dump(sample.db), expected);
  }
  EXPECT_GT(killed_while_writing, 0) << "no kill arrived while the run was writing";
}

// A second run on the same folder or database while a first one writes is refused at once,
// writing nothing; the first goes on undisturbed.
TEST(TransferCliLock, SecondRunIsRefused) {
  TSample sample({"--clips", "3000", "--payload-size", "300"});
  const TStartedProgram first = StartWritingRun(sample, "first");
  ASSERT_NE(first.Id(), 0);
  const struct {
    std::vector<std::string> extra;
    std::string refusal;
  } cases[] = {
      {{}, "Another transfer is using the version-3 folder " + sample.v3 + ": "},
      {{"--read-only"}, "Another transfer is using the database " + sample.db + ": "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--category-id", "1", "--skip-existing"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const TProgramResult second = sample.Run(args);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err.find(c.refusal), 0u) << second.err;
    EXPECT_NE(second.err.find("Nothing was written"), std::string::npos);
  }
  // As the system shows them: the run's flocks sit on its own lock files (and the version-3
  // files it has open), none on the database, which SQLite alone locks; a flock on the
  // database is free for anyone.
  const std::string db_lock = sample.db + ".transfer-lock";
  const std::vector<std::string> flocks = FlockedFiles(first.Id());
  EXPECT_NE(std::find(flocks.begin(), flocks.end(), FileId(db_lock)), flocks.end());
  EXPECT_NE(
      std::find(flocks.begin(), flocks.end(), FileId(sample.v3 + "/.brevillon-transfer.lock")),
      flocks.end());
  EXPECT_EQ(std::find(flocks.begin(), flocks.end(), FileId(sample.db)), flocks.end());
  const int db_fd = open(sample.db.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(db_fd, 0);
  EXPECT_EQ(flock(db_fd, LOCK_EX | LOCK_NB), 0) << "the database is flocked";
  close(db_fd);
  const TProgramResult result = FinishProgram(first);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 3000);
  EXPECT_EQ(CountRows(sample.db, "Blobs"), 3000);
  // The lock files went with the run.
  EXPECT_FALSE(std::filesystem::exists(sample.v3 + "/.brevillon-transfer.lock"));
  EXPECT_FALSE(std::filesystem::exists(db_lock));
}

// Killed while writing, a run leaves its two lock files, unlocked; the next start of any
// program of ours removes them, and a new run is not refused.
TEST(TransferCliKill, LockFilesAreRemovedAtNextStart) {
  TSample sample({"--clips", "3000", "--payload-size", "300"});
  const TStartedProgram run = StartWritingRun(sample, "run");
  ASSERT_NE(run.Id(), 0);
  kill(static_cast<pid_t>(run.Id()), SIGKILL);
  FinishProgram(run);
  const std::string locks[] = {sample.v3 + "/.brevillon-transfer.lock",
                               sample.db + ".transfer-lock"};
  for (const std::string& lock : locks) EXPECT_TRUE(std::filesystem::exists(lock)) << lock;
  const TProgramResult next = sample.Run({"--list-categories"});
  EXPECT_EQ(next.status, 0) << next.err;
  for (const std::string& lock : locks) EXPECT_FALSE(std::filesystem::exists(lock)) << lock;
  const TProgramResult again = sample.Run({"--category-id", "1", "--skip-existing", "--quiet"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 3000);
}

// A version-3 folder on a read-only medium: without --read-only the run is refused before
// anything is written, saying why and what --read-only does (never "another transfer"); with
// it the run goes on and leaves the folder as it is.
TEST(TransferCliLock, FolderThatCannotBeWritten) {
  TSample sample({"--clips", "20"});
  TSmallFileSystem medium(1024);
  if (!medium.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  for (const auto& entry : std::filesystem::directory_iterator(sample.v3)) {
    std::filesystem::copy_file(entry.path(), medium.File(entry.path().filename().string()));
  }
  ASSERT_TRUE(medium.RemountReadOnly());
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--v3",          medium.Path(), "--v4",   sample.v4,
                                     "--category-id", "1",           "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(CliProgram(), args, sample.dir.Path(), sample.config);
  };
  // The dry run ends as the run does, for the same reason, and with --read-only as it does.
  const TProgramResult dry = run({"--dry-run"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_NE(dry.err.find("The version-3 folder " + medium.Path() +
                         " cannot be written (Read-only file system)"),
            std::string::npos)
      << dry.err;
  EXPECT_EQ(run({"--dry-run", "--read-only"}).status, 0);

  const TProgramResult refused = run({});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.find("The version-3 folder " + medium.Path() +
                             " cannot be written (Read-only file system)"),
            0u)
      << refused.err;
  EXPECT_NE(refused.err.find("Nothing was written. Give --read-only"), std::string::npos);
  EXPECT_EQ(refused.err.find("Another transfer"), std::string::npos);
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);
  EXPECT_FALSE(std::filesystem::exists(sample.db + ".transfer-lock"));

  const TProgramResult read_only = run({"--read-only"});
  EXPECT_EQ(read_only.status, 0) << read_only.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 20);
}

// A drive too small for the rows: the run refuses to start, saying how much is free and about
// how much it needs, and the dry run says the same with the same status.
TEST(TransferCliSpace, TooLittleFreeSpaceIsRefusedBeforeWriting) {
  TSample sample({"--clips", "400"});
  TSmallFileSystem medium(256);
  if (!medium.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  std::filesystem::copy_file(sample.db, medium.File("brevillon.db3"));
  const std::string before = ReadFileBytes(medium.File("brevillon.db3"));
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--v3",          sample.v3, "--v4",   medium.Path(),
                                     "--category-id", "1",       "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(CliProgram(), args, sample.dir.Path(), sample.config);
  };
  const std::string reason = "The drive of the version-4 folder " + medium.Path() + " has ";
  const TProgramResult dry = run({"--dry-run", "--read-only"});
  const TProgramResult refused = run({"--read-only"});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(refused.status, 1);
  for (const std::string& err : {dry.err, refused.err}) {
    EXPECT_NE(err.find(reason), std::string::npos) << err;
    EXPECT_NE(err.find("free; the transfer needs about"), std::string::npos) << err;
  }
  EXPECT_EQ(ReadFileBytes(medium.File("brevillon.db3")), before);
}

// A version-3 file that another program saved during the run is not overwritten: the run's
// copy is saved beside it as 1.NAME, the ending names it, and the exit status is 3.
TEST(TransferCliConflict, ChangedFileIsNamedAndExitIs3) {
  TSample sample({"--clips", "3000", "--payload-size", "300"});
  const TStartedProgram run = StartWritingRun(sample, "run");
  ASSERT_NE(run.Id(), 0);
  const std::string details = sample.v3 + "/brevillon.qdb";
  const struct timeval then[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(utimes(details.c_str(), then), 0);
  const TProgramResult result = FinishProgram(run);
  if (result.status == 0 && result.err.empty()) GTEST_SKIP() << "the run ended first";
  EXPECT_EQ(result.status, 3) << result.err;
  const std::string copy = sample.v3 + "/1.brevillon.qdb";
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_NE(result.err.find("saved as " + copy + " beside it"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("is not in this transfer: close that program and run again with "
                            "--skip-existing to bring it over."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 3000);
}

// A copy across file systems cut short by kill -9 (the version-3 files rewritten from a
// temporary folder on another file system) is removed by the next start of the program, with
// the run's lock file.
TEST(TransferCliKill, LeftoverCopyIsRemovedAtNextStart) {
  char shm_template[] = "/dev/shm/brevillon-test-XXXXXX";
  if (mkdtemp(shm_template) == nullptr) GTEST_SKIP() << "no /dev/shm";
  struct TRemove {
    std::string path;
    ~TRemove() { std::filesystem::remove_all(path); }
  } shm_root{shm_template};
  TSample sample({"--clips", "3000", "--payload-size", "20000"});
  // The run's temporary folder on another file system than the version-3 folder.
  const TEnvironment tmpdir("TMPDIR", shm_root.path);
  const TStartedProgram run = StartProgram(
      CliProgram(), {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1", "--quiet"},
      OutputFolder(sample, "run"), sample.config);
  ASSERT_NE(run.Id(), 0);
  std::string partial;
  for (int i = 0; i < 600000 && partial.empty(); ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(sample.v3, error)) {
      if (entry.path().filename().string().find(".partial-") != std::string::npos) {
        partial = entry.path().string();
      }
    }
    if (partial.empty()) usleep(100);
  }
  kill(static_cast<pid_t>(run.Id()), SIGKILL);
  FinishProgram(run);
  if (partial.empty() || !std::filesystem::exists(partial)) {
    GTEST_SKIP() << "the kill did not arrive during a copy";
  }
  EXPECT_TRUE(std::filesystem::exists(sample.v3 + "/.brevillon-transfer.lock"));
  const TProgramResult next = sample.Run({"--list-categories"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(sample.v3 + "/.brevillon-transfer.lock"));
}

// A run through other names of the folder or the database that a first run uses (a link to
// the folder, a link to the database file in a folder of its own, a link to the version-3
// folder) is refused as another transfer, and the first goes on.
TEST(TransferCliLock, RunThroughALinkIsRefused) {
  TSample sample({"--clips", "3000", "--payload-size", "300"});
  // A second database for the version-3 case, so that only the folder's lock is met.
  const std::string other_v4 = sample.dir.File("other-v4");
  std::filesystem::create_directory(other_v4);
  std::filesystem::copy_file(sample.db, TargetDatabasePath(other_v4));
  const std::string v4_link = sample.dir.File("v4-link");
  std::filesystem::create_directory_symlink(sample.v4, v4_link);
  const std::string db_link_folder = sample.dir.File("db-link");
  std::filesystem::create_directory(db_link_folder);
  std::filesystem::create_symlink(sample.db, TargetDatabasePath(db_link_folder));
  const std::string v3_link = sample.dir.File("v3-link");
  std::filesystem::create_directory_symlink(sample.v3, v3_link);

  const TStartedProgram first = StartWritingRun(sample, "first");
  ASSERT_NE(first.Id(), 0);
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"--v3", sample.v3, "--v4", v4_link, "--read-only"},
       "Another transfer is using the database " + TargetDatabasePath(v4_link) + ": "},
      {{"--v3", sample.v3, "--v4", db_link_folder, "--read-only"},
       "Another transfer is using the database " + TargetDatabasePath(db_link_folder) + ": "},
      {{"--v3", v3_link, "--v4", other_v4},
       "Another transfer is using the version-3 folder " + v3_link + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    std::vector<std::string> args = c.args;
    for (const char* more : {"--category-id", "1", "--skip-existing", "--quiet"})
      args.push_back(more);
    const TProgramResult second = RunProgram(CliProgram(), args, sample.dir.Path(), sample.config);
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_EQ(second.err.find(c.refusal), 0u) << second.err;
  }
  const TProgramResult result = FinishProgram(first);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 3000);
  EXPECT_EQ(CountRows(TargetDatabasePath(other_v4), "CLIPDATA"), 0);
  EXPECT_FALSE(std::filesystem::exists(sample.db + ".transfer-lock"));
  EXPECT_FALSE(std::filesystem::exists(TargetDatabasePath(db_link_folder) + ".transfer-lock"));
}

// A program refused because a transfer holds the locks, and signalled a few milliseconds after
// its start (in the middle of its try for the lock, at many moments), removes nothing of that
// transfer's: both lock files stay, locked, and a further run is still refused.
TEST(TransferCliLock, RefusedRunSignalledAtOnceLeavesTheLocksOfTheRunningOne) {
  TSample sample({"--clips", "5"});
  TRunLocks running;
  ASSERT_EQ(running.Take(sample.v3, sample.v4), "");
  const std::string locks[] = {sample.v3 + "/.brevillon-transfer.lock",
                               sample.db + ".transfer-lock"};
  const std::string out = OutputFolder(sample, "refused");
  for (int attempt = 0; attempt < 60; ++attempt) {
    const bool read_only = attempt % 2 == 1;  // refused at the database's lock
    std::vector<std::string> args = {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1"};
    if (read_only) args.push_back("--read-only");
    const TStartedProgram refused = StartProgram(CliProgram(), args, out, sample.config);
    ASSERT_NE(refused.Id(), 0);
    usleep(static_cast<useconds_t>((attempt / 2) * 250));
    kill(static_cast<pid_t>(refused.Id()), attempt % 4 < 2 ? SIGTERM : SIGINT);
    FinishProgram(refused);
    for (const std::string& lock : locks) {
      ASSERT_TRUE(std::filesystem::exists(lock)) << lock << " removed, attempt " << attempt;
    }
  }
  const TProgramResult third = sample.Run({"--category-id", "1", "--quiet"});
  EXPECT_EQ(third.status, 1);
  EXPECT_EQ(third.err.find("Another transfer is using the version-3 folder"), 0u) << third.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);
}

// A signal while the program waits for the category list (another program holds the
// database before the start) is a stop: exit 130 and nothing written, never an end by the
// signal; the lock files go with it.
TEST(TransferCliSignal, SignalWhileWaitingForTheCategoryListIsAStop) {
  TSample sample({"--clips", "5"});
  const struct {
    std::vector<std::string> args;
    int signal_number;
  } cases[] = {
      {{"--list-categories"}, SIGTERM},
      {{"--category-id", "1"}, SIGINT},
      {{"--category-id", "1"}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + std::to_string(c.signal_number));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sample.db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::string> args = {"--v3", sample.v3, "--v4", sample.v4};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TStartedProgram run =
        StartProgram(CliProgram(), args, OutputFolder(sample, "held"), sample.config);
    ASSERT_NE(run.Id(), 0);
    usleep(500000);
    kill(static_cast<pid_t>(run.Id()), c.signal_number);
    const TProgramResult result = FinishProgram(run);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(result.err, "Stopped: nothing was written.\n");
    EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);
    EXPECT_FALSE(std::filesystem::exists(sample.v3 + "/.brevillon-transfer.lock"));
    EXPECT_FALSE(std::filesystem::exists(sample.db + ".transfer-lock"));
  }
}

// A partial copy that a killed program left beside a version-3 file is removed by the next
// run that rewrites the files, whatever temporary folder either had; one that a living program
// is making (it holds a lock on it) stays.
TEST(TransferCliKill, LeftoverCopyIsRemovedWhateverTheTemporaryFolder) {
  TSample sample({"--clips", "5"});
  const std::string left[] = {sample.v3 + "/brevillon.qdb.partial-Xy12ab",
                              sample.v3 + "/clipdata.qdb.partial-000001",
                              sample.v3 + "/notes.qdb.partial-zzzzzz"};
  for (const std::string& name : left) WriteFileBytes(name, std::string(1000, 'p'));
  const std::string held = sample.v3 + "/hotkeys.qdb.partial-held00";
  WriteFileBytes(held, "being made");
  const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  TTestDir own_temp;
  const TEnvironment tmpdir("TMPDIR", own_temp.Path());
  const TProgramResult run = sample.Run({"--category-id", "1", "--quiet"});
  close(holder);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& name : left) EXPECT_FALSE(std::filesystem::exists(name)) << name;
  EXPECT_TRUE(std::filesystem::exists(held));
}

}  // namespace
