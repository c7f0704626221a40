// Runs brevillon-transfer-cli on fresh sample data sets (made by brevillon-make-sample) and
// checks exit codes, output, the database and what became of the version-3 folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/sample/sample_data.h"
#include "app/sample/sample_v4.h"
#include "app/v4/target_database.h"
#include "platform/utf8_path.h"
#include "qdb/store_passwords.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/cli_samples.h"
#include "tests/support/damaged_database.h"
#include "tests/support/damaged_indexes.h"
#include "tests/support/program_run.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

namespace {

using TResult = TProgramResult;
const std::string kSep(1, platform::kPathSeparator);

// Every file of a folder with its identity and bytes: a file rewritten in place of the old one
// has a new identity even when its bytes came out the same.
using TSnapshot = std::map<std::string, std::pair<std::uint64_t, std::string>>;
TSnapshot Snapshot(const std::string& folder) {
  TSnapshot files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = TextOf(entry.path());
    files[TextOf(entry.path().filename())] = {FileIdentity(path), ReadFileBytes(path)};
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

const std::string& kCli = CliProgram();
const std::string& kMakeSample = MakeSampleProgram();
constexpr const char* kCategories =
    "General - InternalID:1\nWork - InternalID:2\nSnippets - InternalID:3\n";

// A run that wrote no clip leaves the version-3 files untouched (bytes and times); one that
// wrote clips rewrites them without --read-only.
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
       .err = "*0 clips were committed; the unfinished transaction (2 clips) was "
              "rolled back and is not in the database.\n",
       .sql = "CREATE TRIGGER refuse BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM "
              "CLIPDATA) = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"},
      {.name = "unknown id", .args = {"--category-id", "7"}, .status = 1,
       .err = "No category with id 7 in the database {v4}{/}brevillon.db3: nothing was written. "
              "Run with --list-categories to see each category's name and id, then give one of "
              "those ids with --category-id.\n"},
      {.name = "unknown name", .args = {"--category", "work"}, .status = 1,
       .err = "No category named \"work\" in the database {v4}{/}brevillon.db3: nothing was "
              "written. Run with --list-categories to see each category's name and id (the name "
              "must match exactly, in upper and lower case: there is \"Work\"), then give "
              "--category NAME exactly as listed, or --category-id ID.\n"},
      {.name = "unknown name, no other case", .args = {"--category", "Home"}, .status = 1,
       .err = "No category named \"Home\" in the database {v4}{/}brevillon.db3: nothing was "
              "written. Run with --list-categories to see each category's name and id, then give "
              "--category NAME exactly as listed, or --category-id ID.\n"},
      {.name = "ambiguous name", .args = {"--category", "Work"}, .status = 1,
       .err = "More than one category is named \"Work\" in the database {v4}{/}brevillon.db3: "
              "nothing was written. Run with --list-categories to see each category's name and "
              "id, then choose one of them with --category-id ID.\n",
       .sql = "INSERT INTO Categories (CATNAME) VALUES ('Work')"},
      {.name = "no payload file", .args = {"--list-categories"}, .status = 1,
       .err = "*Cannot Locate Brevillon 3.x Data Files\n", .remove = {"clipdata.qdb"}},
      {.name = "no database", .args = {"--v3", "{v3}", "--v4", "{v3}", "--category-id", "1"},
       .status = 1, .err = "*Cannot Locate Brevillon 4.x Database\n", .folders = false},
      {.name = "no Categories table", .args = {"--category-id", "1"}, .status = 1,
       .err = "Error retrieving category list: The database {v4}{/}brevillon.db3 lacks a table "
              "or column that Brevillon 4's database has: it is not a Brevillon 4 database, or "
              "one of another version (SQLite Error 1 - no such table: Categories). Nothing was "
              "written. Choose the Brevillon 4 data folder that holds Brevillon 4's own "
              "brevillon.db3 (Brevillon 4 makes it when it first starts; start it once if it "
              "never ran), then try again.\n",
       .sql = "DROP TABLE Categories"},
      {.name = "empty details file", .args = {"--category-id", "1"}, .status = 1,
       .err = "*File {v3}{/}brevillon.qdb is empty: it holds no clip, so there is nothing to "
              "transfer and nothing was written.",
       .empty_details = true},
      {.name = "folders from DataDir", .args = {"--list-categories"}, .out = kCategories,
       .folders = false, .settings = true},
      {.name = "no arguments", .args = {}, .status = 2, .err = usage, .folders = false},
      {.name = "no category", .args = {}, .status = 2, .err = usage},
      {.name = "id not a number", .args = {"--category-id", "1x"}, .status = 2, .err = usage},
      {.name = "id in hexadecimal", .args = {"--category-id", "0x1"}, .status = 2,
       .err = "*Usage error: --category-id needs a decimal integer such as 12 (as "
              "--list-categories shows it), not \"0x1\".\nUsage: "},
      {.name = "id of 20 digits", .args = {"--category-id", "18446744073709551617"}, .status = 2,
       .err = "*not \"18446744073709551617\""},
      {.name = "id with a space", .args = {"--category-id", " 1"}, .status = 2, .err = usage},
      {.name = "negative id that is not there", .args = {"--category-id", "-3"}, .status = 1,
       .err = "*No category with id -3 in the database"},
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
    const std::string v3 = SampleV3Folder(sample), v4 = SampleV4Folder(sample);
    ASSERT_EQ(RunProgram(kMakeSample, {sample}, dir.Path(), config).status, 0);
    for (const std::string& name : c.remove) std::filesystem::remove(DataFilePath(v3, name));
    if (!c.sql.empty()) ExecSampleSql(TargetDatabasePath(v4), c.sql);
    if (c.empty_details) WriteQdb(DataFilePath(v3, "brevillon.qdb"), {});
    std::optional<TDataDirSetting> setting;
    if (c.settings) {
      // One folder holding both data sets, named by the setting.
      std::filesystem::copy_file(TargetDatabasePath(v4), TargetDatabasePath(v3));
      setting.emplace(config, v3);
    }
    const TSnapshot before = Snapshot(v3);
    // The items of every version-3 file, read from a copy before the run.
    std::map<std::string, TItemMap> items_before;
    const std::string copy = dir.File("v3-before");
    std::filesystem::copy(v3, copy);
    for (const auto& [name, file] : before) {
      if (name.ends_with(".qdb")) items_before[name] = ReadAllItems(DataFilePath(copy, name));
    }

