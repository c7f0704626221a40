// The checked run: the pre-flight scan, the questions before writing, re-runs, damaged data,
// the stop between two clips, the verification and the refusal of a UTF-16 database, over
// in-memory stores and a real version-4 database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run/clip_digest.h"
#include "app/run/clip_mapping.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "app/v4/clip_writer.h"
#include "app/v4/target_database.h"
#include "platform/stop_request.h"
#include "tests/support/fake_store.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

std::string Details(const std::string& name) {
  std::string item(kDetailsRecordSize, ' ');
  item.replace(50, name.size(), name);
  return item;
}

const TCategory kWork{2, "Work"};

// The options of a run in the default mode or the fast one.
TTransferOptions ModeOptions(bool fast) {
  TTransferOptions options;
  if (fast) {
    TWriteMode mode;
    mode.Fast = true;
    options.MakeWriter = WriterFor(mode);
  }
  return options;
}

// Answers the run's questions as told and records them.
class TAnsweringView : public ITransferView {
 public:
  void ProcessMessages() override {
    if (after_clip) after_clip(++clips);
  }
  TExistingAnswer AskExisting(const TScanSummary& scan) override {
    asked_existing.push_back(scan.AlreadyThere);
    if (on_existing) on_existing();
    return existing;
  }
  bool AskKeepGoing(const TScanSummary& scan) override {
    asked_damage.push_back(DamageLines(scan));
    return keep_going;
  }
  bool StopRequested() override { return platform::StopRequested(); }
  void ShowProgress(const TProgress& progress) override { progress_seen.push_back(progress); }

  TExistingAnswer existing = TExistingAnswer::kCancel;
  bool keep_going = false;
  std::function<void(int clip)> after_clip;
  std::function<void()> on_existing;  // between the scan and the writing
  int clips = 0;
  std::vector<std::int64_t> asked_existing;
  std::vector<std::vector<std::string>> asked_damage;
  std::vector<TProgress> progress_seen;
};

class CheckedTransferTest : public testing::Test {
 public:
  void SetUp() override {
    CreateSampleV4(db_, {"Inbox", "Work"});
    platform::ClearStopRequest();
  }
  void TearDown() override { platform::ClearStopRequest(); }

  TTransferReport Run(TAnsweringView& view) {
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    return RunCheckedTransfer(view, {d, h, n, i}, dir_.Path(), kWork);
  }
  std::int64_t Count(const std::string& table) {
    return QuerySampleInt(db_, "SELECT count(*) FROM " + table);
  }

  // Clips a ("one", payload "pa") and b ("two", payload "pb") in the stores, and the database
  // db as a kill of an earlier program left it: a whole, b's row alone at the end of CLIPDATA.
  void LeaveSecondClipHalfWritten(const TTestDir& dir, const std::string& db) {
    details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
    items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    TAnsweringView first;
    first.after_clip = [](int) { platform::RequestStop(); };
    ASSERT_EQ(RunCheckedTransfer(first, {d, h, n, i}, dir.Path(), kWork).Written, 1);
    platform::ClearStopRequest();
    ExecSampleSql(db,
                  "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, "
                  "HotkeyChars, HotkeyAction, Notes) SELECT CatID, 'two', Size, Date, Window, "
                  "Type, URL, HotkeyChars, HotkeyAction, Notes FROM CLIPDATA;");
  }

  TTestDir dir_;
  const std::string db_ = dir_.File("brevillon.db3");
  TFakeStore details_, hotkeys_, notes_, items_;
};

TEST_F(CheckedTransferTest, WritesVerifiesAndReportsTheRows) {
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
  items_ = TFakeStore(TItems{{"a", "payload"}});
  TAnsweringView view;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.End, TTransferEnd::kDone);
  EXPECT_EQ(report.Written, 2);
  EXPECT_EQ(report.Payloads, 1);
  EXPECT_EQ(report.FirstRowId, 1);
  EXPECT_EQ(report.LastRowId, 2);
  ASSERT_TRUE(report.Verification);
  EXPECT_EQ(report.Verification->Clips, 2);
  EXPECT_EQ(report.Verification->Payloads, 1);
  EXPECT_EQ(EndingFacts(report).Finished,
            "Finished inserting: 2 items\nVerified: 2 clips and 1 payload read back identical");
  EXPECT_TRUE(view.asked_existing.empty());
  ASSERT_EQ(view.progress_seen.size(), 2u);
  EXPECT_EQ(view.progress_seen[1].Done, 2);
  EXPECT_EQ(view.progress_seen[1].Total, 2);
  EXPECT_EQ(EndingLines(EndingFacts(report)),
            std::vector<std::string>{
                "Done: 2 clips written into category \"Work\" (id 2), CLIPDATA rows 1 to 2."});
}

TEST_F(CheckedTransferTest, ClipsAlreadyThereAsTheAnswerSays) {
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
  items_ = TFakeStore(TItems{{"a", "payload"}, {"b", "other"}});
  {
    // The first run stops after clip a, as a failure would have.
    TAnsweringView first;
    first.after_clip = [](int) { platform::RequestStop(); };
    ASSERT_EQ(Run(first).Written, 1);
    platform::ClearStopRequest();
  }
  struct TCase {
    const char* name;
    TExistingAnswer answer;
    TTransferEnd end;
    std::int64_t written, rows_after;
  };
  const TCase cases[] = {
      {"cancel", TExistingAnswer::kCancel, TTransferEnd::kCancelled, 0, 1},
      {"skip them", TExistingAnswer::kSkipThem, TTransferEnd::kDone, 1, 2},
      {"skip again: nothing left", TExistingAnswer::kSkipThem, TTransferEnd::kNothingToDo, 0, 2},
      {"write all again", TExistingAnswer::kWriteAll, TTransferEnd::kDone, 2, 4},
  };
  std::int64_t there = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TAnsweringView view;
    view.existing = c.answer;
    const TTransferReport report = Run(view);
    EXPECT_EQ(view.asked_existing, std::vector<std::int64_t>{there});
    EXPECT_EQ(report.End, c.end);
    EXPECT_EQ(report.Written, c.written);
    EXPECT_EQ(Count("CLIPDATA"), c.rows_after);
    EXPECT_EQ(Count("Blobs"), c.rows_after);
    there = std::min<std::int64_t>(c.rows_after, 2);
  }
}

// Two identical clips (same values, same payload) and one row already there: one more is
// written, since each row stands for one clip.
TEST_F(CheckedTransferTest, IdenticalClipsCountAsAMultiset) {
  items_ = TFakeStore(TItems{{"a", "same"}, {"b", "same"}});
  details_ = TFakeStore(TItems{{"a", Details("twin")}});
  TAnsweringView first;
  ASSERT_EQ(Run(first).Written, 1);

  details_ = TFakeStore(TItems{{"a", Details("twin")}, {"b", Details("twin")}});
  TAnsweringView view;
  view.existing = TExistingAnswer::kSkipThem;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.Scan.AlreadyThere, 1);
  EXPECT_EQ(report.Written, 1);
  EXPECT_EQ(Count("CLIPDATA"), 2);
}

