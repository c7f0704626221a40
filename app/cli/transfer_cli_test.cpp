// Runs brevillon-transfer-cli on fresh sample data sets (made by brevillon-make-sample) and
// checks exit codes, output, the database and what became of the version-3 folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/sample/qdb_builder.h"
#include "app/sample/sample_v4.h"
#include "tests/support/damaged_indexes.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_reader.h"

extern char** environ;

namespace {

struct TResult {
  int status = -1;
  std::string out, err;
};

// Starts the program with its output in files of the folder and HOME and XDG_CONFIG_HOME set
// to config, so that no setting of the user's own reaches it. Returns its process id (0 when
// it could not start).
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& config) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (!var.starts_with("HOME=") && !var.starts_with("XDG_CONFIG_HOME=")) env.push_back(var);
  }
  env.push_back("HOME=" + config);
  env.push_back("XDG_CONFIG_HOME=" + config);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argv = pointers(argv_text), envp = pointers(env);

  const std::string out = folder + "/stdout", err = folder + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A session of its own: the program has no controlling terminal, whatever runs the tests.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : 0;
}

// Waits for the program started in folder and collects its exit status and output.
TResult FinishProgram(pid_t pid, const std::string& folder) {
  TResult result;
  if (pid == 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(folder + "/stdout");
  result.err = ReadFileBytes(folder + "/stderr");
  return result;
}

TResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& config) {
  return FinishProgram(StartProgram(program, args, folder, config), folder);
}

// Every file of a folder with its inode and bytes: a file rewritten in place of the old one
// has a new inode even when its bytes came out the same.
using TSnapshot = std::map<std::string, std::pair<ino_t, std::string>>;
TSnapshot Snapshot(const std::string& folder) {
  TSnapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    stat(entry.path().c_str(), &st);
    files[entry.path().filename()] = {st.st_ino, ReadFileBytes(entry.path())};
  }
  return files;
}

// stdout of a run that wrote the sample's twelve clips (eleven payloads) into an empty
// category.
std::string Finished(const std::string& category, int id) {
  return "Finished inserting: 12 items\nVerified: 12 clips and 11 payloads read back "
         "identical\nDone: 12 clips written into category \"" +
         category + "\" (id " + std::to_string(id) + "), CLIPDATA rows 1 to 12.\n";
}

const std::string kCli = std::string(BIN_DIR) + "/brevillon-transfer-cli";
const std::string kMakeSample = std::string(BIN_DIR) + "/brevillon-make-sample";
constexpr const char* kCategories =
    "General - InternalID:1\nWork - InternalID:2\nSnippets - InternalID:3\n";
constexpr int kSampleClips = 12;

enum class TV3Effect { kUntouched, kRewritten };

struct TCase {
  const char* name;
  std::vector<std::string> args;  // after "--v3 DIR --v4 DIR" unless !folders
  int status = 0;
  std::string out{};
  std::string err{};  // the whole of stderr ("{v3}" standing for the folder), or '*' and a part
  TV3Effect v3 = TV3Effect::kUntouched;
  int rows = 0;      // CLIPDATA rows afterwards,
  int category = 0;  // all in this category
  bool folders = true;
  // Prepared before the run: files removed from the version-3 folder, SQL on the database,
  // an empty details file, the DataDir setting naming the version-3 folder.
  std::vector<std::string> remove{};
  std::string sql{};
  bool empty_details = false;
  bool settings = false;
};

