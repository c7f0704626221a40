// Runs the qdb-tool binary's list, get and check on containers made with the QDB builder and
// checks exit status, stdout and stderr, and that no run changes, creates or rewrites a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/sample/qdb_builder.h"
#include "tests/support/damaged_indexes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_reader.h"

namespace {

// Every run's stdout and stderr are searched for this text, so no expected output may contain it.
constexpr const char* kPassword = "s3cr3t-pw";

// status stays -1 only if it is never set; out and err hold the whole capture files of one run.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// argv[0] is the built tool's path, and the list ends with the null pointer execv needs. The other
// pointers point into the strings of args, so args must stay alive and unchanged until execv.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(QDB_TOOL));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Retries waitpid when a signal interrupts it. A normal exit gives its code, and a death by signal
// gives 128 plus the signal number, so SIGKILL (9) reads as 137, which no expected status equals.
int ExitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs qdb-tool in a new session (so it has no controlling terminal) with stdin from
// /dev/null and stdout and stderr caught in files of dir.
RunResult RunTool(std::vector<std::string> args, const TTestDir& dir) {
  // Both capture files are truncated by every run, so each case reads only its own output.
  const std::string out = dir.File("stdout"), err = dir.File("stderr");
  std::vector<char*> argv = Argv(args);
  const pid_t pid = fork();
  if (pid == 0) {
    // Without a controlling terminal the tool cannot prompt for a password, which the "no
    // terminal" case depends on.
    setsid();
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // execv returns only on failure; _exit then ends the forked copy at once with 127, without
    // running the test process's exit handlers.
    execv(QDB_TOOL, argv.data());
    _exit(127);
  }
  RunResult result;
  // The child is reaped before its files are read, so the captured output is complete.
  result.status = ExitStatus(pid);
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  return result;
}

// Holds both contents and modification time, so a rewrite that puts back the same bytes still
// shows as a change.
struct FileState {
  std::string bytes;
  timespec mtime{};
};

// A failed stat is recorded as a test failure, and the state is still returned, with a zero time.
FileState StateOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {ReadFileBytes(path), st.st_mtim};
}

// Each test gets its own dir_. files_ names every container Make built; the end of Invocations
// checks each of them for changes.
class StoreCommandsTest : public ::testing::Test {
 protected:
  // Building the same name again overwrites both the file and its files_ entry, as the
  // damaged-index test does with index.qdb for each case.
  std::string Make(const std::string& name, const std::vector<TBuildItem>& items,
                   const TBuildOptions& options = {}) {
    const std::string path = dir_.File(name);
    WriteQdb(path, items, options);
    // A fixed, old modification time: any rewrite would show as a change.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    files_[name] = path;
    return path;
  }

  // Covers a value with NUL, LF, 0xFF and CR LF bytes, and an item the list table shows with flags
  // 0x00000002, 13 stored bytes and 3004 expanded bytes. It also has an empty value and a key
  // holding a control byte and a backslash.
  std::vector<TBuildItem> PlainItems() {
    return {{"alpha", "abc"},
            {"Beta", std::string("\0\n\xff\r\n", 5)},
            {"comp", std::string(3000, 'z') + "tail", false, true},
            {"empty", ""},
            {"k\x01y\\", "odd key"}};
  }

  TTestDir dir_;
  std::map<std::string, std::string> files_;
};

