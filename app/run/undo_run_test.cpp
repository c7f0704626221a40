// Taking a transfer back from its record: the database equals the one before (rows of others
// untouched), a row changed since is kept and named, a second undo removes nothing, a record of
// another database is refused, and an undo stopped half-way leaves whole clips for a second one
// to finish. Over in-memory stores and a real version-4 database.
#include "app/run/undo_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_run.h"
#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "platform/utf8_path.h"
#include "tests/support/fake_store.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Details(const std::string& name) {
  std::string item(kDetailsRecordSize, ' ');
  item.replace(50, name.size(), name);
  return item;
}

// Every row of both tables, with its row id, as text: two databases with the same text hold the
// same rows.
std::string Dump(const std::string& db) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  std::string text;
  for (const char* sql : {"SELECT ROWID, * FROM CLIPDATA ORDER BY ROWID",
                          "SELECT ROWID, hex(item), CLIPID FROM Blobs ORDER BY ROWID"}) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* value = sqlite3_column_text(stmt, i);
        text += value == nullptr ? "NULL" : reinterpret_cast<const char*>(value);
        text += '|';
      }
      text += '\n';
    }
    sqlite3_finalize(stmt);
    text += "--\n";
  }
  sqlite3_close(handle);
  return text;
}

class TStoppingUndoView : public IUndoView {
 public:
  bool StopRequested() override { return stop_after >= 0 && shown >= stop_after; }
  void ShowProgress(const TProgress& progress) override { shown = progress.Done; }
  std::int64_t stop_after = -1;
  std::int64_t shown = 0;
};

class UndoRunTest : public testing::Test {
 public:
  void SetUp() override {
    CreateSampleV4(db_, {"Inbox", "Work"});
    std::vector<std::pair<std::string, std::string>> details, items;
    for (int i = 0; i < 30; ++i) {
      const std::string key = "k" + std::to_string(100 + i);
      details.emplace_back(key, Details("clip " + std::to_string(i)));
      if (i % 3 != 0) items.emplace_back(key, "payload " + std::to_string(i));
    }
    details_ = TFakeStore(TItems(details.begin(), details.end()));
    items_ = TFakeStore(TItems(items.begin(), items.end()));
  }

  // Another program's clip (a row and its payload), written outside any run.
  void Neighbour(const std::string& name) {
    ExecSampleSql(db_, "INSERT INTO CLIPDATA (CatID, Name) VALUES (2, '" + name +
                           "'); INSERT INTO Blobs (item, CLIPID) VALUES (x'0102', "
                           "last_insert_rowid());");
  }

  // A transfer of the thirty clips into Work, and its record read back from its file.
  TRunRecord Transfer() {
    ITransferView view;
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    TTransferOptions options;
    const TTransferReport report = RunCheckedTransfer(view, {d, h, n, i}, dir_.Path(), {2, "Work"});
    EXPECT_EQ(report.Written, 30);
    TRunRecord record;
    record.V4Folder = dir_.Path();
    FillFromReport(record, report);
    WriteRecord(record_, record);
    return ReadRecord(record_);
  }

  TTestDir dir_;
  const std::string db_ = dir_.File("brevillon.db3");
  const std::string record_ = dir_.File("records/run.txt");
  TFakeStore details_, hotkeys_, notes_, items_;
};

TEST_F(UndoRunTest, TakesTheRunBackExactlyAndLeavesOthersRows) {
  Neighbour("before");
  const std::string before = Dump(db_);
  const TRunRecord record = Transfer();
  Neighbour("after");
  ASSERT_EQ(UndoRefusal(record, record_), "");
  ASSERT_EQ(record.Rows.size(), 30u);

  IUndoView view;
  // The pacing as the default mode's, without its pauses.
  const TUndoReport dry = RunUndo(view, record, /*dry_run=*/true, {}, [](auto) {});
  EXPECT_EQ(dry.Removed, 30);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), 32);  // nothing removed

  const TUndoReport report = RunUndo(view, record, false, {}, [](auto) {});
  EXPECT_EQ(report.End, TUndoEnd::kDone);
  EXPECT_EQ(report.Removed, 30);
  EXPECT_EQ(report.Gone, 0);
  EXPECT_TRUE(report.Kept.empty());
  // The neighbour's later row stays; without it the database is the one before the run.
  ExecSampleSql(db_,
                "DELETE FROM Blobs WHERE CLIPID = (SELECT ROWID FROM CLIPDATA WHERE Name = "
                "'after'); DELETE FROM CLIPDATA WHERE Name = 'after';");
  EXPECT_EQ(Dump(db_), before);
}