TEST(TransferCli, Invocations) {
  const std::string usage = "*Usage: brevillon-transfer-cli";
  // Without a terminal, one progress line at the end (the rate varies).
  const std::string progress = "*12 of 12 clips (100%), ";
  // clang-format off
  const TCase cases[] = {
      {.name = "list", .args = {"--list-categories"}, .out = kCategories},
      {.name = "run by id", .args = {"--category-id", "2"}, .out = Finished("Work", 2),
       .err = progress, .v3 = TV3Effect::kRewritten, .rows = kSampleClips, .category = 2},
      {.name = "run by name, quiet", .args = {"--category=Snippets", "--quiet"},
       .out = Finished("Snippets", 3), .v3 = TV3Effect::kRewritten, .rows = kSampleClips,
       .category = 3},
      {.name = "read-only without notes.qdb",
       .args = {"--category-id", "1", "--read-only", "--quiet"}, .out = Finished("General", 1),
       .rows = kSampleClips, .category = 1, .remove = {"notes.qdb"}},
      {.name = "fast", .args = {"--category-id", "2", "--fast"}, .out = Finished("Work", 2),
       .err = progress, .v3 = TV3Effect::kRewritten, .rows = kSampleClips,
       .category = 2},
      {.name = "fast, failing on the third clip",
       .args = {"--category-id", "2", "--fast", "--quiet"}, .status = 1,
       .err = "*Fast transfer: 0 clips were committed; the unfinished batch (2 clips) was "
              "rolled back and is not in the database.\n", .v3 = TV3Effect::kRewritten,
       .sql = "CREATE TRIGGER refuse BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM "
              "CLIPDATA) = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"},
      {.name = "unknown id", .args = {"--category-id", "7"}, .status = 1,
       .err = "No category with id 7\n"},
      {.name = "unknown name", .args = {"--category", "work"}, .status = 1,
       .err = "No category named \"work\"\n"},
      {.name = "ambiguous name", .args = {"--category", "Work"}, .status = 1,
       .err = "More than one category is named \"Work\"\n",
       .sql = "INSERT INTO Categories (CATNAME) VALUES ('Work')"},
      {.name = "no payload file", .args = {"--list-categories"}, .status = 1,
       .err = "Cannot Locate Brevillon 3.x Data Files\n", .remove = {"clipdata.qdb"}},
      {.name = "no database", .args = {"--v3", "{v3}", "--v4", "{v3}", "--category-id", "1"},
       .status = 1, .err = "Cannot Locate Brevillon 4.x Database\n", .folders = false},
      {.name = "no Categories table", .args = {"--category-id", "1"}, .status = 1,
       .err = "Error retrieving category list\n", .sql = "DROP TABLE Categories"},
      {.name = "empty details file", .args = {"--category-id", "1"}, .status = 1,
       .err = "File {v3}/brevillon.qdb is empty\n", .v3 = TV3Effect::kRewritten,
       .empty_details = true},
      {.name = "folders from DataDir", .args = {"--list-categories"}, .out = kCategories,
       .folders = false, .settings = true},
      {.name = "no arguments", .args = {}, .status = 2, .err = usage, .folders = false},
      {.name = "no category", .args = {}, .status = 2, .err = usage},
      {.name = "id not a number", .args = {"--category-id", "1x"}, .status = 2, .err = usage},
      {.name = "id and name", .args = {"--category-id", "1", "--category", "W"}, .status = 2,
       .err = usage},
      {.name = "list and id", .args = {"--list-categories", "--category-id", "1"}, .status = 2,
       .err = usage},
      {.name = "unknown option", .args = {"--list-categories", "--faster"}, .status = 2,
       .err = usage},
      {.name = "missing value", .args = {"--list-categories", "--v3"}, .status = 2, .err = usage,
       .folders = false},
      {.name = "repeated option", .args = {"--category-id", "1", "--category-id", "2"}, .status = 2,
       .err = "*--category-id may be given only once"},
      {.name = "repeated flag", .args = {"--list-categories", "--list-categories"}, .status = 2,
       .err = "*--list-categories may be given only once"},
      {.name = "skip and allow", .args = {"--category-id", "1", "--skip-existing",
       "--allow-duplicates"}, .status = 2,
       .err = "*give either --skip-existing or --allow-duplicates"},
      {.name = "list with a transfer option", .args = {"--list-categories", "--dry-run"},
       .status = 2, .err = "*takes no transfer option"},
      {.name = "version", .args = {"--version"}, .out = "brevillon-transfer-cli 1.0.0\n",
       .folders = false},
  };
  // clang-format on

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const std::string config = dir.File("config");
    const std::string sample = dir.File("sample");
    const std::string v3 = sample + "/v3", v4 = sample + "/v4";
    ASSERT_EQ(RunProgram(kMakeSample, {sample}, dir.Path(), config).status, 0);
    for (const std::string& name : c.remove) std::filesystem::remove(v3 + "/" + name);
    if (!c.sql.empty()) ExecSampleSql(v4 + "/brevillon.db3", c.sql);
    if (c.empty_details) WriteQdb(v3 + "/brevillon.qdb", {});
    if (c.settings) {
      // One folder holding both data sets, named by the setting.
      std::filesystem::copy_file(v4 + "/brevillon.db3", v3 + "/brevillon.db3");
      std::filesystem::create_directories(config + "/TORNIV");
      WriteFileBytes(config + "/TORNIV/Brevillon.conf", "[Settings]\nDataDir=" + v3 + "\n");
    }
    const TSnapshot before = Snapshot(v3);
    // The items of every version-3 file, read from a copy before the run.
    std::map<std::string, TItemMap> items_before;
    const std::string copy = dir.File("v3-before");
    std::filesystem::copy(v3, copy);
    for (const auto& [name, file] : before) {
      if (name.ends_with(".qdb")) items_before[name] = ReadAllItems(copy + "/" + name);
    }

    std::vector<std::string> args;
    if (c.folders) args = {"--v3", v3, "--v4", v4};
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair{"{v3}", v3}, {"{v4}", v4}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, 4, value);
        }
      }
      return text;
    };
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    const TResult result = RunProgram(kCli, args, dir.Path(), config);

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    if (c.err.starts_with("*")) {
      EXPECT_NE(result.err.find(c.err.substr(1)), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, fill(c.err));
    }

    const std::vector<TStoredClip> rows = ReadStoredClips(v4 + "/brevillon.db3");
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
    for (const TStoredClip& row : rows) EXPECT_EQ(row.CatID, c.category);

    const TSnapshot after = Snapshot(v3);
    if (c.v3 == TV3Effect::kUntouched) {
      EXPECT_EQ(after, before);
    } else {
      ASSERT_EQ(after.size(), before.size());
      for (const auto& [name, file] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        EXPECT_NE(after.at(name).first, file.first);
        // Rewritten, the file holds the same items, key for key and byte for byte.
        if (name.ends_with(".qdb")) {
          EXPECT_EQ(ReadAllItems(v3 + "/" + name), items_before.at(name));
        }
      }
    }
  }
}