TEST_F(StoreCommandsTest, Invocations) {
  const std::string plain = Make("plain.qdb", PlainItems());
  TBuildOptions prot_options;
  prot_options.Password = kPassword;
  const std::string prot = Make("prot.qdb", {{"one", "protected bytes"}}, prot_options);
  TBuildOptions cs_options;
  cs_options.CaseSensitive = true;
  // The check case expects 2 items and 1 system item from these three entries. Clip and clip
  // differ only in case, so get must tell them apart.
  const std::string cs =
      Make("cs.qdb", {{"Clip", "upper"}, {"clip", "lower"}, CaseSensitiveItem()}, cs_options);
  TBuildOptions keep;
  keep.KeepOrder = true;
  const std::string ascending = Make("ascending.qdb", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, keep);
  // Key a appears twice, with b written first, which gives the duplicate-key finding for 'a'.
  const std::string duplicate = Make("dup.qdb", {{"b", "1"}, {"a", "2"}, {"a", "3"}}, keep);
  TBuildItem outside{"bad", "x"};
  // The 4 bytes of good sit at offset 0 and the 1 byte of x at 4, making a 5-byte data section.
  // Offset 4 plus length 999 reaches 1003, past its end.
  outside.Length = 999;
  const std::string range = Make("range.qdb", {{"good", "fine"}, outside});
  TBuildItem damaged{"zip", std::string("\xff\xff\x01", 3)};
  damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
  const std::string broken = Make("broken.qdb", {{"good", "fine"}, damaged});
  TBuildOptions bad_magic;
  // A wrong magic keeps the file from opening, so check reports it as corrupt on stderr instead of
  // listing problems.
  bad_magic.Magic = std::string("XDB\0", 4);
  const std::string corrupt = Make("corrupt.qdb", {{"a", "1"}}, bad_magic);

  const std::string pw_file = dir_.File("pw");
  // Only the first line counts, with its CR LF removed. The protected cases open the file with it,
  // which shows the second line is ignored.
  WriteFileBytes(pw_file, std::string(kPassword) + "\r\nsecond line\n");
  const std::string wrong_pw_file = dir_.File("wrong");
  // No line break at all, so the whole file is one wrong password.
  WriteFileBytes(wrong_pw_file, "not it");
  // Private, as password files should be (others being able to read one gets a warning).
  for (const std::string& path : {pw_file, wrong_pw_file}) chmod(path.c_str(), 0600);
  const std::string missing = dir_.File("missing.qdb");
  const std::string no_extension = dir_.File("noext");  // the store would open noext.QDB
  // An existing, empty noext while noext.QDB is absent shows that the tool reports the name the
  // store would open; the end of the test checks that noext.QDB was never created.
  WriteFileBytes(no_extension, "");

  // Rows keep the store's navigation order, with Beta after alpha. The odd key prints escaped as 8
  // characters, and each row is padded so the STORED column ends in the same place.
  const std::string plain_table =
      "KEY       STORED  FLAGS       EXPANDED\n"
      "alpha          3  0x00000000         3\n"
      "Beta           5  0x00000000         5\n"
      "comp          13  0x00000002      3004\n"
      "empty          0  0x00000000         0\n"
      "k\\x01y\\\\       7  0x00000000         7\n";

  // out_has and err_has are substrings; an empty one always matches, since find("") returns 0.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::optional<std::string> out;  // exact stdout, when given
    std::string out_has;
    std::string err_has;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"list", {"list", plain}, 0, plain_table, "", ""},
      {"list after --", {"list", "--", plain}, 0, plain_table, "", ""},
      {"get binary", {"get", plain, "Beta"}, 0, std::string("\0\n\xff\r\n", 5), "", ""},
      {"get compressed", {"get", plain, "comp"}, 0, std::string(3000, 'z') + "tail", "", ""},
      {"get empty item", {"get", plain, "empty"}, 0, "", "", ""},
      {"get ignores case", {"get", plain, "ALPHA"}, 0, "abc", "", ""},
      {"get odd key", {"get", plain, "k\x01y\\"}, 0, "odd key", "", ""},
      {"get missing key", {"get", plain, "nope\x02"}, 1, "", "", "The key 'nope\\x02' does not exist"},
      {"check sound", {"check", plain}, 0,
       plain + ": ok, 5 items, 0 system items, keys ignoring case\n", "", ""},
      {"check case-sensitive", {"check", cs}, 0,
       cs + ": ok, 2 items, 1 system items, keys case-sensitive\n", "", ""},
      {"get exact case", {"get", cs, "clip"}, 0, "lower", "", ""},
      {"get other case", {"get", cs, "CLIP"}, 1, "", "", "The key 'CLIP' does not exist"},
      {"list protected", {"list", "--password-file", pw_file, prot}, 0, std::nullopt, "one", ""},
      {"get protected", {"get", "--password-file=" + pw_file, prot, "one"}, 0, "protected bytes", "", ""},
      {"wrong password", {"check", "--password-file", wrong_pw_file, prot}, 1, "", "",
       "The password you have provided is invalid"},
      {"no terminal", {"list", prot}, 1, "", "", "give it with --password-file PATH"},
      {"password file missing", {"list", "--password-file", dir_.File("none"), prot}, 1, "", "",
       "cannot read the password file"},
      {"missing file", {"list", missing}, 1, "", "", "Could not find the file " + missing},
      {"missing .QDB", {"check", no_extension}, 1, "", "",
       "Could not find the file " + no_extension + ".QDB"},
      {"corrupt", {"check", corrupt}, 1, "", "", "The file " + corrupt + " is corrupt."},
      {"out of order", {"check", ascending}, 1, std::nullopt,
       "do not stand in the file in the order of case-insensitive key comparison", ""},
      {"duplicate keys", {"check", duplicate}, 1, std::nullopt,
       "main key 'a' is held by more than one entry", ""},
      {"range outside", {"check", range}, 1, std::nullopt,
       "main item 'bad': stored range at offset 4, length 999 lies outside the data section (5 bytes)", ""},
      {"not expandable", {"check", broken}, 1, std::nullopt,
       "main item 'zip': its compressed bytes do not expand", ""},
      {"list unreadable", {"list", broken}, 1, std::nullopt, "?\n", "item 'zip'"},
      {"no operand", {"list"}, 2, "", "", "usage: qdb-tool list"},
      {"one operand short", {"get", plain}, 2, "", "", "usage: qdb-tool get"},
      {"too many", {"check", plain, plain}, 2, "", "", "too many operands"},
      {"unknown option", {"list", "--bogus", plain}, 2, "", "", "unknown option '--bogus'"},
      {"option without value", {"list", plain, "--password-file"}, 2, "", "", "needs a file name"},
      {"option given twice", {"get", "--password-file", pw_file, "--password-file", wrong_pw_file, prot, "one"}, 2,
       "", "", "qdb-tool get: --password-file may be given only once"},
  };
  // clang-format on

  std::map<std::string, FileState> before;
  // States are taken after every container is built and before any run.
  for (const auto& [name, path] : files_) before[name] = StateOf(path);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTool(c.args, dir_);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    // A successful run must write nothing to stderr, which is why the password files were made
    // private above.
    if (c.status == 0) {
      EXPECT_EQ(r.err, "");
    }
    // This holds for every case, failures and the wrong-password run included.
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
  }

  // Opened read-only: not one byte, not the modification time, and nothing created.
  for (const auto& [name, path] : files_) {
    SCOPED_TRACE(name);
    const FileState after = StateOf(path);
    EXPECT_EQ(after.bytes, before[name].bytes);
    EXPECT_EQ(after.mtime.tv_sec, before[name].mtime.tv_sec);
    EXPECT_EQ(after.mtime.tv_nsec, before[name].mtime.tv_nsec);
  }
  // access fails for a name that does not exist, so neither the missing file nor noext.QDB was
  // created by any run.
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
  EXPECT_NE(access((no_extension + ".QDB").c_str(), F_OK), 0);
}