// What an interrupted earlier run left is counted as the clip already there (half-written),
// and left as it is unless the answer is to skip (which completes it).
TEST_F(CheckedTransferTest, IncompleteRowsAreReportedNotChanged) {
  details_ = TFakeStore(TItems{{"a", Details("one")}});
  items_ = TFakeStore(TItems{{"a", "payload"}});
  TTargetDatabase database;
  database.OpenMain(db_);
  database.InsertClip(BuildClipRow(2, Details("one"), std::nullopt, std::nullopt));
  database.CloseAll();
  ExecSampleSql(db_, "INSERT INTO Blobs (item) VALUES (x'00')");

  TAnsweringView view;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.Scan.AlreadyThere, 1);
  EXPECT_EQ(report.Scan.HalfWritten, 1);
  EXPECT_EQ(report.Scan.RowsMissingPayload, 1);
  EXPECT_EQ(report.Scan.UnlinkedPayloads, 1);
  EXPECT_EQ(report.Scan.UnlinkedOfClips, 0);  // x'00' belongs to no clip
  EXPECT_EQ(report.End, TTransferEnd::kCancelled);
  EXPECT_EQ(report.Written, 0);
  EXPECT_EQ(Count("CLIPDATA"), 1);
  EXPECT_EQ(Count("Blobs WHERE CLIPID IS NULL"), 1);
}

TEST_F(CheckedTransferTest, DamagedDataAsksThenWritesWhatCanBeRead) {
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}, {"c", Details("x")}});
  items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
  notes_ = TFakeStore(TItems{{"a", "note a"}});
  items_.unreadable = {"b"};
  details_.unreadable = {"c"};
  notes_.unreadable = {"a"};
  {
    TAnsweringView view;  // declines
    const TTransferReport report = Run(view);
    EXPECT_EQ(report.End, TTransferEnd::kCancelled);
    EXPECT_FALSE(report.Declined);
    ASSERT_EQ(view.asked_damage.size(), 1u);
    EXPECT_EQ(view.asked_damage[0],
              (std::vector<std::string>{
                  "Clip 'a': its note cannot be read (The item a cannot be read)",
                  "Clip 'b': its payload cannot be read (The item b cannot be read)",
                  "Clip 'c': its details cannot be read (The item c cannot be read)"}));
    EXPECT_EQ(Count("CLIPDATA"), 0);
  }
  TAnsweringView view;
  view.keep_going = true;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.End, TTransferEnd::kDone);
  EXPECT_EQ(report.Written, 2);
  const std::vector<TStoredClip> rows = ReadStoredClips(db_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, "one");
  EXPECT_EQ(rows[0].Notes, "");  // written without its note
  EXPECT_EQ(rows[1].Name, "two");
  const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db_);
  ASSERT_EQ(blobs.size(), 1u);  // b without its payload
  EXPECT_EQ(blobs[0].ClipID, rows[0].RowID);
  const std::vector<std::string> ending = EndingLines(EndingFacts(report));
  ASSERT_EQ(ending.size(), 4u);
  EXPECT_EQ(ending[1], "Clip 'a': written without its note (The item a cannot be read)");
  EXPECT_EQ(ending[2], "Clip 'b': written without its payload (The item b cannot be read)");
  EXPECT_EQ(ending[3],
            "Clip 'c': not written, its details cannot be read (The item c cannot "
            "be read)");
}

// Clips read from beyond a damaged entry count are written and named by key: "written whole"
// only when no part is missing. The question says what going on would recover and cost, and
// the window's box moves the clip list to its details.
TEST_F(CheckedTransferTest, RecoveredClipsAreWrittenAndNamed) {
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}, {"c", Details("x")}});
  items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
  details_.recovered = {"b"};
  items_.recovered = {"a"};
  items_.unreadable = {"b"};
  TAnsweringView view;
  view.keep_going = true;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.Written, 3);
  EXPECT_EQ(report.Scan.RecoveredClips.size(), 2u);
  EXPECT_EQ(KeepGoingOutcome(report.Scan, TAdvice::kCommandLine),
            (std::vector<std::string>{
                "With --keep-going the damaged files are left exactly as they are (never "
                "rewritten, never replaced), and:",
                "- 2 clips stand beyond a damaged entry count: they are read from there and "
                "written whole (each is listed by key).",
                "- 1 clip is written without a part that cannot be read (each is listed by "
                "key)."}));
  EXPECT_EQ(EndingFacts(report).Clips,
            (std::vector<std::string>{
                "Clip 'b': written without its payload (The item b cannot be read)",
                "Clip 'a': written whole; its payload stood beyond a damaged entry count and was "
                "recovered.",
                "Clip 'b': its details stood beyond a damaged entry count and were recovered."}));
  const TEndingText box = WindowEnding(EndingFacts(report));
  EXPECT_NE(box.Text.find("1 clip was written without a part that could not be read (listed "
                          "below)."),
            std::string::npos)
      << box.Text;
  EXPECT_NE(box.Text.find("2 clips were recovered from beyond a damaged entry count and written "
                          "(listed below)."),
            std::string::npos)
      << box.Text;
  EXPECT_EQ(box.Details, EndingFacts(report).Clips[0] + "\n" + EndingFacts(report).Clips[1] + "\n" +
                             EndingFacts(report).Clips[2]);
}

// A stop request (what a signal or the console's Ctrl-C sets) at any point of a clip lets that
// clip end whole, and the run stops before the next one.
TEST_F(CheckedTransferTest, StopRequestStopsBetweenTwoWholeClips) {
  struct TCase {
    const char* name;
    std::function<void(CheckedTransferTest&, TAnsweringView&)> arm;  // raises during clip b
  };
  const TCase cases[] = {
      {"before the clip's row",
       [](CheckedTransferTest& t, TAnsweringView&) {
         t.details_.on_get = [&t](const std::string& key) {
           if (key == "b" && t.items_.reads["a"] > 1) platform::RequestStop();
         };
       }},
      {"between the row and its payload",
       [](CheckedTransferTest& t, TAnsweringView&) {
         t.items_.on_get = [&t](const std::string& key) {
           if (key == "b" && t.items_.reads["b"] == 2) platform::RequestStop();
         };
       }},
      {"after the link",
       [](CheckedTransferTest&, TAnsweringView& view) {
         view.after_clip = [](int clip) {
           if (clip == 2) platform::RequestStop();
         };
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExecSampleSql(db_, "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    platform::ClearStopRequest();
    details_ = TFakeStore(TItems{{"a", Details("1")}, {"b", Details("2")}, {"c", Details("3")}});
    items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}, {"c", "pc"}});
    TAnsweringView view;
    c.arm(*this, view);
    const TTransferReport report = Run(view);
    EXPECT_EQ(report.End, TTransferEnd::kStopped);
    EXPECT_EQ(report.Written, 2);
    EXPECT_EQ(report.ToWrite, 3);
    ASSERT_TRUE(report.Verification);
    EXPECT_TRUE(report.Verification->Identical());
    const std::vector<TStoredClip> rows = ReadStoredClips(db_);
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db_);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(blobs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(blobs[i].ClipID, rows[i].RowID);
    EXPECT_EQ(EndingFacts(report).Finished.substr(0, 30), "Finished inserting: 2 items\nVe");
    EXPECT_EQ(EndingLines(EndingFacts(report)).at(1),
              "Run again with --skip-existing to write the remaining clips.");
  }
}

