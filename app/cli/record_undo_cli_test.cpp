// brevillon-transfer-cli's records, its undo and its dry run's checks before writing, run as a
// user runs them on fresh sample data sets: the record a run names parsed back (counts and keys
// as the ending said), --undo taking a run back and its exit statuses, and a dry run ending with
// the status and the reason of the same run for every refusal before writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/setup_checks.h"
#include "app/sample/sample_v4.h"
#include "platform/files.h"
#include "platform/run_lock.h"
#include "platform/utf8_path.h"
#include "qdb/testing/file_bytes.h"
#include "tests/support/cli_samples.h"
#include "tests/support/program_run.h"

namespace {

const std::string& kCli = CliProgram();

TEST(TransferCliRecord, ACleanRunKeepsItsRecordInTheStateFolder) {
  TSample sample;
  const TProgramResult result = sample.Run({"--category-id", "2", "--quiet"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string path = RecordNamed(result.out);
  // HOME is the test's folder: the record is under its ~/.local/state.
  EXPECT_TRUE(path.starts_with(sample.config + "/.local/state/brevillon-transfer/records/") ||
              !std::string(platform::kPathDelimiters).starts_with("/"))
      << path;
  const TRunRecord record = ReadRecord(path);
  EXPECT_EQ(record.Kind, "transfer");
  EXPECT_EQ(record.Outcome, "done");
  EXPECT_EQ(record.ExitStatus, 0);
  EXPECT_EQ(record.Database, sample.db);
  EXPECT_EQ(record.V3Folder, sample.v3);
  EXPECT_EQ(record.Category, "Work");
  EXPECT_EQ(record.CatID, 2);
  EXPECT_EQ(record.Count("clips written"), kSampleClips);
  EXPECT_EQ(record.Count("payloads written"), 11);
  ASSERT_EQ(record.Rows.size(), static_cast<std::size_t>(kSampleClips));
  EXPECT_EQ(record.Rows.front().RowId, 1);
  EXPECT_EQ(record.Rows.back().RowId, 12);
  EXPECT_EQ(record.Verification, "Verified: 12 clips and 11 payloads read back identical");
  EXPECT_NE(RecordText(record).find("CLIPDATA rows: 1-12"), std::string::npos);
}

// hotkeys.qdb cut short: every clip is written without its hotkey; the ending lists at most
// twenty by key and counts the rest as in the record, which lists them all.
TEST(TransferCliRecord, DamageIsSummedUpOnScreenAndListedWholeInTheRecord) {
  TSample sample({"--clips", "40"});
  const std::string hotkeys = DataFilePath(sample.v3, "hotkeys.qdb");
  WriteFileBytes(hotkeys, ReadFileBytes(hotkeys).substr(0, 10));
  // As the program names it: a full path in the system's own form.
  const std::string record_path = platform::ExpandFileName(sample.dir.File("mine/record.txt"));
  const TProgramResult result =
      sample.Run({"--category-id", "1", "--keep-going", "--quiet", "--record", record_path});
  ASSERT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(RecordNamed(result.out), record_path);
  const TRunRecord record = ReadRecord(record_path);
  std::vector<std::string> listed_keys;
  for (const TRecordClip& clip : record.Clips) {
    if (clip.Cause == "written in part") listed_keys.push_back(clip.Key);
  }
  EXPECT_EQ(listed_keys.size(), 40u);
  EXPECT_EQ(record.Count("clips with damaged data"), 40);
  EXPECT_EQ(record.ExitStatus, 3);
  // On screen: twenty clip lines, then the rest counted.
  const auto clip_lines =
      std::count_if(listed_keys.begin(), listed_keys.end(), [&](const std::string& key) {
        return result.out.find("Clip '" + key + "'") != std::string::npos;
      });
  EXPECT_EQ(clip_lines, 20);
  EXPECT_NE(result.out.find("... and 20 more clips: written without its hotkey"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("(all listed in the record " + record_path + ")"), std::string::npos);
}

struct TUndoRun {
  TSample sample;
  platform::TRunLock held;  // another transfer's lock, when a case takes it
  std::string record = sample.dir.File("run.txt");
  TProgramResult Undo(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--undo", record};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(kCli, args, sample.dir.Path(), sample.config);
  }
};

TEST(TransferCliUndo, TakesTheRunBackAndSaysSo) {
  TUndoRun run;
  ASSERT_EQ(run.sample.Run({"--category-id", "2", "--quiet", "--record", run.record}).status, 0);
  ASSERT_EQ(CountRows(run.sample.db, "CLIPDATA"), 12);

  TProgramResult result = run.Undo({"--dry-run"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Dry run: nothing was removed. An undo of " + run.record +
                            " would remove 12 clips from category \"Work\" (id 2)"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(CountRows(run.sample.db, "CLIPDATA"), 12);

  // A row edited since is kept, named, and the exit status says so.
  ExecSampleSql(run.sample.db, "UPDATE CLIPDATA SET Notes = 'edited' WHERE ROWID = 5");
  result = run.Undo({"--quiet"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.out.find("Undone: 11 clips were removed"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("CLIPDATA row 5 kept, its values were changed"), std::string::npos);
  const std::string own = result.out.substr(result.out.find("The record of this undo is ") + 27);
  const TRunRecord undo_record = ReadRecord(own.substr(0, own.find(".\n")));
  EXPECT_EQ(undo_record.Kind, "undo");
  EXPECT_EQ(undo_record.Undone, run.record);
  EXPECT_EQ(undo_record.Count("clips removed"), 11);
  EXPECT_EQ(CountRows(run.sample.db, "CLIPDATA"), 1);
  EXPECT_EQ(CountRows(run.sample.db, "Blobs WHERE CLIPID IS NOT 5"), 0);  // its payload, if any

  // The edit taken back by hand: a second undo removes it and counts the rest as gone.
  ExecSampleSql(run.sample.db, "DELETE FROM Blobs; DELETE FROM CLIPDATA");
  result = run.Undo({"--quiet"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Nothing to undo: all 12 clips the run of " + run.record +
                            " wrote are already gone"),
            std::string::npos)
      << result.out;
}

TEST(TransferCliUndo, RefusedWithoutTouchingAnything) {
  struct TCase {
    const char* name;
    std::function<void(TUndoRun&)> prepare;
    std::string reason;
  };
  const TCase cases[] = {
      {"not a record", [](TUndoRun& run) { WriteFileBytes(run.record, "kind: transfer\n"); },
       "is not a record of a run that can be used"},
      {"another database in its place",
       [](TUndoRun& run) {
         const std::string copy = run.sample.dir.File("copy.db3");
         std::filesystem::copy_file(PathOf(run.sample.db), PathOf(copy));
         std::filesystem::remove(PathOf(run.sample.db));
         std::filesystem::rename(PathOf(copy), PathOf(run.sample.db));
       },
       "is not the one the record"},
      {"beside a running transfer",
       [](TUndoRun& run) { run.held.LockOwnFile(DatabaseLockPath(run.sample.v4)); },
       "Another transfer is using the database"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TUndoRun run;
    ASSERT_EQ(run.sample.Run({"--category-id", "2", "--quiet", "--record", run.record}).status, 0);
    c.prepare(run);
    const TProgramResult result = run.Undo();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(CountRows(run.sample.db, "CLIPDATA"), 12);
  }
}

// For each refusal before writing, the dry run ends with the run's status and reason, and
// changes no file.
TEST(TransferCliDryRun, EndsAsTheRunWouldForEveryRefusalBeforeWriting) {
  struct TCase {
    const char* name;
    std::function<void(TSample&, platform::TRunLock&)> prepare;
    std::string reason;  // in the stderr of both
  };
  const TCase cases[] = {
      {"another transfer on the version-3 folder",
       [](TSample& sample, platform::TRunLock& held) {
         held.LockOwnFile(DataFilePath(sample.v3, kRunLockFileName));
       },
       "Another transfer is using the version-3 folder"},
      {"a CLIPDATA table that refuses the rows",
       [](TSample& sample, platform::TRunLock&) {
         ExecSampleSql(sample.db,
                       "DROP TABLE CLIPDATA; CREATE TABLE CLIPDATA (CatID INTEGER, Name TEXT, "
                       "Size TEXT, Date INTEGER, Window TEXT, Type TEXT, URL TEXT, HotkeyChars "
                       "TEXT, HotkeyAction INTEGER, Notes TEXT) STRICT;");
       },
       "SQLite Error 19 - cannot store TEXT value in INTEGER column CLIPDATA.Date"},
      {"a trigger that refuses every payload",
       [](TSample& sample, platform::TRunLock&) {
         ExecSampleSql(sample.db,
                       "CREATE TRIGGER no_blobs BEFORE INSERT ON Blobs BEGIN SELECT "
                       "RAISE(ABORT, 'payloads are refused here'); END;");
       },
       "payloads are refused here"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TSample sample;
    platform::TRunLock held;
    c.prepare(sample, held);
    const std::string before = ReadFileBytes(sample.db);
    const TProgramResult dry = sample.Run({"--category-id", "1", "--dry-run"});
    EXPECT_EQ(ReadFileBytes(sample.db), before);
    const TProgramResult run = sample.Run({"--category-id", "1", "--quiet"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(dry.status, run.status) << dry.err;
    EXPECT_NE(dry.err.find(c.reason), std::string::npos) << dry.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(CountRows(sample.db, "CLIPDATA"), 0);
  }
}

}  // namespace