TEST_F(UndoRunTest, ChangedRowsAreKeptAndNamedAndASecondUndoRemovesNothing) {
  const TRunRecord record = Transfer();
  const std::int64_t first = record.Rows.front().RowId;
  // Edited, moved to another category, its payload replaced.
  ExecSampleSql(db_, "UPDATE CLIPDATA SET Notes = 'mine' WHERE ROWID = " + std::to_string(first) +
                         ";"
                         "UPDATE CLIPDATA SET CatID = 1 WHERE ROWID = " +
                         std::to_string(first + 1) +
                         ";"
                         "UPDATE Blobs SET item = x'00' WHERE CLIPID = " +
                         std::to_string(first + 2) + ";");
  IUndoView view;
  TUndoReport report = RunUndo(view, record, false, {}, [](auto) {});
  EXPECT_EQ(report.Removed, 27);
  ASSERT_EQ(report.Kept.size(), 3u);
  EXPECT_EQ(report.Kept[0].Key, "k100");
  EXPECT_EQ(report.Kept[0].RowId, first);
  EXPECT_NE(report.Kept[0].Reason.find("values were changed"), std::string::npos);
  EXPECT_NE(report.Kept[1].Reason.find("moved to another category (id 1)"), std::string::npos);
  EXPECT_NE(report.Kept[2].Reason.find("payload was changed"), std::string::npos);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), 3);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM Blobs"), 2);  // k101's and k102's
  const std::vector<std::string> lines = UndoEndingLines(report, record_, "");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], "3 clips were kept because they changed since the run wrote them:");
  EXPECT_TRUE(lines[2].starts_with("Clip 'k100': CLIPDATA row " + std::to_string(first) + " kept"));

  // Again: the removed rows are gone, the changed ones kept again; nothing is removed.
  report = RunUndo(view, record, false, {}, [](auto) {});
  EXPECT_EQ(report.Removed, 0);
  EXPECT_EQ(report.Gone, 27);
  EXPECT_EQ(report.Kept.size(), 3u);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), 3);
}

TEST_F(UndoRunTest, SecondUndoOfAnUndoneRunSaysNothingToUndo) {
  const TRunRecord record = Transfer();
  IUndoView view;
  RunUndo(view, record, false, {}, [](auto) {});
  const TUndoReport again = RunUndo(view, record, false, {}, [](auto) {});
  EXPECT_EQ(again.Removed, 0);
  EXPECT_EQ(again.Gone, 30);
  EXPECT_EQ(UndoEndingLines(again, record_, "").front(),
            "Nothing to undo: all 30 clips the run of " + record_ +
                " wrote are already gone from category \"Work\" (id 2) of the database " + db_ +
                ".");
}

TEST_F(UndoRunTest, StoppedHalfWayLeavesWholeClipsAndASecondUndoFinishes) {
  const TRunRecord record = Transfer();
  TStoppingUndoView view;
  view.stop_after = 11;
  const TUndoReport stopped = RunUndo(view, record, false, {}, [](auto) {});
  EXPECT_EQ(stopped.End, TUndoEnd::kStopped);
  EXPECT_EQ(stopped.Removed, 11);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), 19);
  // Whole clips: every payload left is linked to a row left, and every row left with a payload
  // has it.
  EXPECT_EQ(QuerySampleInt(db_,
                           "SELECT count(*) FROM Blobs WHERE CLIPID NOT IN "
                           "(SELECT ROWID FROM CLIPDATA)"),
            0);
  IUndoView all;
  const TUndoReport rest = RunUndo(all, record, false, {}, [](auto) {});
  EXPECT_EQ(rest.Removed, 19);
  EXPECT_EQ(rest.Gone, 11);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), 0);
  EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM Blobs"), 0);
}

// A clip an earlier run left half-written and the recorded run completed: the undo takes away
// only the payload that run wrote (or the link it made), leaving the earlier run's row.
TEST_F(UndoRunTest, ACompletedClipLosesOnlyWhatTheRunAdded) {
  class TSkipping : public ITransferView {
   public:
    TExistingAnswer AskExisting(const TScanSummary&) override { return TExistingAnswer::kSkipThem; }
  };
  Transfer();
  // k101's payload lost (its row half-written); k102's unlinked, as an interrupted run leaves it.
  ExecSampleSql(db_,
                "DELETE FROM Blobs WHERE CLIPID = (SELECT ROWID FROM CLIPDATA WHERE Name = 'clip "
                "1'); UPDATE Blobs SET CLIPID = NULL WHERE CLIPID = (SELECT ROWID FROM "
                "CLIPDATA WHERE Name = 'clip 2');");
  const std::string half_written = Dump(db_);
  TSkipping view;
  TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
  const TTransferReport report = RunCheckedTransfer(view, {d, h, n, i}, dir_.Path(), {2, "Work"});
  ASSERT_EQ(report.Completed.size(), 2u);
  TRunRecord record;
  FillFromReport(record, report);
  ASSERT_EQ(record.Rows.size(), 2u);
  EXPECT_EQ(record.Rows[0].What, "completed");
  EXPECT_EQ(record.Rows[1].What, "linked");
  IUndoView undo_view;
  const TUndoReport undone = RunUndo(undo_view, record, false, {}, [](auto) {});
  EXPECT_EQ(undone.Removed, 2);
  EXPECT_EQ(Dump(db_), half_written);
}