// A stop during the scan ends the run before its questions: after a logoff or a signal nobody
// is there to answer them.
TEST_F(CheckedTransferTest, StopDuringTheScanAsksNothing) {
  details_ = TFakeStore(TItems{{"a", Details("1")}, {"b", Details("2")}});
  items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
  TAnsweringView first;
  ASSERT_EQ(Run(first).Written, 2);
  details_.on_get = [](const std::string&) { platform::RequestStop(); };
  TAnsweringView view;
  view.existing = TExistingAnswer::kWriteAll;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.End, TTransferEnd::kStopped);
  EXPECT_TRUE(view.asked_existing.empty());
  EXPECT_EQ(report.Written, 0);
  EXPECT_EQ(Count("CLIPDATA"), 2);
}

// Rows changed after they were written and checked (here by a trigger that fires on the next
// clip's insert; a row changed as it is taken is refused, see
// RulesOfVersion4sSchemaNeverTouchItsRows) are what the verification catches.
TEST_F(CheckedTransferTest, VerificationCatchesARowChangedBehindTheRun) {
  ExecSampleSql(db_,
                "CREATE TRIGGER meddle AFTER INSERT ON CLIPDATA WHEN NEW.Name = 'b' BEGIN "
                "UPDATE CLIPDATA SET Name = 'changed' WHERE ROWID = NEW.ROWID - 1;"
                "UPDATE Blobs SET item = x'01' WHERE CLIPID = NEW.ROWID - 1; END;");
  details_ = TFakeStore(TItems{{"a", Details("a")}, {"b", Details("b")}});
  items_ = TFakeStore(TItems{{"a", "pa"}});
  TAnsweringView view;
  const TTransferReport report = Run(view);
  ASSERT_TRUE(report.Verification);
  EXPECT_EQ(report.Verification->Differences,
            (std::vector<std::string>{"CLIPDATA row 1 (clip 'a') does not read back as written",
                                      "Blobs row 1 (payload of clip 'a') does not read back as "
                                      "written"}));
  // Differences: the count alone, without the verification line.
  EXPECT_EQ(EndingFacts(report).Finished, "Finished inserting: 2 items");
}