TEST(TransferCli, HelpSaysTheVersion3FilesAreRewritten) {
  TTestDir dir;
  const TResult result = RunProgram(kCli, {"--help"}, dir.Path(), dir.Path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("--read-only"), std::string::npos);
  EXPECT_NE(result.out.find("Without --read-only the version-3 files are rewritten"),
            std::string::npos);
}

// A sample folder whose version-3 files are rewritten with the given passwords (nullopt: left
// unprotected), beside an unprotected copy of the same folder.
struct TProtectedSample {
  std::string v3, v4, plain_v3, plain_v4;
};
TProtectedSample MakeProtectedSample(const TTestDir& dir,
                                     const std::map<std::string, std::string>& passwords) {
  TProtectedSample s;
  const std::string sample = dir.File("sample"), plain = dir.File("plain");
  EXPECT_EQ(RunProgram(kMakeSample, {sample}, dir.Path(), dir.File("config")).status, 0);
  std::filesystem::copy(sample, plain, std::filesystem::copy_options::recursive);
  s = {sample + "/v3", sample + "/v4", plain + "/v3", plain + "/v4"};
  for (const auto& [name, password] : passwords) {
    std::vector<TBuildItem> items;
    for (const auto& [key, bytes] : ReadAllItems(s.v3 + "/" + name)) items.push_back({key, bytes});
    TBuildOptions options;
    options.Password = password;
    options.Protect = true;
    WriteQdb(s.v3 + "/" + name, items, options);
  }
  return s;
}

const char* const kV3Files[] = {"brevillon.qdb", "clipdata.qdb", "hotkeys.qdb", "notes.qdb"};