    std::vector<std::string> args;
    if (c.folders) args = {"--v3", v3, "--v4", v4};
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair{"{v3}", v3}, {"{v4}", v4}, {"{/}", kSep}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, std::string(mark).size(), value);
        }
      }
      return text;
    };
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    const TResult result = RunProgram(kCli, args, dir.Path(), config);

    EXPECT_EQ(result.status, c.status);
    // A run that wrote names its record last; the record is there.
    EXPECT_EQ(WithoutRecordLine(result.out), c.out);
    if (c.rows > 0 && c.out.starts_with("Finished")) {
      EXPECT_TRUE(std::filesystem::exists(PathOf(RecordNamed(result.out)))) << result.out;
    }
    if (c.err.starts_with("*")) {
      EXPECT_NE(result.err.find(fill(c.err.substr(1))), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, fill(c.err));
    }

    const std::vector<TStoredClip> rows = ReadStoredClips(TargetDatabasePath(v4));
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
          EXPECT_EQ(ReadAllItems(DataFilePath(v3, name)), items_before.at(name));
        }
      }
    }
  }
}

// Folder names beyond ASCII reach the program and come back in its messages as they are (on
// Windows the C runtime's own arguments would hold them in the ANSI code page).
TEST(TransferCli, FolderNamesBeyondAscii) {
  TTestDir dir;
  const std::string sample = dir.File(
      "Donn\xC3\xA9"
      "es \xE2\x82\xAC 3");
  ASSERT_EQ(RunProgram(kMakeSample, {sample}, dir.Path(), dir.File("config")).status, 0);
  const std::string v3 = SampleV3Folder(sample), v4 = SampleV4Folder(sample);
  ASSERT_TRUE(std::filesystem::exists(PathOf(DataFilePath(v3, "brevillon.qdb"))));

  TResult result = RunProgram(kCli, {"--v3", v3, "--v4", v4, "--list-categories"}, dir.Path(),
                              dir.File("config"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kCategories);
  WriteQdb(DataFilePath(v3, "brevillon.qdb"), {});
  result = RunProgram(kCli, {"--v3", v3, "--v4", v4, "--category-id", "1"}, dir.Path(),
                      dir.File("config"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("File " + DataFilePath(v3, "brevillon.qdb") + " is empty: ", 0), 0u)
      << result.err;
}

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
       "{f}{/}clipdata.qdb is password-protected and there is no terminal"},
      {"a password that does not fit",
       {{"brevillon.qdb", "Qx1"}, {"notes.qdb", "Zz2"}},
       "Qx1\n",
       1,
       "The password you have provided is invalid: {f}{/}notes.qdb"},
      {"a password file saved with a UTF-8 byte-order mark",
       {{"brevillon.qdb", "Qx1"}, {"notes.qdb", "Qx1"}},
       "\xEF\xBB\xBFQx1\r\n",
       0,
       ""},
      {"a password file in UTF-16",
       {{"brevillon.qdb", "Qx1"}},
       std::string("\xFF\xFEQ\0x\0"
                   "1\0\r\0\n\0",
                   12),
       1,
       " is UTF-16 text, which no version-3 password is: save it as UTF-8"},
      {"a character no version-3 password has",
       {{"clipdata.qdb", "x"}},
       "\xE2\x98\x83x\n",
       1,
       std::string(kPasswordCharacterRefusal) + " (the first line of "},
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
      std::filesystem::permissions(
          path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      args.insert(args.end(), {"--password-file", path});
    }
    std::map<std::string, std::string> before;
    for (const char* name : kV3Files) before[name] = ReadFileBytes(DataFilePath(sample.v3, name));

    const TResult result = RunProgram(kCli, args, dir.Path(), dir.File("config"));
    EXPECT_EQ(result.status, c.status) << result.err;
    std::string err_part = c.err_part;
    if (const auto at = err_part.find("{f}{/}"); at != std::string::npos) {
      err_part.replace(at, 6, sample.v3 + kSep);
    }
    EXPECT_NE(result.err.find(err_part), std::string::npos) << result.err;
    if (c.password_file) {
      EXPECT_EQ(result.err.find(c.password_file->substr(0, 2)), std::string::npos)
          << "a password in a message";
    }
    if (c.status != 0) {
      EXPECT_TRUE(ReadStoredClips(TargetDatabasePath(sample.v4)).empty());
      for (const char* name : kV3Files) {
        EXPECT_EQ(ReadFileBytes(DataFilePath(sample.v3, name)), before[name]) << name;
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
    const auto clips = ReadStoredClips(TargetDatabasePath(sample.v4));
    const auto plain_clips = ReadStoredClips(TargetDatabasePath(sample.plain_v4));
    ASSERT_EQ(clips.size(), plain_clips.size());
    EXPECT_EQ(clips.size(), static_cast<std::size_t>(kSampleClips));
    for (std::size_t i = 0; i < clips.size(); ++i) {
      EXPECT_EQ(clips[i].Name, plain_clips[i].Name);
      EXPECT_EQ(clips[i].Notes, plain_clips[i].Notes);
      EXPECT_EQ(clips[i].HotkeyChars, plain_clips[i].HotkeyChars);
    }
    const auto blobs = ReadStoredBlobs(TargetDatabasePath(sample.v4));
    const auto plain_blobs = ReadStoredBlobs(TargetDatabasePath(sample.plain_v4));
    ASSERT_EQ(blobs.size(), plain_blobs.size());
    for (std::size_t i = 0; i < blobs.size(); ++i) {
      EXPECT_EQ(blobs[i].Item, plain_blobs[i].Item);
      EXPECT_EQ(blobs[i].ClipID, plain_blobs[i].ClipID);
    }
    // Rewritten still protected, with the same check value, holding the same items.
    for (const auto& [name, password] : c.passwords) {
      const TParsedQdb old_file = ParseQdb(before[name], password);
      const TParsedQdb new_file = ParseQdb(ReadFileBytes(DataFilePath(sample.v3, name)), password);
      EXPECT_TRUE(new_file.Protected) << name;
      EXPECT_EQ(new_file.CheckValue, old_file.CheckValue) << name;
      // (The empty password's sections are read back through the store, which opens them.)
      const std::size_t entries = password.empty()
                                      ? ReadAllItems(DataFilePath(sample.v3, name)).size()
                                      : new_file.Entries.size();
      EXPECT_EQ(ReadAllItems(DataFilePath(sample.plain_v3, name)).size(), entries) << name;
    }
  }
}

// brevillon-make-sample --password protects the sample as version 3 would: with the Windows-1252
// bytes of the text, so the same text typed as UTF-8 opens it; a text with a character that
// Windows-1252 lacks is refused.
TEST(TransferCli, SamplePasswordIsVersion3Bytes) {
  TTestDir dir;
  const std::string password =
      "Caf\xC3\xA9 \xE2\x82\xAC"
      "5";  // "Café €5"
  TResult result = RunProgram(kMakeSample, {"--password", password, dir.File("sample")}, dir.Path(),
                              dir.File("config"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string v3 = SampleV3Folder(dir.File("sample"));
  for (const char* name : kV3Files) {
    EXPECT_TRUE(ParseQdb(ReadFileBytes(DataFilePath(v3, name)),
                         "Caf\xE9 \x80"
                         "5")
                    .Protected)
        << name;
  }
  const std::string password_file = dir.File("password");
  WriteFileBytes(password_file, password + "\n");
  std::filesystem::permissions(
      password_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  result = RunProgram(kCli,
                      {"--v3", v3, "--v4", SampleV4Folder(dir.File("sample")), "--category-id", "1",
                       "--quiet", "--password-file", password_file},
                      dir.Path(), dir.File("config"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountRows(TargetDatabasePath(SampleV4Folder(dir.File("sample"))), "CLIPDATA"),
            kSampleClips);

  result = RunProgram(kMakeSample, {"--password", "\xE2\x98\x83", dir.File("other")}, dir.Path(),
                      dir.File("config"));
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(kPasswordCharacterRefusal), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(PathOf(dir.File("other"))));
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
  EXPECT_NE(
      result.err.find("SQLite Error 19 - database is locked\nThe transfer failed on the "
                      "database " +
                      sample.db +
                      " after 5 clips had been written into category \"Work\" (id 2), CLIPDATA "
                      "rows 1 to 5.\nThe clips written stay in the database; no clip was "
                      "left half-written. Run again with --skip-existing to write the "
                      "remaining clips.\n"),
      std::string::npos)
      << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 5);
  // The failed run's record, which its ending names, holds the five clips that stand.
  const TRunRecord failed = ReadRecord(RecordNamed(result.err));
  EXPECT_EQ(failed.Outcome, "failed");
  EXPECT_EQ(failed.ExitStatus, 1);
  EXPECT_EQ(failed.Count("clips written"), 5);
  EXPECT_EQ(failed.Rows.size(), 5u);
  EXPECT_NE(failed.Failure.find("SQLite Error 19 - database is locked (the database " + sample.db),
            std::string::npos)
      << failed.Failure;
  ExecSampleSql(sample.db, "DROP TRIGGER sixth;");

  result = sample.Run({"--category-id", "2"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "5 clips of 12 are already in category \"Work\": nothing was written. Give "
            "--skip-existing to write only the others, or --allow-duplicates to write them all "
            "again.\n");
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 5);

  result = sample.Run({"--category-id", "2", "--skip-existing"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(WithoutRecordLine(result.out),
            "Finished inserting: 7 items\nVerified: 7 clips and 7 payloads read back "
            "identical\nDone: 7 clips written into category \"Work\" (id 2), CLIPDATA rows 6 "
            "to 12.\nSkipped 5 clips already in the category.\n");
  // Its record lists the five skipped by key, the seven written by row.
  const TRunRecord rerun = ReadRecord(RecordNamed(result.out));
  EXPECT_EQ(std::count_if(rerun.Clips.begin(), rerun.Clips.end(),
                          [](const TRecordClip& clip) { return clip.Cause == "skipped"; }),
            5);
  EXPECT_EQ(rerun.Rows.size(), 7u);
  EXPECT_EQ(rerun.Rows.front().RowId, 6);
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 12);
  EXPECT_EQ(CountRows(sample.db, "(SELECT DISTINCT Name, Date, Notes FROM CLIPDATA)"), 12);
  EXPECT_EQ(CountRows(sample.db, "Blobs WHERE CLIPID IS NOT NULL"), 11);
  EXPECT_EQ(CountRows(sample.db, "Blobs"), 11);

  result = sample.Run({"--category-id", "2", "--skip-existing"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Nothing to write: all 12 clips are already in category \"Work\" (id 2).\n");
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 12);
}

TEST(TransferCliDamage, DamagedPayloadRefusedOrWrittenWithout) {
  TSample sample;
  TBuildItem damaged{"clip-damaged", std::string("\xff\xff\x01", 3)};
  damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
  WriteQdb(DataFilePath(sample.v3, "brevillon.qdb"),
           {{"clip-damaged", std::string(688, ' ')}, {"clip-sound", std::string(688, ' ')}});
  WriteQdb(DataFilePath(sample.v3, "clipdata.qdb"), {damaged, {"clip-sound", "bytes"}});

  TResult result = sample.Run({"--category-id", "1", "--read-only"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Clip 'clip-damaged': its payload cannot be read ("), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("Give --keep-going to transfer what can be read"), std::string::npos);
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);

  result = sample.Run({"--category-id", "1", "--read-only", "--keep-going", "--quiet"});
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.out.find("Finished inserting: 2 items\nVerified: 2 clips and 1 payload read "
                            "back identical\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Clip 'clip-damaged': written without its payload ("),
            std::string::npos);
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 2);
  EXPECT_EQ(CountRows(sample.db, "Blobs"), 1);
}

// A store whose index is damaged: refused, naming the file and the reason; with --keep-going
// what it holds is transferred and the ending says the file was damaged (exit 3).
TEST(TransferCliDamage, DamagedStoreRefusedOrTransferredAsRead) {
  TSample sample;
  const std::vector<TIndexCase> cases = DamagedIndexCases();
  const auto damaged =
      std::find_if(cases.begin(), cases.end(), [](const TIndexCase& c) { return c.Damaged; });
  ASSERT_NE(damaged, cases.end());
  WriteQdb(DataFilePath(sample.v3, "notes.qdb"), damaged->Items, damaged->Options);
  const std::string before = ReadFileBytes(DataFilePath(sample.v3, "notes.qdb"));

  TResult result = sample.Run({"--category-id", "1"});
  EXPECT_EQ(result.status, 1);
  const std::string corrupt = "The file " + DataFilePath(sample.v3, "notes.qdb") +
                              " is corrupt. Disable automatic backups and restore. That is: ";
  EXPECT_EQ(result.err.rfind(corrupt, 0), 0u) << result.err;
  EXPECT_NE(result.err.find("Give --keep-going"), std::string::npos);
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);

  result = sample.Run({"--category-id", "1", "--keep-going", "--quiet"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 12);
  EXPECT_NE(result.out.find(corrupt), std::string::npos) << result.out;
  // A damaged file is never rewritten.
  EXPECT_EQ(ReadFileBytes(DataFilePath(sample.v3, "notes.qdb")), before);
}

// The sample's version-3 file at path, rewritten from its items with options (and the item
// with key changed by change, when given).
void Rebuild(const std::string& path, TBuildOptions options,
             const std::function<void(TBuildItem&)>& change = {}, const std::string& key = {}) {
  std::vector<TBuildItem> items;
  for (const auto& [k, bytes] : ReadAllItems(path)) {
    items.push_back({k, bytes});
    if (k == key) change(items.back());
  }
  WriteQdb(path, items, options);
}

// One table of damaged version-3 files. For each: the refusal says what --keep-going would do;
// --keep-going writes every clip (exit 3), lists the clips it names by key and leaves the file
// byte for byte; qdb-tool salvage makes a copy that passes check and migrates with exit 0 (or,
// for a file that cannot be opened at all, refuses).
TEST(TransferCliDamage, DamagedFilesTable) {
  struct TDamageCase {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> damage;
    int payloads;                     // Blobs rows --keep-going writes for the twelve clips
    std::vector<std::string> listed;  // the clips the ending names
    std::string listed_words;         // what it says of each
    std::string refusal_words;        // what the refusal says --keep-going would do
    int salvaged = -1;                // items of the salvaged copy; -1: salvage cannot open it
  };
  const std::vector<std::string> all = {"CLIP0001", "CLIP0002", "CLIP0003", "CLIP0004",
                                        "CLIP0005", "CLIP0006", "CLIP0007", "CLIP0008",
                                        "CLIP0009", "CLIP0010", "CLIP0011", "CLIP0012"};
  const auto truncate = [](const std::string& path) {
    WriteFileBytes(path, ReadFileBytes(path).substr(0, 10));
  };
  // clang-format off
  const TDamageCase cases[] = {
      {"count too small", "brevillon.qdb",
       [](const std::string& path) {
         TBuildOptions options;
         options.EntryCount = 8;  // of 12: the four first keys stand beyond it
         Rebuild(path, options);
       },
       11, {"CLIP0001", "CLIP0002", "CLIP0003", "CLIP0004"},
       "written whole; its details stood beyond a damaged entry count and were recovered.",
       "- 4 clips stand beyond a damaged entry count: they are read from there and written whole",
       12},
      {"entry outside the data section", "clipdata.qdb",
       [](const std::string& path) {
         Rebuild(path, {}, [](TBuildItem& item) { item.Length = 100000; }, "CLIP0007");
       },
       10, {"CLIP0007"}, "written without its payload (The file ",
       "- 1 clip is written without a part that cannot be read", 10},
      {"item that does not expand", "clipdata.qdb",
       [](const std::string& path) {
         Rebuild(path, {}, [](TBuildItem& item) {
           item.Bytes = std::string("\xff\xff\x01", 3);
           item.ExtraFlags = 2;  // marked compressed, but not a block sequence
         }, "CLIP0009");
       },
       10, {"CLIP0009"}, "written without its payload (The file ",
       "- 1 clip is written without a part that cannot be read", 10},
      {"truncated notes.qdb", "notes.qdb", truncate, 11, all,
       "written without its note (the file ",
       "notes.qdb cannot be opened at all: every clip is written without its note"},
      {"truncated hotkeys.qdb", "hotkeys.qdb", truncate, 11, all,
       "written without its hotkey (the file ",
       "hotkeys.qdb cannot be opened at all: every clip is written without its hotkey"},
      {"truncated clipdata.qdb", "clipdata.qdb", truncate, 0, all,
       "written without its payload (the file ",
       "clipdata.qdb cannot be opened at all: every clip is written without its payload"},
  };
  // clang-format on
  static const std::string tool = BuiltProgram("qdb-tool");
  for (const TDamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSample sample;
    const std::string path = DataFilePath(sample.v3, c.file);
    c.damage(path);
    const std::string before = ReadFileBytes(path);

    TResult result = sample.Run({"--category-id", "1", "--quiet"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("Give --keep-going"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.refusal_words), std::string::npos) << result.err;
    EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);

    result = sample.Run({"--category-id", "1", "--keep-going", "--quiet"});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 12);
    EXPECT_EQ(CountRows(sample.db, "Blobs"), c.payloads);
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = result.out.find("\nClip '", at)) != std::string::npos; ++at) {
      ++listed;
    }
    EXPECT_EQ(listed, c.listed.size()) << result.out;
    for (const std::string& key : c.listed) {
      EXPECT_NE(result.out.find("Clip '" + key + "': " + c.listed_words), std::string::npos)
          << key << "\n"
          << result.out;
    }
    EXPECT_EQ(ReadFileBytes(path), before) << "the damaged file changed";

    const std::string copy = sample.dir.File("salvaged.qdb");
    result = RunProgram(tool, {"salvage", path, copy}, sample.dir.Path(), sample.config);
    if (c.salvaged < 0) {
      EXPECT_EQ(result.status, 1) << result.out;
      EXPECT_FALSE(std::filesystem::exists(copy));
      if (c.payloads == 0) {
        // The clips were written without payloads; with the folder repaired (here: the file as
        // it was), --skip-existing completes each of them with its payload.
        TSample sound;
        // Removed first: MinGW's copy_file refuses to overwrite even when told to.
        std::filesystem::remove(path);
        std::filesystem::copy_file(DataFilePath(sound.v3, c.file), path);
        const TResult completed = sample.Run({"--category-id", "1", "--skip-existing", "--quiet"});
        EXPECT_EQ(completed.status, 0) << completed.err;
        EXPECT_NE(completed.out.find("Completed 11 clips an earlier run left half-written"),
                  std::string::npos)
            << completed.out;
        EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 12);
        EXPECT_EQ(CountRows(sample.db, "Blobs WHERE CLIPID IS NOT NULL"), 11);
      }
      continue;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    result = RunProgram(tool, {"check", copy}, sample.dir.Path(), sample.config);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("ok, " + std::to_string(c.salvaged) + " items"), std::string::npos)
        << result.out;
    // The salvaged copy in the damaged file's place migrates like a sound file.
    TSample repaired;
    std::filesystem::remove(DataFilePath(repaired.v3, c.file));
    std::filesystem::copy_file(copy, DataFilePath(repaired.v3, c.file));
    result = repaired.Run({"--category-id", "1", "--quiet"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(CountRows(repaired.db, "CLIPDATA"), 12);
    EXPECT_EQ(CountRows(repaired.db, "Blobs"), c.payloads);
  }
}

// Every message a user meets before anything is written, and the exit status that goes with it:
// the folder checks (which folder, which file, DataDir), a corrupt file (the corrupt-file
// sentence first, then what it means and what can be recovered), and --dry-run ending as the
// same run would (0 clean, 1 refused, 3 damaged data with --keep-going).
TEST(TransferCliMessages, KeyPartsAndExitStatus) {
  struct TMessageCase {
    const char* name;
    std::vector<std::string> args;  // "{v3}", "{v4}" stand for the sample's folders
    int status;
    std::string starts;                // stderr starts with this ("" for any start)
    std::vector<std::string> parts{};  // in stderr and stdout, in this order
    std::function<void(TSample&)> prepare{};
    const char* data_dir = nullptr;  // the DataDir setting: "{v3}" (or "" for none) when given
  };
  const std::string corrupt_notes =
      "The file {v3}{/}notes.qdb is corrupt. Disable automatic backups and restore. That is: "
      "first turn off Brevillon 3's automatic backups, so that its next backup does not "
      "replace the good copy of this file with the damaged one; then restore the file from "
      "that backup.";
  const auto cut = [](const char* name) {
    return [name](TSample& sample) {
      const std::string path = DataFilePath(sample.v3, name);
      WriteFileBytes(path, ReadFileBytes(path).substr(0, 10));
    };
  };
  const auto written_before = [](TSample& sample) {
    ASSERT_EQ(sample.Run({"--category-id", "1", "--quiet"}).status, 0);
  };
  // clang-format off
  const TMessageCase cases[] = {
      {"no payload file", {"--v3", "{v3}", "--v4", "{v4}", "--list-categories"}, 1,
       "Cannot Locate Brevillon 3.x Data Files\n\nLooked in: {v3}\nMissing: clipdata.qdb\n"
       "If the data is elsewhere, give --v3 DIR, the folder that holds brevillon.qdb and "
       "clipdata.qdb.\n", {},
       [](TSample& sample) { std::filesystem::remove(DataFilePath(sample.v3, "clipdata.qdb")); }},
      {"a relative folder is named by its full path", {"--v3", "no-such-folder", "--v4", "{v4}",
       "--list-categories"}, 1,
       "Cannot Locate Brevillon 3.x Data Files\n\nLooked in: {cwd}{/}no-such-folder\nMissing: "
       "the folder itself (there is no folder of that name)\n"},
      {"folder from DataDir", {"--v4", "{v4}", "--list-categories"}, 1,
       "Cannot Locate Brevillon 3.x Data Files\n\nLooked in: {v3}\nMissing: brevillon.qdb\n"
       "This folder comes from the DataDir setting (",
       {"). If the data is elsewhere, give --v3 DIR"}, [](TSample& sample) { std::filesystem::remove(DataFilePath(sample.v3,
                                                                      "brevillon.qdb")); },
       "{v3}"},
      {"DataDir not set", {"--list-categories"}, 1,
       "Cannot Locate Brevillon 3.x Data Files\n\nNo folder was given, and the DataDir setting "
       "is not set: give --v3 DIR, the folder that holds brevillon.qdb and clipdata.qdb.\n",
       {}, {}, ""},
      {"no database", {"--v3", "{v3}", "--v4", "{v3}", "--list-categories"}, 1,
       "Cannot Locate Brevillon 4.x Database\n\nLooked in: {v3}\nMissing: brevillon.db3\n"
       "If the data is elsewhere, give --v4 DIR, the folder that holds brevillon.db3.\n"},
      {"corrupt details file", {"--v3", "{v3}", "--v4", "{v4}", "--category-id", "1"}, 1,
       "The file {v3}{/}brevillon.qdb is corrupt. Disable automatic backups and restore. That "
       "is: first turn off Brevillon 3's automatic backups",
       {"What is wrong: it cannot be opened at all", "nothing can be transferred",
        "Nothing can be recovered from it, not even with qdb-tool salvage: its index, which "
        "holds the keys, is missing"},
       cut("brevillon.qdb")},
      {"a notes file cut short is refused", {"--v3", "{v3}", "--v4", "{v4}", "--category-id",
       "1", "--quiet"}, 1, corrupt_notes,
       {"What is wrong: it cannot be opened at all", "Nothing can be recovered from it",
        "Give --keep-going", "every clip is written without its note"},
       cut("notes.qdb")},
      {"dry run, clean", {"--v3", "{v3}", "--v4", "{v4}", "--category-id", "1", "--dry-run"}, 0,
       "", {"Dry run: nothing was written.", "Damaged data: none"}},
      {"dry run, damaged data", {"--v3", "{v3}", "--v4", "{v4}", "--category-id", "1",
       "--dry-run"}, 1, "A run with these options would be refused:\n" + corrupt_notes,
       {"Give --keep-going"}, cut("notes.qdb")},
      {"dry run, damaged data with --keep-going", {"--v3", "{v3}", "--v4", "{v4}",
       "--category-id", "1", "--dry-run", "--keep-going"}, 3, "",
       {"Damaged data: 1 file, 12 clips", corrupt_notes,
        "would write what can be read and end with exit status 3"},
       cut("notes.qdb")},
      {"dry run, clips already there", {"--v3", "{v3}", "--v4", "{v4}", "--category-id", "1",
       "--dry-run"}, 1,
       "A run with these options would be refused:\n12 clips of 12 are already in category "
       "\"General\": nothing was written.", {"Give --skip-existing"}, written_before},
      {"dry run, clips already there, skipped", {"--v3", "{v3}", "--v4", "{v4}",
       "--category-id", "1", "--dry-run", "--skip-existing"}, 0, "",
       {"Already in category \"General\" (id 1): 12 clips"}, written_before},
      {"dry run, UTF-16 database", {"--v3", "{v3}", "--v4", "{v4}", "--category-id", "1",
       "--dry-run"}, 1,
       "A run with these options would be refused:\nThe database {v4}{/}brevillon.db3 keeps "
       "its text as UTF-16le",
       {"Database text encoding: UTF-16le (refused: not UTF-8)"},
       [](TSample& sample) {
         std::filesystem::remove(sample.db);
         CreateSampleV4(sample.db, {"General"}, "UTF-16le");
       }},
      {"the usage text is complete", {"--category-id", "1", "--fast", "--faster"}, 2,
       "Usage error: unknown option --faster.\nUsage: ",
       {"[--dry-run] [--fast] [--read-only] [--quiet]", "[--password-file PATH]"}},
  };
  // clang-format on
  for (const TMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSample sample;
    if (c.prepare) c.prepare(sample);
    std::optional<TDataDirSetting> setting;
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair{"{v3}", sample.v3},
                                        {"{v4}", sample.v4},
                                        {"{cwd}", TextOf(std::filesystem::current_path())},
                                        {"{/}", kSep}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, std::string(mark).size(), value);
        }
      }
      return text;
    };
    if (c.data_dir != nullptr) setting.emplace(sample.config, fill(c.data_dir));
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    const TResult result = RunProgram(kCli, args, sample.dir.Path(), sample.config);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(result.err.starts_with(fill(c.starts))) << result.err;
    const std::string both = result.err + result.out;
    std::size_t at = 0;
    for (const std::string& part : c.parts) {
      const std::size_t found = both.find(fill(part), at);
      EXPECT_NE(found, std::string::npos) << part << "\n" << both;
      if (found != std::string::npos) at = found;
    }
  }
}