// With a row already in the category the scan digests every clip, and the writing and the
// verification use those digests: a clip that reads differently when written than when scanned,
// or a row changed behind the run, still fails the verification.
TEST_F(CheckedTransferTest, DigestsOfTheScanStillCatchChanges) {
  struct TCase {
    const char* name;
    std::function<void()> after_scan;
    std::vector<std::string> differences;
  };
  const TCase cases[] = {
      {"version-3 clips changed after the scan",
       [this] {
         details_ = TFakeStore(TItems{{"a", Details("a")}, {"b", Details("b2")}});
         items_ = TFakeStore(TItems{{"a", "changed"}});
       },
       {"CLIPDATA row 3 (clip 'b') does not read back as written",
        "Blobs row 2 (payload of clip 'a') does not read back as written"}},
      {"a row changed in the database",
       [this] {
         // After a's row was written and checked: on b's insert.
         ExecSampleSql(db_,
                       "CREATE TRIGGER meddle AFTER INSERT ON CLIPDATA WHEN NEW.Name = 'b' BEGIN "
                       "UPDATE CLIPDATA SET Name = 'changed' WHERE ROWID = NEW.ROWID - 1; END;");
       },
       {"CLIPDATA row 2 (clip 'a') does not read back as written"}},
      {"nothing changed", [] {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(db_.c_str());
    CreateSampleV4(db_, {"Inbox", "Work"});
    details_ = TFakeStore(TItems{{"a", Details("a")}});
    items_ = TFakeStore(TItems{{"a", "pa"}});
    TAnsweringView first;
    ASSERT_EQ(Run(first).Written, 1);

    details_ = TFakeStore(TItems{{"a", Details("a")}, {"b", Details("b")}});
    TAnsweringView view;
    view.existing = TExistingAnswer::kWriteAll;
    view.on_existing = c.after_scan;
    const TTransferReport report = Run(view);
    EXPECT_EQ(view.asked_existing, std::vector<std::int64_t>{1});
    EXPECT_EQ(report.Written, 2);
    ASSERT_TRUE(report.Verification);
    EXPECT_EQ(report.Verification->Differences, c.differences);
    EXPECT_EQ(report.Verification->Clips, 2 - (c.differences.empty() ? 0 : 1));
  }
}

// A failure inside a clip takes the whole clip back: the row written before the payload
// failed does not stay.
TEST_F(CheckedTransferTest, FailureSaysWhatWasWritten) {
  ExecSampleSql(db_,
                "CREATE TRIGGER third BEFORE INSERT ON CLIPDATA "
                "WHEN (SELECT count(*) FROM CLIPDATA) >= 2 BEGIN SELECT RAISE(ABORT, 'full'); END;"
                "CREATE TRIGGER second BEFORE INSERT ON Blobs "
                "WHEN (SELECT count(*) FROM Blobs) >= 1 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  details_ = TFakeStore(TItems{{"a", Details("a")}, {"b", Details("b")}, {"c", Details("c")}});
  items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
  TAnsweringView view;
  try {
    Run(view);
    ADD_FAILURE() << "the run succeeded";
  } catch (const ETransferFailed& failure) {
    const TTransferReport& report = failure.Report();
    EXPECT_EQ(std::string(failure.what()), "SQLite Error 19 - no");
    EXPECT_EQ(report.End, TTransferEnd::kFailed);
    EXPECT_EQ(report.Written, 1);
    EXPECT_FALSE(report.DatabaseBusy);
    EXPECT_EQ(report.FailureConcerns, "the database " + db_);
    const std::vector<std::string> ending = EndingLines(EndingFacts(report));
    ASSERT_EQ(ending.size(), 2u);
    EXPECT_EQ(ending.at(0), "The transfer failed on the database " + db_ +
                                " after 1 clip had been written into category \"Work\" (id 2), "
                                "CLIPDATA row 1.");
    EXPECT_NE(ending.at(1).find("no clip was left half-written"), std::string::npos);
    EXPECT_NE(ending.at(1).find("--skip-existing"), std::string::npos);
  }
  EXPECT_EQ(Count("CLIPDATA"), 1);
  EXPECT_EQ(Count("Blobs"), 1);
}

// Every row of a table, one text per row (its row id and its values), to see that nothing of
// version 4's own changed.
std::string TableText(const std::string& db, const std::string& table) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "SELECT ROWID, * FROM " + table + " ORDER BY ROWID";
  std::string text;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
        const unsigned char* value = sqlite3_column_text(stmt, column);
        text += value == nullptr ? "NULL" : reinterpret_cast<const char*>(value);
        text += column + 1 < sqlite3_column_count(stmt) ? "|" : "\n";
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return text;
}

// Version 4's schema is its own: triggers that skip a row, keep one copy of identical bytes,
// add a placeholder Blobs row, or change a value. Whatever they do, version 4's own rows and
// links stay as they were, no Blobs row is linked to a row the run did not insert, the counts
// and row ranges say what stands, a clip the database did not take is listed by key, and a
// re-run that skips the clips already there writes nothing twice. Without --keep-going the
// run ends at the first such clip, the clips before it committed. Both modes.
TEST_F(CheckedTransferTest, RulesOfVersion4sSchemaNeverTouchItsRows) {
  const struct {
    const char* name;
    const char* trigger;
    std::vector<std::string> not_taken;  // in walk order
    const char* reason;
  } cases[] = {
      {"skip a clip by name",
       "CREATE TRIGGER same_name BEFORE INSERT ON CLIPDATA WHEN EXISTS (SELECT 1 FROM CLIPDATA "
       "WHERE CatID = NEW.CatID AND Name = NEW.Name) BEGIN SELECT RAISE(IGNORE); END;",
       {"b"},
       target_msg::kRowRefused},
      {"keep one copy of identical bytes",
       "CREATE TRIGGER one_copy BEFORE INSERT ON Blobs WHEN EXISTS (SELECT 1 FROM Blobs WHERE "
       "item = NEW.item) BEGIN SELECT RAISE(IGNORE); END;",
       {"a"},
       target_msg::kRowRefused},
      {"refuse the link",
       "CREATE TRIGGER no_link BEFORE UPDATE OF CLIPID ON Blobs WHEN NEW.item = x'7064' BEGIN "
       "SELECT RAISE(IGNORE); END;",
       {"d"},
       target_msg::kRowRefused},
      {"add a placeholder Blobs row",
       "CREATE TRIGGER placeholder AFTER INSERT ON CLIPDATA BEGIN INSERT INTO Blobs (item, "
       "CLIPID, Format) VALUES (NULL, NEW.ROWID, 0); END;",
       {},
       ""},
      {"change a value",
       "CREATE TRIGGER stamp AFTER INSERT ON CLIPDATA WHEN NEW.Name = 'three' BEGIN UPDATE "
       "CLIPDATA SET Window = 'stamped' WHERE ROWID = NEW.ROWID; END;",
       {"c"},
       target_msg::kRowChanged},
      {"change a payload",
       "CREATE TRIGGER squeeze AFTER INSERT ON Blobs WHEN NEW.item = x'7062' BEGIN UPDATE Blobs "
       "SET item = x'00' WHERE ROWID = NEW.ROWID; END;",
       {"b"},
       target_msg::kRowChanged},
  };
  const std::vector<std::string> keys = {"a", "b", "c", "d"};
  for (const bool fast : {false, true}) {
    for (const bool keep_going : {true, false}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (fast ? ", fast" : "") +
                     (keep_going ? ", keep going" : ""));
        TTestDir dir;
        const std::string db = dir.File("brevillon.db3");
        CreateSampleV4(db, {"Inbox", "Work"});
        // Version 4's own: clip 1 with two formats (the first one holds clip a's bytes), clip 2
        // named as clip b, without a payload.
        ExecSampleSql(db,
                      "INSERT INTO CLIPDATA (CatID, Name, Window) VALUES (2, 'own', 'v4');"
                      "INSERT INTO CLIPDATA (CatID, Name, Window) VALUES (2, 'two', 'v4');"
                      "INSERT INTO Blobs (item, CLIPID, Format) VALUES (x'7061', 1, 1);"
                      "INSERT INTO Blobs (item, CLIPID, Format) VALUES (x'0102', 1, 2);");
        ExecSampleSql(db, c.trigger);
        const std::string own_clips = TableText(db, "CLIPDATA");
        const std::string own_blobs = TableText(db, "Blobs");
        details_ = TFakeStore(TItems{{"a", Details("one")},
                                     {"b", Details("two")},
                                     {"c", Details("three")},
                                     {"d", Details("four")}});
        items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}, {"d", "pd"}});
        TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
        TTransferOptions options = ModeOptions(fast);
        options.KeepGoing = keep_going;
        // What stands: with --keep-going every clip but those not taken, otherwise the clips
        // before the first one not taken.
        std::vector<std::string> written;
        for (const std::string& key : keys) {
          const bool refused =
              std::find(c.not_taken.begin(), c.not_taken.end(), key) != c.not_taken.end();
          if (refused && !keep_going) break;
          if (!refused) written.push_back(key);
        }
        const std::int64_t payloads = std::count_if(written.begin(), written.end(),
                                                    [](const std::string& k) { return k != "c"; });
        TTransferReport report;
        TAnsweringView view;
        try {
          report = RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork, options);
          EXPECT_TRUE(keep_going || c.not_taken.empty());
          EXPECT_EQ(report.End, TTransferEnd::kDone);
          ASSERT_TRUE(report.Verification);
          EXPECT_TRUE(report.Verification->Identical());
          EXPECT_EQ(report.Verification->Clips, static_cast<std::int64_t>(written.size()));
        } catch (const ETransferFailed& e) {
          EXPECT_FALSE(keep_going);
          report = e.Report();
          EXPECT_EQ(report.End, TTransferEnd::kFailed);
          EXPECT_EQ(report.Failure, c.reason);
          EXPECT_FALSE(report.RolledBack);
        }
        std::vector<std::string> not_taken;
        for (const TNotTakenClip& clip : report.NotTaken) {
          not_taken.push_back(clip.Key);
          EXPECT_EQ(clip.Reason, c.reason);
        }
        EXPECT_EQ(not_taken, keep_going || c.not_taken.empty()
                                 ? c.not_taken
                                 : std::vector<std::string>{c.not_taken.front()});
        EXPECT_EQ(EndingFacts(report).ToLookAt, !c.not_taken.empty());
        if (!c.not_taken.empty()) {
          const std::vector<std::string> lines = EndingLines(EndingFacts(report));
          EXPECT_NE(std::find(lines.begin(), lines.end(),
                              "Clip '" + c.not_taken.front() + "': not written, " + c.reason +
                                  "; nothing of it was written."),
                    lines.end());
        }
        // The counts and the row range say what stands: our rows follow version 4's two.
        const auto stands = static_cast<std::int64_t>(written.size());
        EXPECT_EQ(report.Written, stands);
        EXPECT_EQ(report.Payloads, payloads);
        EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM CLIPDATA"), 2 + stands);
        if (stands > 0) {
          EXPECT_EQ(report.FirstRowId, 3);
          EXPECT_EQ(report.LastRowId, 2 + stands);
        }
        EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs WHERE Format = 1 AND ROWID > 2"),
                  payloads);
        // Version 4's own rows and links as they were; every Blobs row the run did not write
        // links only to version 4's rows or to a trigger's placeholder of our rows.
        EXPECT_EQ(TableText(db, "CLIPDATA").substr(0, own_clips.size()), own_clips);
        EXPECT_EQ(TableText(db, "Blobs").substr(0, own_blobs.size()), own_blobs);
        EXPECT_EQ(QuerySampleInt(db,
                                 "SELECT count(*) FROM Blobs WHERE ROWID > 2 AND (CLIPID IS NULL "
                                 "OR CLIPID <= 2 OR CLIPID NOT IN (SELECT ROWID FROM CLIPDATA))"),
                  0);
        EXPECT_EQ(QuerySampleInt(db,
                                 "SELECT count(*) FROM CLIPDATA c WHERE c.ROWID > 2 AND (SELECT "
                                 "count(*) FROM Blobs b WHERE b.CLIPID = c.ROWID AND Format = 1) "
                                 "!= (c.Name != 'three')"),
                  0);

        // A re-run that skips the clips already there writes nothing twice.
        const std::int64_t clips_before = QuerySampleInt(db, "SELECT count(*) FROM CLIPDATA");
        const std::int64_t blobs_before = QuerySampleInt(db, "SELECT count(*) FROM Blobs");
        TAnsweringView rerun;
        rerun.existing = TExistingAnswer::kSkipThem;
        TTransferOptions again = options;
        again.KeepGoing = true;
        const TTransferReport second =
            RunCheckedTransfer(rerun, {d, h, n, i}, dir.Path(), kWork, again);
        EXPECT_EQ(second.Scan.AlreadyThere, stands);
        if (keep_going || c.not_taken.empty()) {
          EXPECT_EQ(second.Written, 0);
          EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM CLIPDATA"), clips_before);
          EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs"), blobs_before);
        } else {
          // The clips after the one refused are written now, each once.
          EXPECT_EQ(second.Written,
                    static_cast<std::int64_t>(keys.size() - c.not_taken.size()) - stands);
        }
        EXPECT_EQ(QuerySampleInt(db,
                                 "SELECT count(*) FROM (SELECT Name FROM CLIPDATA WHERE ROWID > 2 "
                                 "GROUP BY Name HAVING count(*) > 1)"),
                  0);
        EXPECT_EQ(TableText(db, "CLIPDATA").substr(0, own_clips.size()), own_clips);
        EXPECT_EQ(TableText(db, "Blobs").substr(0, own_blobs.size()), own_blobs);
      }
    }
  }
}

