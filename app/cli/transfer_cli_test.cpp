// Runs brevillon-transfer-cli on fresh sample data sets (made by brevillon-make-sample) and
// checks exit codes, output, the database and what became of the version-3 folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/sample/qdb_builder.h"
#include "app/sample/sample_v4.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_reader.h"

extern char** environ;

namespace {

struct TResult {
  int status = -1;
  std::string out, err;
};

// Runs the program with its output in files of the folder and HOME and XDG_CONFIG_HOME set to
// config, so that no setting of the user's own reaches it.
TResult RunProgram(const std::string& program, const std::vector<std::string>& args,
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
  TResult result;
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  return result;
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

std::string Progress(int clips) {
  std::string text = "Please wait ....\n";
  for (int i = 1; i <= clips; ++i) text += std::to_string(i) + " items inserted ...\n";
  return text;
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
  const std::string finished = "Finished inserting: 12 items\n";
  // clang-format off
  const TCase cases[] = {
      {.name = "list", .args = {"--list-categories"}, .out = kCategories},
      {.name = "run by id", .args = {"--category-id", "2"}, .out = finished,
       .err = Progress(kSampleClips), .v3 = TV3Effect::kRewritten, .rows = kSampleClips,
       .category = 2},
      {.name = "run by name, quiet", .args = {"--category=Snippets", "--quiet"}, .out = finished,
       .v3 = TV3Effect::kRewritten, .rows = kSampleClips, .category = 3},
      {.name = "read-only without notes.qdb",
       .args = {"--category-id", "1", "--read-only", "--quiet"}, .out = finished,
       .rows = kSampleClips, .category = 1, .remove = {"notes.qdb"}},
      {.name = "fast", .args = {"--category-id", "2", "--fast"}, .out = finished,
       .err = Progress(kSampleClips), .v3 = TV3Effect::kRewritten, .rows = kSampleClips,
       .category = 2},
      {.name = "fast, failing on the third clip",
       .args = {"--category-id", "2", "--fast", "--quiet"}, .status = 1,
       .err = "SQLite Error 19 - refused\n0 clips were committed; the clips of the unfinished "
              "batch were rolled back.\n", .v3 = TV3Effect::kRewritten,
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
       .err = "Please wait ....\nFile {v3}/brevillon.qdb is empty\n", .v3 = TV3Effect::kRewritten,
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
  const std::string all = "pw \xE9";  // typed as UTF-8 in the file, digested as one byte
  const std::string all_bytes = "pw \xE9";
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

}  // namespace