// The table of damaged indexes beside the harmless tails: check names each damage with exit 1
// (and how many whole entries follow when the count is too small), says "ok" for the tails.
TEST_F(StoreCommandsTest, CheckNamesEveryDamagedIndex) {
  // Every case reuses index.qdb, rebuilt by Make; a harmless tail must still open with six main
  // items.
  for (const TIndexCase& c : DamagedIndexCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = Make("index.qdb", c.Items, c.Options);
    const RunResult r = RunTool({"check", path}, dir_);
    // A damaged case must exit 1 and name the damage with both the common prefix and the case's
    // own words.
    if (c.Damaged) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.out.find("damaged index: "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.Words), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find(": ok, 6 items"), std::string::npos) << r.out;
    }
  }
}

// Reads from fd until text has been seen, the other side closes, or a generous guard expires
// (the guard only keeps a broken build from hanging the suite).
TEST_F(StoreCommandsTest, AsksForThePasswordOnTheTerminalWithoutEcho) {
  TBuildOptions options;
  options.Password = kPassword;
  const std::string prot = Make("prot.qdb", {{"one", "protected bytes"}}, options);
  const std::string out = dir_.File("stdout");

  std::vector<std::string> args = {"get", prot, "one"};
  std::vector<char*> argv = Argv(args);
  int master = -1;
  // forkpty gives the child a new session whose controlling terminal is the pseudo-terminal, and
  // stderr stays on it. stdin goes to /dev/null, so the password can reach the tool only through
  // the terminal. stdout goes to a file, so the item's bytes do not mix with the terminal text.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
  if (pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    execv(QDB_TOOL, argv.data());
    _exit(127);
  }
  std::string terminal;
  // The prompt names the file as it was given on the command line.
  const bool prompted = ReadUntil(master, terminal, "Password for " + prot + ": ");
  if (prompted) {
    const std::string line = std::string(kPassword) + "\n";
    EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Reads what the terminal shows after the answer, which the final echo check searches.
    ReadUntil(master, terminal, "");
  }
  close(master);
  const int status = ExitStatus(pid);
  // The assertion comes after close and the wait, so a missing prompt still leaves the child
  // reaped.
  ASSERT_TRUE(prompted) << terminal;
  EXPECT_EQ(status, 0) << terminal;
  EXPECT_EQ(ReadFileBytes(out), "protected bytes");
  // A pseudo-terminal echoes input by default, so the password would show up here unless the tool
  // turned echo off.
  EXPECT_EQ(terminal.find(kPassword), std::string::npos) << "the password was echoed";
}

}  // namespace