// CLIPDATA may have no AUTOINCREMENT: a row an earlier program left half-written at the end of
// the table, deleted by the user after the scan, and a clip version 4 then saved under the same
// row id get nothing of the run: the completion finds other values under that id, writes
// nothing and lists the clip. Both modes.
TEST_F(CheckedTransferTest, CompletionOntoAReusedRowIdIsRefused) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "default");
    TTestDir dir;
    const std::string db = dir.File("brevillon.db3");
    CreateSampleV4(db, {"Inbox", "Work"});
    LeaveSecondClipHalfWritten(dir, db);
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    const std::int64_t half = QuerySampleInt(db, "SELECT max(ROWID) FROM CLIPDATA");
    TAnsweringView view;
    view.existing = TExistingAnswer::kSkipThem;
    view.on_existing = [&] {
      ExecSampleSql(db,
                    "DELETE FROM CLIPDATA WHERE Name = 'two';"
                    "INSERT INTO CLIPDATA (CatID, Name, Window) VALUES (2, 'saved by v4', 'v4');");
    };
    TTransferOptions options = ModeOptions(fast);
    const TTransferReport report =
        RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork, options);
    EXPECT_EQ(report.Scan.HalfWritten, 1);
    ASSERT_EQ(QuerySampleInt(db, "SELECT ROWID FROM CLIPDATA WHERE Name = 'saved by v4'"), half);
    EXPECT_EQ(report.End, TTransferEnd::kDone);
    EXPECT_TRUE(report.Completed.empty());
    EXPECT_EQ(report.Written, 0);
    ASSERT_EQ(report.NotTaken.size(), 1u);
    EXPECT_EQ(report.NotTaken.front().Key, "b");
    EXPECT_TRUE(report.NotTaken.front().Completion);
    EXPECT_EQ(report.NotTaken.front().Reason, target_msg::kRowGone);
    EXPECT_EQ(
        QuerySampleInt(db, "SELECT count(*) FROM Blobs WHERE CLIPID = " + std::to_string(half)), 0);
    EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs"), 1);
    const std::vector<std::string> lines = EndingLines(EndingFacts(report));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Clip 'b': not completed, "s + target_msg::kRowGone +
                            "; nothing of it was written."),
              lines.end());
    EXPECT_TRUE(EndingFacts(report).ToLookAt);
  }
}