// Protected version-3 files through --password-file or without any way to ask: what the run
// writes, what it says, and what becomes of the protected files.
TEST(TransferCli, ProtectedFiles) {
  const std::string all_bytes = "pw \xE9";  // typed as UTF-8 in the file, digested as one byte
  const struct {
    const char* name;
    std::map<std::string, std::string> passwords;  // file -> password (bytes version 3 uses)
    std::optional<std::string> password_file;      // contents; nullopt: no --password-file
    int status;
    std::string err_part;  // a part of stderr ("{f}" stands for the version-3 folder)
  } cases[] = {
      {"all four, file ending in a line break",
       {{"brevillon.qdb", all_bytes},
        {"clipdata.qdb", all_bytes},
        {"hotkeys.qdb", all_bytes},
        {"notes.qdb", all_bytes}},
       "pw \xC3\xA9\n",
       0,
       ""},
      {"one among plain files, file without a line break",
       {{"notes.qdb", "n0tes"}},
       "n0tes",
       0,
       ""},
      {"a CR LF line end", {{"clipdata.qdb", "x"}}, "x\r\nsecond line\n", 0, ""},
      {"the empty password never asks",
       {{"brevillon.qdb", ""}, {"notes.qdb", ""}},
       std::nullopt,
       0,
       ""},
      {"no terminal and no file",
       {{"clipdata.qdb", "x"}},
       std::nullopt,
       1,
       "{f}/clipdata.qdb is password-protected and there is no terminal"},
      {"a password that does not fit",
       {{"brevillon.qdb", "Qx1"}, {"notes.qdb", "Zz2"}},
       "Qx1\n",
       1,
       "The password you have provided is invalid: {f}/notes.qdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const TProtectedSample sample = MakeProtectedSample(dir, c.passwords);
    std::vector<std::string> args = {"--v3",          sample.v3, "--v4",   sample.v4,
                                     "--category-id", "2",       "--quiet"};
    if (c.password_file) {
      const std::string path = dir.File("password");
      WriteFileBytes(path, *c.password_file);
      chmod(path.c_str(), 0600);
      args.insert(args.end(), {"--password-file", path});
    }
    std::map<std::string, std::string> before;
    for (const char* name : kV3Files) before[name] = ReadFileBytes(sample.v3 + "/" + name);

    const TResult result = RunProgram(kCli, args, dir.Path(), dir.File("config"));
    EXPECT_EQ(result.status, c.status) << result.err;
    std::string err_part = c.err_part;
    if (const auto at = err_part.find("{f}"); at != std::string::npos) {
      err_part.replace(at, 3, sample.v3);
    }
    EXPECT_NE(result.err.find(err_part), std::string::npos) << result.err;
    if (c.password_file) {
      EXPECT_EQ(result.err.find(c.password_file->substr(0, 2)), std::string::npos)
          << "a password in a message";
    }
    if (c.status != 0) {
      EXPECT_TRUE(ReadStoredClips(sample.v4 + "/brevillon.db3").empty());
      for (const char* name : kV3Files) {
        EXPECT_EQ(ReadFileBytes(sample.v3 + "/" + name), before[name]) << name;
      }
      continue;
    }
    // The same rows and payloads as from the unprotected folder.
    ASSERT_EQ(RunProgram(kCli,
                         {"--v3", sample.plain_v3, "--v4", sample.plain_v4, "--category-id", "2",
                          "--quiet"},
                         dir.Path(), dir.File("config"))
                  .status,
              0);
    const auto clips = ReadStoredClips(sample.v4 + "/brevillon.db3");
    const auto plain_clips = ReadStoredClips(sample.plain_v4 + "/brevillon.db3");
    ASSERT_EQ(clips.size(), plain_clips.size());
    EXPECT_EQ(clips.size(), static_cast<std::size_t>(kSampleClips));
    for (std::size_t i = 0; i < clips.size(); ++i) {
      EXPECT_EQ(clips[i].Name, plain_clips[i].Name);
      EXPECT_EQ(clips[i].Notes, plain_clips[i].Notes);
      EXPECT_EQ(clips[i].HotkeyChars, plain_clips[i].HotkeyChars);
    }
    const auto blobs = ReadStoredBlobs(sample.v4 + "/brevillon.db3");
    const auto plain_blobs = ReadStoredBlobs(sample.plain_v4 + "/brevillon.db3");
    ASSERT_EQ(blobs.size(), plain_blobs.size());
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      EXPECT_EQ(blobs[i].Item, plain_blobs[i].Item);
      EXPECT_EQ(blobs[i].ClipID, plain_blobs[i].ClipID);
    }
    // Rewritten still protected, with the same check value, holding the same items.
    for (const auto& [name, password] : c.passwords) {
      const TParsedQdb old_file = ParseQdb(before[name], password);
      const TParsedQdb new_file = ParseQdb(ReadFileBytes(sample.v3 + "/" + name), password);
      EXPECT_TRUE(new_file.Protected) << name;
      EXPECT_EQ(new_file.CheckValue, old_file.CheckValue) << name;
      // (The empty password's sections are read back through the store, which opens them.)
      const std::size_t entries =
          password.empty() ? ReadAllItems(sample.v3 + "/" + name).size() : new_file.Entries.size();
      EXPECT_EQ(ReadAllItems(sample.plain_v3 + "/" + name).size(), entries) << name;
    }
  }
}