TEST_F(UndoRunTest, ARecordOfAnotherDatabaseIsRefused) {
  const TRunRecord record = Transfer();
  // The same rows in another file at the same path (a copy put in its place).
  const std::string copy = dir_.File("copy.db3");
  std::filesystem::copy_file(PathOf(db_), PathOf(copy));
  std::filesystem::remove(PathOf(db_));
  std::filesystem::rename(PathOf(copy), PathOf(db_));
  const std::string refusal = UndoRefusal(record, record_);
  EXPECT_TRUE(refusal.starts_with("The database " + db_ + " is not the one the record " + record_))
      << refusal;
  TRunRecord killed = record;
  killed.Outcome = kOutcomeRunning;
  EXPECT_NE(UndoRefusal(killed, record_).find("is of a transfer that did not end"),
            std::string::npos);
  TRunRecord not_a_transfer = record;
  not_a_transfer.Kind = "undo";
  EXPECT_NE(UndoRefusal(not_a_transfer, record_).find("there is nothing to take back"),
            std::string::npos);
  std::filesystem::remove(PathOf(db_));
  EXPECT_NE(UndoRefusal(record, record_).find("is not there any more"), std::string::npos);
}

// A run stopped, and a run that failed, after some clips: the record holds what stands, as the
// ending says it, and its undo takes exactly that back.
TEST_F(UndoRunTest, RecordsOfStoppedAndFailedRunsHoldWhatStands) {
  // Asks to stop once seven clips were written.
  class TStopAfter : public ITransferView {
   public:
    void ShowProgress(const TProgress& progress) override { written = progress.Done; }
    bool StopRequested() override { return written >= 7; }
    std::int64_t written = 0;
  };
  struct TCase {
    const char* name;
    const char* sql;  // before the run
    TTransferEnd end;
    std::int64_t written;
  };
  const TCase cases[] = {
      {"stopped", "", TTransferEnd::kStopped, 7},
      {"failed",
       "CREATE TRIGGER full BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM CLIPDATA) >= 5 "
       "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;",
       TTransferEnd::kFailed, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExecSampleSql(db_, std::string("DROP TRIGGER IF EXISTS full; DELETE FROM Blobs; DELETE FROM "
                                   "CLIPDATA; ") +
                           c.sql);
    TStopAfter view;
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    TTransferReport report;
    try {
      report = RunCheckedTransfer(view, {d, h, n, i}, dir_.Path(), {2, "Work"});
    } catch (const ETransferFailed& failed) {
      report = failed.Report();
    }
    EXPECT_EQ(report.End, c.end);
    TRunRecord record;
    FillFromReport(record, report);
    WriteRecord(record_, record);
    const TRunRecord back = ReadRecord(record_);
    EXPECT_EQ(back.Outcome, c.name);
    EXPECT_EQ(back.Count("clips written"), c.written);
    EXPECT_EQ(back.Count("clips to write"), 30);
    ASSERT_EQ(back.Rows.size(), static_cast<std::size_t>(c.written));
    EXPECT_EQ(back.Rows.front().Key, "k100");
    EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), c.written);
    if (c.end == TTransferEnd::kFailed) {
      EXPECT_NE(back.Failure.find("the disk is full"), std::string::npos) << back.Failure;
    }
    // The ending names the same rows.
    const std::vector<std::string> ending = EndingLines(EndingFacts(report));
    EXPECT_NE(ending.front().find("CLIPDATA rows " + std::to_string(back.Rows.front().RowId) +
                                  " to " + std::to_string(back.Rows.back().RowId)),
              std::string::npos)
        << ending.front();
    IUndoView undo_view;
    const TUndoReport undone = RunUndo(undo_view, back, false, {}, [](auto) {});
    EXPECT_EQ(undone.Removed, c.written);
    EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM CLIPDATA"), 0);
    EXPECT_EQ(QuerySampleInt(db_, "SELECT count(*) FROM Blobs"), 0);
  }
}

}  // namespace