// What changed between the scan and the writing is what counts when a half-written clip is
// completed: a Blobs row the scan chose that another program linked meanwhile is left to it
// (the payload is written anew), a row another program completed meanwhile gets nothing, and a
// payload that cannot be read any more leaves the row as it is, listed, never a second row.
// Both writers (a clip per transaction, batches) behave alike.
TEST_F(CheckedTransferTest, CompletionTakesOnlyWhatIsStillAsScanned) {
  const struct {
    const char* name;
    const char* meanwhile;  // SQL run between the scan and the writing
    bool payload_lost;      // b's payload cannot be read once the scan is over
    std::vector<std::string> completed;
    std::int64_t skipped, blobs, pb_rows_of_two, unlinked_pb;
  } cases[] = {
      {"scanned blob linked elsewhere",
       "UPDATE Blobs SET CLIPID = 999 WHERE CAST(item AS TEXT) = 'pb';",
       false,
       {"b"},
       1,
       4,
       1,
       0},
      {"scanned blob changed",
       "UPDATE Blobs SET item = 'px' WHERE CAST(item AS TEXT) = 'pb';",
       false,
       {"b"},
       1,
       4,
       1,
       0},
      {"row completed meanwhile",
       "INSERT INTO Blobs (item, CLIPID) SELECT 'pb', ROWID FROM CLIPDATA WHERE Name = 'two';",
       false,
       {},
       2,
       4,
       1,
       1},
      {"payload unreadable", "", true, {}, 1, 3, 0, 1},
  };
  for (const bool fast : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fast ? ", fast" : ""));
      TTestDir dir;
      const std::string db = dir.File("brevillon.db3");
      CreateSampleV4(db, {"Inbox", "Work"});
      // c's details cannot be read: a damaged store, so that the run is told to keep going.
      details_ =
          TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}, {"c", Details("three")}});
      details_.unreadable = {"c"};
      items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
      TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
      {
        TAnsweringView first;
        first.keep_going = true;
        first.after_clip = [](int) { platform::RequestStop(); };
        ASSERT_EQ(RunCheckedTransfer(first, {d, h, n, i}, dir.Path(), kWork).Written, 1);
        platform::ClearStopRequest();
        // b's row alone, and its payload in a Blobs row linked to no clip.
        ExecSampleSql(db,
                      "INSERT INTO CLIPDATA (CatID, Name, Size, Date, Window, Type, URL, "
                      "HotkeyChars, HotkeyAction, Notes) SELECT CatID, 'two', Size, Date, Window, "
                      "Type, URL, HotkeyChars, HotkeyAction, Notes FROM CLIPDATA;"
                      "INSERT INTO Blobs (item) VALUES (x'0102');"
                      "INSERT INTO Blobs (item) VALUES ('pb');");
      }
      TAnsweringView view;
      view.keep_going = true;
      view.existing = TExistingAnswer::kSkipThem;
      view.on_existing = [&] {
        if (*c.meanwhile != '\0') ExecSampleSql(db, c.meanwhile);
        if (c.payload_lost) items_.unreadable = {"b"};
      };
      TTransferOptions options = ModeOptions(fast);
      const TTransferReport report =
          RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork, options);
      EXPECT_EQ(report.Scan.HalfWritten, 1);
      EXPECT_EQ(report.Scan.UnlinkedOfClips, 1);
      EXPECT_EQ(report.End, TTransferEnd::kDone);
      EXPECT_EQ(report.Written, 0);
      EXPECT_EQ(report.Completed, c.completed);
      EXPECT_EQ(report.SkippedExisting, c.skipped);
      // Never a second row for b; b has at most one payload, and what is not ours stays so.
      EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM CLIPDATA WHERE Name = 'two'"), 1);
      EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs"), c.blobs);
      EXPECT_EQ(QuerySampleInt(db,
                               "SELECT count(*) FROM Blobs b JOIN CLIPDATA c ON b.CLIPID = "
                               "c.ROWID WHERE c.Name = 'two' AND CAST(b.item AS TEXT) = 'pb'"),
                c.pb_rows_of_two);
      EXPECT_EQ(QuerySampleInt(db,
                               "SELECT count(*) FROM Blobs WHERE CLIPID IS NULL AND "
                               "CAST(item AS TEXT) = 'pb'"),
                c.unlinked_pb);
      EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs WHERE CLIPID = 999"),
                std::string(c.name) == "scanned blob linked elsewhere" ? 1 : 0);
      const std::vector<std::string> lines = EndingFacts(report).Clips;
      const bool listed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                            return line.starts_with("Clip 'b': left half-written");
                          }) != lines.end();
      EXPECT_EQ(listed, c.payload_lost);
      EXPECT_EQ(WindowEnding(EndingFacts(report))
                        .Text.find("1 clip an earlier run left half-written stayed "
                                   "so: the payload could not be read") != std::string::npos,
                c.payload_lost);
      if (report.Verification) {
        EXPECT_TRUE(report.Verification->Identical()) << report.Verification->Differences.front();
      }
    }
  }
}

// Another write strategy slots in through the options: the run hands it whole clips and
// flushes once before it reports them written.
TEST_F(CheckedTransferTest, AnotherWriterSlotsIn) {
  class TCountingWriter final : public IClipWriter {
   public:
    TCountingWriter(TTargetDatabase& database, std::vector<std::string>& log)
        : inner_(database), log_(log) {}
    TClipIds WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) override {
      log_.push_back(payload ? "clip+payload" : "clip");
      return inner_.WriteClip(row, payload);
    }
    std::optional<std::int64_t> CompleteClip(std::int64_t row_id, const TClipRow& row,
                                             const TPayloadBytes& payload,
                                             std::optional<std::int64_t> unlinked_blob) override {
      log_.push_back("complete");
      return inner_.CompleteClip(row_id, row, payload, unlinked_blob);
    }
    void Flush() override {
      log_.push_back("flush");
      inner_.Flush();
    }

   private:
    TClipTransactionWriter inner_;
    std::vector<std::string>& log_;
  };
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
  items_ = TFakeStore(TItems{{"b", "pb"}});
  std::vector<std::string> log;
  TTransferOptions options;
  options.MakeWriter = [&log](TTargetDatabase& database) {
    return std::make_unique<TCountingWriter>(database, log);
  };
  TAnsweringView view;
  TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
  const TTransferReport report =
      RunCheckedTransfer(view, {d, h, n, i}, dir_.Path(), kWork, options);
  EXPECT_EQ(report.Written, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"clip", "clip+payload", "flush"}));
  ASSERT_TRUE(report.Verification);
  EXPECT_TRUE(report.Verification->Identical());
}