// A password file that others can read works, with a warning that does not show the password.
TEST(TransferCli, ReadablePasswordFileIsWarnedAbout) {
  TTestDir dir;
  const TProtectedSample sample = MakeProtectedSample(dir, {{"notes.qdb", "Zq9"}});
  const std::string path = dir.File("password");
  WriteFileBytes(path, "Zq9\n");
  chmod(path.c_str(), 0644);
  const TResult result = RunProgram(kCli,
                                    {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1",
                                     "--quiet", "--password-file", path},
                                    dir.Path(), dir.File("config"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("other users can read the password file " + path), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Zq9"), std::string::npos);
}

// On a terminal: the prompt names the file and hides what is typed; one answer serves every
// file with that password; a wrong answer is asked again, three wrong ones end the run.
TEST(TransferCli, AsksOnTheTerminal) {
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int prompts;
    int status;
  } cases[] = {
      {"asked once for four files", {"s3cret"}, 1, 0},
      {"a wrong answer, then the right one", {"nope", "s3cret"}, 2, 0},
      {"three wrong answers", {"nope", "nein", "non"}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    std::map<std::string, std::string> passwords;
    for (const char* name : kV3Files) passwords[name] = "s3cret";
    const TProtectedSample sample = MakeProtectedSample(dir, passwords);
    const std::string out = dir.File("terminal-stdout");
    std::vector<std::string> args = {kCli,      "--v3",          sample.v3, "--v4",
                                     sample.v4, "--category-id", "1",       "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
    if (pid == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out_fd, 1);
      execv(kCli.c_str(), argv.data());
      _exit(127);
    }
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
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(prompts, c.prompts) << terminal;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << terminal;
    for (const std::string& answer : c.answers) {
      EXPECT_EQ(terminal.find(answer), std::string::npos) << "echoed: " << terminal;
    }
    EXPECT_EQ(ReadStoredClips(sample.v4 + "/brevillon.db3").size(),
              c.status == 0 ? static_cast<std::size_t>(kSampleClips) : 0u);
  }
}

// A fresh sample data set (the twelve clips) in a test folder.
struct TSample {
  TTestDir dir;
  const std::string config = dir.File("config");
  const std::string v3 = dir.File("sample") + "/v3";
  const std::string v4 = dir.File("sample") + "/v4";
  const std::string db = v4 + "/brevillon.db3";
  explicit TSample(std::vector<std::string> make_args = {}) {
    make_args.push_back(dir.File("sample"));
    if (RunProgram(kMakeSample, make_args, dir.Path(), config).status != 0) {
      ADD_FAILURE() << "no sample";
    }
  }
  TResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--v3", v3, "--v4", v4});
    return RunProgram(kCli, args, dir.Path(), config);
  }
};

std::int64_t Count(const std::string& db, const std::string& what) {
  return QuerySampleInt(db, "SELECT count(*) FROM " + what);
}

// Failed at clip 6 (a trigger standing for any failure), the run says what it wrote; a plain
// re-run refuses, and --skip-existing writes the other seven: every clip once.
TEST(TransferCliReruns, FailureThenSkipExistingWritesEveryClipOnce) {
  TSample sample;
  ExecSampleSql(sample.db,
                "CREATE TRIGGER sixth BEFORE INSERT ON CLIPDATA "
                "WHEN (SELECT count(*) FROM CLIPDATA) >= 5 "
                "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
  TResult result = sample.Run({"--category-id", "2"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("SQLite Error 19 - database is locked\nThe transfer failed on the "
                            "database " +
                            sample.db +
                            " after 5 clips written into category \"Work\" (id 2), CLIPDATA "
                            "rows 1 to 5.\nThe clips written stay in the database. Run again "
                            "with --skip-existing to write the remaining clips.\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 5);
  ExecSampleSql(sample.db, "DROP TRIGGER sixth;");

  result = sample.Run({"--category-id", "2"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "5 clips of 12 are already in category \"Work\": nothing was written. Give "
            "--skip-existing to write only the others, or --allow-duplicates to write them all "
            "again.\n");
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 5);

  result = sample.Run({"--category-id", "2", "--skip-existing"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Finished inserting: 7 items\nVerified: 7 clips and 7 payloads read back "
            "identical\nDone: 7 clips written into category \"Work\" (id 2), CLIPDATA rows 6 "
            "to 12.\nSkipped 5 clips already in the category.\n");
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 12);
  EXPECT_EQ(Count(sample.db, "(SELECT DISTINCT Name, Date, Notes FROM CLIPDATA)"), 12);
  EXPECT_EQ(Count(sample.db, "Blobs WHERE CLIPID IS NOT NULL"), 11);
  EXPECT_EQ(Count(sample.db, "Blobs"), 11);

  result = sample.Run({"--category-id", "2", "--skip-existing"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Nothing to write: all 12 clips are already in category \"Work\" (id 2).\n");
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 12);
}

TEST(TransferCliDamage, DamagedPayloadRefusedOrWrittenWithout) {
  TSample sample;
  TBuildItem damaged{"clip-damaged", std::string("\xff\xff\x01", 3)};
  damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
  WriteQdb(sample.v3 + "/brevillon.qdb",
           {{"clip-damaged", std::string(688, ' ')}, {"clip-sound", std::string(688, ' ')}});
  WriteQdb(sample.v3 + "/clipdata.qdb", {damaged, {"clip-sound", "bytes"}});

  TResult result = sample.Run({"--category-id", "1", "--read-only"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Clip 'clip-damaged': its payload cannot be read ("), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Give --keep-going to transfer what can be read"), std::string::npos);
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 0);

  result = sample.Run({"--category-id", "1", "--read-only", "--keep-going", "--quiet"});
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.out.find("Finished inserting: 2 items\nVerified: 2 clips and 1 payload read "
                            "back identical\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Clip 'clip-damaged': written without its payload ("),
            std::string::npos);
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 2);
  EXPECT_EQ(Count(sample.db, "Blobs"), 1);
}

// A store whose index is damaged: refused, naming the file and the reason; with --keep-going
// what it holds is transferred and the ending says the file was damaged (exit 3).
TEST(TransferCliDamage, DamagedStoreRefusedOrTransferredAsRead) {
  TSample sample;
  const std::vector<TIndexCase> cases = DamagedIndexCases();
  const auto damaged =
      std::find_if(cases.begin(), cases.end(), [](const TIndexCase& c) { return c.Damaged; });
  ASSERT_NE(damaged, cases.end());
  WriteQdb(sample.v3 + "/notes.qdb", damaged->Items, damaged->Options);
  const std::string before = ReadFileBytes(sample.v3 + "/notes.qdb");

  TResult result = sample.Run({"--category-id", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Damaged file " + sample.v3 + "/notes.qdb: "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Give --keep-going"), std::string::npos);
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 0);

  result = sample.Run({"--category-id", "1", "--keep-going", "--quiet"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 12);
  EXPECT_NE(result.out.find("Damaged file " + sample.v3 + "/notes.qdb: "), std::string::npos)
      << result.out;
  // A damaged file is never rewritten.
  EXPECT_EQ(ReadFileBytes(sample.v3 + "/notes.qdb"), before);
}

// Every file of a folder with its bytes and modification time (nanoseconds).
std::map<std::string, std::pair<std::string, std::int64_t>> BytesAndTimes(
    const std::string& folder) {
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st {};
    stat(entry.path().c_str(), &st);
    files[entry.path().filename()] = {ReadFileBytes(entry.path()),
                                      st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

TEST(TransferCliDryRun, SummaryAndNoByteOrTimeChanged) {
  TSample sample;
  ASSERT_EQ(sample.Run({"--category-id", "3", "--quiet"}).status, 0);  // 12 clips there
  const auto v3_before = BytesAndTimes(sample.v3), v4_before = BytesAndTimes(sample.v4);
  const TResult result = sample.Run({"--category-id", "3", "--dry-run"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Dry run: nothing was written.\n"
            "12 clips: 11 payloads (4.0 KB), 6 notes, 3 hotkeys\n"
            "Already in category \"Snippets\" (id 3): 12 clips\n"
            "Incomplete rows left by an earlier run: 0 rows of the category without their "
            "payload, 0 payloads linked to no clip\n"
            "Damaged data: none\n"
            "Database text encoding: UTF-8\n");
  EXPECT_EQ(BytesAndTimes(sample.v3), v3_before);
  EXPECT_EQ(BytesAndTimes(sample.v4), v4_before);
}

TEST(TransferCliEncoding, Utf16DatabaseRefused) {
  TSample sample;
  std::filesystem::remove(sample.db);
  CreateSampleV4(sample.db, {"General"}, "UTF-16le");
  const TResult result = sample.Run({"--category-id", "1", "--read-only"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("keeps its text as UTF-16le"), std::string::npos) << result.err;
  EXPECT_EQ(Count(sample.db, "CLIPDATA"), 0);
}

// Without a terminal the progress is one line now and then, never one per clip.
TEST(TransferCliProgress, OneLineWithoutATerminal) {
  TSample sample;
  const TResult result = sample.Run({"--category-id", "1", "--read-only"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("12 of 12 clips (100%), ")) << result.err;
}

// SIGTERM in the middle of a run: the run ends after a whole clip, says what it wrote and
// exits 130; the version-3 files are still closed as usual.
TEST(TransferCliSignal, StopsBetweenClipsAndSaysWhatItWrote) {
  TSample sample({"--clips", "400", "--payload-size", "64"});
  TTestDir out;
  const pid_t pid = StartProgram(
      kCli, {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1", "--read-only"}, out.Path(),
      sample.config);
  ASSERT_NE(pid, 0);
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
  kill(pid, SIGTERM);
  const TResult result = FinishProgram(pid, out.Path());
  if (result.status == 0) GTEST_SKIP() << "the run ended before the signal arrived";
  ASSERT_EQ(result.status, 130) << result.err;
  const std::int64_t rows = Count(sample.db, "CLIPDATA");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 400);
  // Whole clips only: every row has its payload.
  EXPECT_EQ(Count(sample.db, "Blobs WHERE CLIPID IS NOT NULL"), rows);
  EXPECT_EQ(Count(sample.db, "Blobs"), rows);
  const std::string n = std::to_string(rows);
  EXPECT_EQ(result.out, "Finished inserting: " + n + " items\nVerified: " + n + " clips and " + n +
                            " payloads read back identical\n");
  EXPECT_NE(result.err.find("Stopped after " + n + " of 400 clips: " + n +
                            " clips written into category \"General\" (id 1), CLIPDATA rows 1 "
                            "to " +
                            n +
                            "; no clip was left half-written.\nRun again with "
                            "--skip-existing to write the remaining clips.\n"),
            std::string::npos)
      << result.err;
}

TEST(TransferCli, HelpListsTheExitStatuses) {
  TTestDir dir;
  const TResult result = RunProgram(kCli, {"--help"}, dir.Path(), dir.Path());
  for (const char* text : {"--skip-existing", "--allow-duplicates", "--keep-going", "--dry-run",
                           "0 done, 1 a failure or a refusal", "2 a usage error",
                           "3 done with clips skipped or written in part",
                           "130 stopped by a "
                           "signal"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