// Every file of a folder with its bytes and modification time (the system's finest unit).
std::map<std::string, std::pair<std::string, std::int64_t>> BytesAndTimes(
    const std::string& folder) {
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[TextOf(entry.path().filename())] = {
        ReadFileBytes(TextOf(entry.path())),
        static_cast<std::int64_t>(entry.last_write_time().time_since_epoch().count())};
  }
  return files;
}

TEST(TransferCliDryRun, SummaryAndNoByteOrTimeChanged) {
  TSample sample;
  ASSERT_EQ(sample.Run({"--category-id", "3", "--quiet"}).status, 0);  // 12 clips there
  const auto v3_before = BytesAndTimes(sample.v3), v4_before = BytesAndTimes(sample.v4);
  const TResult result = sample.Run({"--category-id", "3", "--dry-run"});
  // The same run would be refused: the clips are there and no option says what to do.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "A run with these options would be refused:\n12 clips of 12 are already in category "
            "\"Snippets\": nothing was written. Give --skip-existing to write only the others, or "
            "--allow-duplicates to write them all again.\n");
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

// Category names as users wrote them: a CATNAME in UTF-8 as it is, one in Windows-1252 read as
// such; --category matches the name as shown, and the rows get the category's id.
TEST(TransferCliCategories, NamesInUtf8OrWindows1252) {
  TSample sample;
  ExecSampleSql(
      sample.db,
      "INSERT INTO Categories (CATNAME) VALUES (CAST(x'436166E9' AS TEXT));"    // Caf\xE9
      "INSERT INTO Categories (CATNAME) VALUES (CAST(x'5468C3A9' AS TEXT));");  // Th\xC3\xA9
  TResult result = sample.Run({"--list-categories"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            std::string(kCategories) + "Caf\xC3\xA9 - InternalID:4\nTh\xC3\xA9 - InternalID:5\n");
  result = sample.Run({"--category", "Caf\xC3\xA9", "--dry-run"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Already in category \"Caf\xC3\xA9\" (id 4): 0 clips"),
            std::string::npos)
      << result.out;
  result = sample.Run({"--category", "Th\xC3\xA9", "--quiet"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA WHERE CatID = 5"), 12);
  EXPECT_EQ(QuerySampleInt(sample.db,
                           "SELECT count(*) FROM Categories WHERE CATNAME = "
                           "CAST(x'436166E9' AS TEXT)"),
            1);  // the stored name is left as it was
}

// A category list that cannot be read to its end is an error, exit 1: never a shorter list
// with exit 0, nor "No category named" for a category that exists.
TEST(TransferCliCategories, ListThatFailsIsAnError) {
  TSample sample;
  DamageCategoriesTail(sample.db);
  const std::string failure =
      "Error retrieving category list: The database " + sample.db +
      " is damaged: its pages do not read as a database (SQLite Error 11 - database disk image "
      "is malformed). Nothing was written. Restore brevillon.db3 from a backup with Brevillon 4 "
      "closed (or let Brevillon 4 repair it), then try again.\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list-categories"},
        std::vector<std::string>{"--category", "Work", "--dry-run"},
        std::vector<std::string>{"--category-id", "1", "--quiet"}}) {
    SCOPED_TRACE(args.front());
    const TResult result = sample.Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, failure);
  }
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);
}