// A clip an earlier run left half-written (its row without its payload) is completed by
// "skip them", never written a second time: with the payload found in a Blobs row linked to no
// clip, that row is linked; without, the payload is written. An unlinked payload that belongs
// to no clip of the run is left alone.
TEST_F(CheckedTransferTest, HalfWrittenClipIsCompleted) {
  for (const bool orphan_there : {true, false}) {
    SCOPED_TRACE(orphan_there ? "payload left unlinked" : "payload never written");
    TTestDir dir;
    const std::string db = dir.File("brevillon.db3");
    CreateSampleV4(db, {"Inbox", "Work"});
    // The clean first clip, and the second one's row alone, as a kill once left them.
    LeaveSecondClipHalfWritten(dir, db);
    ExecSampleSql(db, "INSERT INTO Blobs (item) VALUES (x'0102');");  // version 4's own
    if (orphan_there) ExecSampleSql(db, "INSERT INTO Blobs (item) VALUES ('pb');");
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    TAnsweringView view;
    view.existing = TExistingAnswer::kSkipThem;
    const TTransferReport report = RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork);
    EXPECT_EQ(view.asked_existing, std::vector<std::int64_t>{2});
    EXPECT_EQ(report.Scan.HalfWritten, 1);
    EXPECT_EQ(report.End, TTransferEnd::kDone);
    EXPECT_EQ(report.Written, 0);
    EXPECT_EQ(report.Completed, std::vector<std::string>{"b"});
    ASSERT_TRUE(report.Verification);
    EXPECT_TRUE(report.Verification->Identical()) << report.Verification->Differences.front();
    // One row per clip, each with its own payload; only version 4's blob stays unlinked.
    EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM CLIPDATA"), 2);
    EXPECT_EQ(QuerySampleInt(db,
                             "SELECT count(*) FROM CLIPDATA c JOIN Blobs b ON b.CLIPID = "
                             "c.ROWID WHERE (c.Name = 'one' AND CAST(b.item AS TEXT) = 'pa') "
                             "OR (c.Name = 'two' AND CAST(b.item AS TEXT) = 'pb')"),
              2);
    EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs WHERE CLIPID IS NULL"), 1);
    EXPECT_EQ(QuerySampleInt(db,
                             "SELECT count(*) FROM Blobs WHERE CLIPID IS NULL AND item = "
                             "x'0102'"),
              1);
    EXPECT_EQ(QuerySampleInt(db, "SELECT count(*) FROM Blobs"), 3);
    const std::vector<std::string> ending = EndingLines(EndingFacts(report));
    EXPECT_NE(std::find(ending.begin(), ending.end(),
                        "Completed 1 clip an earlier run left half-written (the row had no "
                        "payload):"),
              ending.end());
    EXPECT_NE(std::find(ending.begin(), ending.end(), "Clip 'b': completed with its payload"),
              ending.end());
    // A later run finds everything there and nothing to complete.
    TAnsweringView again;
    again.existing = TExistingAnswer::kSkipThem;
    const TTransferReport after = RunCheckedTransfer(again, {d, h, n, i}, dir.Path(), kWork);
    EXPECT_EQ(after.End, TTransferEnd::kNothingToDo);
    EXPECT_EQ(after.Scan.HalfWritten, 0);
  }
}

