// Runs brevillon-transfer-cli on fresh sample data sets (made by brevillon-make-sample) and
// checks exit codes, output, the database and what became of the version-3 folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/sample/qdb_builder.h"
#include "app/sample/sample_v4.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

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
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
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

}  // namespace