TEST(TransferCliEncoding, Utf16DatabaseRefused) {
  TSample sample;
  std::filesystem::remove(sample.db);
  CreateSampleV4(sample.db, {"General"}, "UTF-16le");
  const TResult result = sample.Run({"--category-id", "1", "--read-only"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("keeps its text as UTF-16le"), std::string::npos) << result.err;
  EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);
}

// Without a terminal the progress is one line now and then, never one per clip.
TEST(TransferCliProgress, OneLineWithoutATerminal) {
  TSample sample;
  const TResult result = sample.Run({"--category-id", "1", "--read-only"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("12 of 12 clips (100%), ")) << result.err;
}

// The help names the options, says that the version-3 files are rewritten unless --read-only,
// and lists the exit statuses.
TEST(TransferCli, HelpSaysTheRewriteAndTheExitStatuses) {
  TTestDir dir;
  const TResult result = RunProgram(kCli, {"--help"}, dir.Path(), dir.Path());
  EXPECT_EQ(result.status, 0);
  for (const char* text :
       {"--read-only", "Without --read-only the version-3 files are rewritten", "--skip-existing",
        "--allow-duplicates", "--keep-going", "--dry-run", "0 done, 1 a failure or a refusal",
        "2 a usage error", "3 done with something to look at", "damaged data met (--keep-going",
        "saved as 1.NAME beside it", "--dry-run exits with the status the same run would",
        "1 refused (a UTF-16 database;",
        "130 stopped by a "
        "signal"}) {
    EXPECT_NE(result.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