// Another program (Brevillon 4) using the database while a run goes, with short write
// transactions or short reads: the run waits for it and ends with the rows of a run alone, in
// the default mode and the fast one.
TEST_F(CheckedTransferTest, BusyNeighbourIsWaitedFor) {
  TItems details, items;
  for (int k = 0; k < 300; ++k) {
    char key[8];
    std::snprintf(key, sizeof key, "k%03d", k);
    details[key] = Details(key);
    items[key] = std::string(2000 + k, static_cast<char>('a' + k % 26));
  }
  details_ = TFakeStore(details);
  items_ = TFakeStore(items);
  TTestDir alone_dir;
  CreateSampleV4(alone_dir.File("brevillon.db3"), {"Inbox", "Work"});
  {
    TAnsweringView view;
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    ASSERT_EQ(RunCheckedTransfer(view, {d, h, n, i}, alone_dir.Path(), kWork).Written, 300);
  }
  const auto alone_clips = ReadStoredClips(alone_dir.File("brevillon.db3"));
  const auto alone_blobs = ReadStoredBlobs(alone_dir.File("brevillon.db3"));
  for (const bool fast : {false, true}) {
    for (const char* hold : {"BEGIN IMMEDIATE", "BEGIN; SELECT count(*) FROM CLIPDATA"}) {
      SCOPED_TRACE(std::string(fast ? "fast, " : "default, ") + hold);
      TTestDir dir;
      const std::string db = dir.File("brevillon.db3");
      CreateSampleV4(db, {"Inbox", "Work"});
      std::atomic<bool> done{false};
      std::atomic<int> holds{0};
      std::thread neighbour([&] {
        sqlite3* other = nullptr;
        sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(other, 5000);
        while (!done) {
          if (sqlite3_exec(other, hold, nullptr, nullptr, nullptr) == SQLITE_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            ++holds;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_close(other);
      });
      // The run starts once the neighbour is at work.
      while (holds == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      TAnsweringView view;
      TTransferOptions options;
      TWriteMode mode;
      mode.Fast = fast;
      mode.BatchClips = 50;
      options.MakeWriter = WriterFor(mode);
      TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
      std::optional<TTransferReport> report;
      try {
        report = RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork, options);
      } catch (const ETransferFailed& failure) {
        ADD_FAILURE() << failure.what();
      }
      done = true;
      neighbour.join();
      EXPECT_GT(holds.load(), 0);
      ASSERT_TRUE(report);
      EXPECT_EQ(report->Written, 300);
      EXPECT_EQ(ReadStoredClips(db), alone_clips);
      EXPECT_EQ(ReadStoredBlobs(db), alone_blobs);
    }
  }
}

// Brevillon 4 saving a clip every 100 ms (one short write on a connection of its own, waiting
// with SQLite's usual busy handler) beside a default run: the run writes the rows of a run
// alone, and the neighbour gets in while the run writes, again and again, and never fails.
TEST_F(CheckedTransferTest, NeighbourWritingEvery100MsGetsInWhileTheRunWrites) {
  constexpr int kClips = 8000;
  TItems details, items;
  for (int k = 0; k < kClips; ++k) {
    char key[8];
    std::snprintf(key, sizeof key, "k%05d", k);
    details[key] = Details(key);
    items[key] = std::string(200, static_cast<char>('a' + k % 26));
  }
  details_ = TFakeStore(details);
  items_ = TFakeStore(items);
  TTestDir alone_dir;
  CreateSampleV4(alone_dir.File("brevillon.db3"), {"Inbox", "Work"});
  {
    TAnsweringView view;
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    ASSERT_EQ(RunCheckedTransfer(view, {d, h, n, i}, alone_dir.Path(), kWork).Written, kClips);
  }
  TTestDir dir;
  const std::string db = dir.File("brevillon.db3");
  CreateSampleV4(db, {"Inbox", "Work"});
  std::atomic<bool> done{false};
  std::atomic<int> writes{0}, failed{0};
  std::vector<std::int64_t> clips_seen;  // CLIPDATA rows there at each of its writes
  std::thread neighbour([&] {
    sqlite3* other = nullptr;
    sqlite3_open_v2(db.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(other, 5000);
    while (!done) {
      std::int64_t seen = -1;
      const bool ok =
          sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_exec(other, "INSERT INTO Categories (CATNAME) VALUES ('copied')", nullptr,
                       nullptr, nullptr) == SQLITE_OK &&
          sqlite3_exec(
              other, "SELECT count(*) FROM CLIPDATA",
              [](void* into, int, char** values, char**) {
                *static_cast<std::int64_t*>(into) = std::atoll(values[0]);
                return 0;
              },
              &seen, nullptr) == SQLITE_OK &&
          sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
      if (ok) {
        clips_seen.push_back(seen);
      } else {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        ++failed;
      }
      ++writes;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    sqlite3_close(other);
  });
  // The run starts once the neighbour is at work. Until the neighbour has written three times
  // more, each pass over the view's messages takes a millisecond, so that however fast the
  // machine is the run lasts long enough for it to try (eight seconds at most, if it never
  // gets in).
  while (writes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TAnsweringView view;
  const int before_run = writes.load();
  view.after_clip = [&writes, before_run](int) {
    if (writes < before_run + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
  std::optional<TTransferReport> report;
  try {
    report = RunCheckedTransfer(view, {d, h, n, i}, dir.Path(), kWork);
  } catch (const ETransferFailed& failure) {
    ADD_FAILURE() << failure.what();
  }
  done = true;
  neighbour.join();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Written, kClips);
  ASSERT_TRUE(report->Verification);
  EXPECT_TRUE(report->Verification->Identical());
  EXPECT_EQ(ReadStoredClips(db), ReadStoredClips(alone_dir.File("brevillon.db3")));
  EXPECT_EQ(ReadStoredBlobs(db), ReadStoredBlobs(alone_dir.File("brevillon.db3")));
  EXPECT_EQ(failed.load(), 0);
  // Writes of the neighbour that found some of the run's clips there and not all of them: it
  // got in between two of the run's transactions.
  const auto between = std::count_if(clips_seen.begin(), clips_seen.end(),
                                     [](std::int64_t seen) { return seen > 0 && seen < kClips; });
  EXPECT_GE(between, 2) << "neighbour writes: " << writes.load();
}

// A database held for longer than the run waits: the run fails, says who holds it, what was
// written (whole clips only) and what to do, and leaves no half clip.
TEST_F(CheckedTransferTest, DatabaseHeldToTheEndIsExplained) {
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
  items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
  TAnsweringView view;
  sqlite3* other = nullptr;
  TTransferOptions options;
  TWriteMode mode;
  mode.BusyTimeout = std::chrono::milliseconds(50);
  mode.TransactionTime = std::chrono::milliseconds(0);  // each clip commits by itself
  options.MakeWriter = WriterFor(mode);
  // Taken after the first clip, kept to the end.
  view.after_clip = [&](int clip) {
    if (clip != 1) return;
    sqlite3_open_v2(db_.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  };
  TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
  try {
    RunCheckedTransfer(view, {d, h, n, i}, dir_.Path(), kWork, options);
    ADD_FAILURE() << "the run succeeded";
  } catch (const ETransferFailed& failure) {
    EXPECT_EQ(std::string(failure.what()), "SQLite Error 5 - database is locked");
    const TTransferReport& report = failure.Report();
    EXPECT_TRUE(report.DatabaseBusy);
    EXPECT_EQ(report.Written, 1);
    const std::vector<std::string> ending = EndingLines(EndingFacts(report));
    ASSERT_EQ(ending.size(), 2u);
    EXPECT_EQ(ending[1], DatabaseBusyLine(true, TAdvice::kCommandLine));
    EXPECT_NE(ending[1].find("Brevillon 4"), std::string::npos);
    EXPECT_NE(ending[1].find("--skip-existing"), std::string::npos);
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Count("CLIPDATA"), 1);
  EXPECT_EQ(Count("Blobs WHERE CLIPID IS NOT NULL"), 1);
  EXPECT_EQ(Count("Blobs"), 1);
}

TEST(CheckedTransferEncodingTest, Utf16DatabaseIsRefusedBeforeWriting) {
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(encoding);
    TTestDir dir;
    CreateSampleV4(dir.File("brevillon.db3"), {"Inbox", "Work"}, encoding);
    TFakeStore details(TItems{{"a", Details("caf\xe9")}}), none;
    TStoreClipSource<TFakeStore> d(details), n(none);
    TAnsweringView view;
    try {
      RunCheckedTransfer(view, {d, n, n, n}, dir.Path(), kWork);
      ADD_FAILURE() << "not refused";
    } catch (const ETransferRefused& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(std::string("keeps its text as ") + encoding),
                std::string::npos)
          << refusal.what();
    }
    EXPECT_EQ(QuerySampleInt(dir.File("brevillon.db3"), "SELECT count(*) FROM CLIPDATA"), 0);
    EXPECT_TRUE(details.reads.empty());
  }
}

// The digest's first half is XXH64 with seed 0: its published value for the empty text, and
// the properties the comparisons rely on.
TEST(ClipDigestTest, ContentHash) {
  EXPECT_EQ(BytesDigest("")[0], 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(BytesDigest("abc")[0], 0x44BC2CF5AD770999ULL);
  // Both halves around the 32-byte blocks of the main loop, and past them, as they were
  // when each half was hashed on its own (the digest of a clip must not change).
  std::string bytes;
  for (int i = 0; i < 103; ++i) bytes += static_cast<char>(i * 37 + 11);
  const struct {
    std::size_t length;
    TClipDigest digest;
  } known[] = {{31, {0xE4A0E629E519A4AEULL, 0xA348B910BC65B7BDULL}},
               {32, {0xCC6B8AAADA790B2DULL, 0x41C2EADA450D18F0ULL}},
               {33, {0x35EC49850475A832ULL, 0xB6F8C0B76AF8F9DAULL}},
               {103, {0xD72237CDFE49BDE2ULL, 0x44B000312B6DBFC3ULL}}};
  for (const auto& k : known) {
    EXPECT_EQ(BytesDigest(std::string_view(bytes).substr(0, k.length)), k.digest) << k.length;
  }
  const std::string big(1000, 'q');
  std::string other = big;
  other[500] = 'r';
  EXPECT_EQ(BytesDigest(big), BytesDigest(std::string(1000, 'q')));
  EXPECT_NE(BytesDigest(big), BytesDigest(other));
  EXPECT_NE(BytesDigest(big), BytesDigest(big + '\0'));
  EXPECT_NE(BytesDigest(big)[0], BytesDigest(big)[1]);
  TClipRow a, b;
  a.Name = "ab";
  b.Name = "a";
  b.Size = "b";  // the same bytes split differently
  EXPECT_NE(RowDigest(a), RowDigest(b));
}

TEST(TransferReportTest, ProgressLine) {
  using std::chrono::duration;
  const struct {
    TProgress progress;
    const char* line;
  } cases[] = {
      {{50, 200, duration<double>(10)}, "50 of 200 clips (25%), 5 clips/s, about 30 s left"},
      {{100, 20000, duration<double>(10)},
       "100 of 20000 clips (0%), 10 clips/s, about 33 min 10 s left"},
      {{10, 100000, duration<double>(10)},
       "10 of 100000 clips (0%), 1 clips/s, about 27 h 46 min left"},
      {{7, 7, duration<double>(2)}, "7 of 7 clips (100%), 4 clips/s"},
      {{0, 3, duration<double>(0)}, "0 of 3 clips (0%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.progress), c.line);
}

TEST(TransferReportTest, KeysPrintOnOneLine) {
  EXPECT_EQ(QuotedKey("plain key"), "'plain key'");
  EXPECT_EQ(QuotedKey("a\\b'c\n\xe9"), "'a\\\\b\\x27c\\x0a\\xe9'");
}

}  // namespace
