// RunCheckedTransfer over in-memory stores and a real version-4 database: every clip once with
// its records, the pre-flight scan, the questions before writing, re-runs, damaged data, the
// stop between two clips, the verification, a failure and the refusal of a UTF-16 database.
#include "app/run/transfer_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "app/v4/target_database.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "tests/support/fake_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transfer_run_fixture.h"

namespace {

// Records the run's progress and passes over pending messages, in order.
class TFakeView : public ITransferView {
 public:
  // Each call appends one entry built as "progress:Done/Total", so a run over three clips that
  // shows progress after each adds "progress:1/3", then "progress:2/3", then "progress:3/3".
  void ShowProgress(const TProgress& progress) override {
    log.push_back("progress:" + std::to_string(progress.Done) + "/" +
                  std::to_string(progress.Total));
  }
  // A pass is logged right after each progress entry, so the tests can check that pending messages
  // are passed over once per written clip, in step with the progress.
  void ProcessMessages() override { log.push_back("pass"); }

  // The tests compare this whole sequence, so both its order and the number of entries matter.
  std::vector<std::string> log;
};

// A details item with a size and a type besides its name.
std::string DetailsWithSizeAndType(const std::string& name) {
  // The item starts as kDetailsRecordSize spaces. The name, the size "42" and the type "TEXT" are
  // then placed at offsets 50, 250 and 482. OneClip reads these three back from the database as
  // Name, Size and Type.
  std::string item(kDetailsRecordSize, ' ');
  item.replace(50, name.size(), name);
  item.replace(250, 2, "42");
  item.replace(482, 4, "TEXT");
  return item;
}

class TransferRunTest : public testing::Test {
 protected:
  // Each test gets its own TTestDir and a fresh version-4 sample with the two categories, so no
  // rows carry over between tests.
  void SetUp() override { CreateSampleV4(db_path_, {"Inbox", "Work"}); }

  // The four sources are passed in the order details, hotkeys, notes, items. Every test here that
  // returns normally must end kDone with the fixture's category id. Tests that expect a failure
  // catch the exception before these checks are reached.
  std::int64_t Run() {
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    const TTransferReport report = RunCheckedTransfer(view_, {d, h, n, i}, dir_.Path(), category_);
    EXPECT_EQ(report.End, TTransferEnd::kDone);
    EXPECT_EQ(report.CatID, category_.Id);
    return report.Written;
  }

  TTestDir dir_;
  // This is declared after dir_, so the directory exists when the path is built. The run is given
  // only dir_.Path(), and the clips are read back from this file inside it.
  const std::string db_path_ = dir_.File("brevillon.db3");
  TFakeView view_;
  // The id 12 is what every written row's CatID must carry.
  TCategory category_{12, "Work"};
  TFakeStore details_, hotkeys_, notes_, items_;
};

// The other stores are empty, so the clip has no payload. One progress entry of 1/1 and one pass
// are expected, and no Blobs row.
TEST_F(TransferRunTest, OneClip) {
  details_ = TFakeStore(TItems{{"k1", DetailsWithSizeAndType("only")}});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"progress:1/1", "pass"}));
  const std::vector<TStoredClip> clips = ReadStoredClips(db_path_);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].CatID, 12);
  EXPECT_EQ(clips[0].Name, "only");
  EXPECT_EQ(clips[0].Size, "42");
  EXPECT_EQ(clips[0].Type, "TEXT");
  EXPECT_TRUE(ReadStoredBlobs(db_path_).empty());
}

// Details are given in the order c, a, b but must be written a, b, c. Each side store holds a key
// "zz" with no details entry, and such keys must never be read.
TEST_F(TransferRunTest, EveryClipOnceInKeyOrderWithItsRecords) {
  details_ = TFakeStore(TItems{{"c", DetailsWithSizeAndType("third")},
                               {"a", DetailsWithSizeAndType("first")},
                               {"b", DetailsWithSizeAndType("second")}});
  hotkeys_ = TFakeStore(TItems{{"a", std::string(50, ' ') + "01"}, {"zz", "never read"}});
  notes_ = TFakeStore(TItems{{"a", "x\ny"}, {"c", ""}, {"zz", "never read"}});
  // The s suffix keeps the leading zero byte. Built from a plain char pointer, the string would
  // stop at that byte and be empty.
  items_ = TFakeStore(TItems{{"a", "\0payload"s}, {"c", ""}, {"zz", "never read"}});

  EXPECT_EQ(Run(), 3);

  const std::vector<TStoredClip> clips = ReadStoredClips(db_path_);
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[0].Name, "first");
  // The hotkey record holds "01" at offset 50, and the test expects action 2 for it.
  EXPECT_EQ(clips[0].HotkeyAction, 2);
  // A bare line feed in the note is stored as CR LF.
  EXPECT_EQ(clips[0].Notes, "x\r\ny");
  EXPECT_EQ(clips[1].Name, "second");  // no hotkey, note or payload
  EXPECT_EQ(clips[1].HotkeyChars, "");
  EXPECT_EQ(clips[1].HotkeyAction, 0);
  EXPECT_EQ(clips[1].Notes, "");
  EXPECT_EQ(clips[2].Name, "third");
  for (const TStoredClip& clip : clips) EXPECT_EQ(clip.CatID, 12);

  const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db_path_);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0].Item, "\0payload"s);
  EXPECT_EQ(blobs[0].ClipID, clips[0].RowID);
  // Clip c's empty payload still gets a Blobs row linked to c, but its item is stored as NULL.
  EXPECT_EQ(blobs[1].Item, std::nullopt);  // zero-byte payload
  EXPECT_EQ(blobs[1].ClipID, clips[2].RowID);

  // Read once by the scan and once by the writing.
  EXPECT_EQ(details_.reads, (std::map<std::string, int>{{"a", 2}, {"b", 2}, {"c", 2}}));
  EXPECT_EQ(hotkeys_.reads.count("zz") + notes_.reads.count("zz") + items_.reads.count("zz"), 0u);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"progress:1/3", "pass", "progress:2/3", "pass",
                                                 "progress:3/3", "pass"}));
}

// Every store is left empty here. The run must throw EQDBNoData before showing any progress or
// writing any row.
TEST_F(TransferRunTest, EmptyStoreFailsWithTheStoresError) {
  try {
    Run();
    // This is reached only if Run returns instead of throwing.
    ADD_FAILURE();
  } catch (const EQDBNoData& e) {
    // The store's text first, then what it means and what to do.
    EXPECT_EQ(std::string(e.what()),
              "File /v3/brevillon.qdb is empty: it holds no clip, so there is nothing to transfer "
              "and nothing was written. If Brevillon 3 shows clips, it keeps them in another "
              "folder: choose the folder its DataDir setting names, then try again.");
  }
  EXPECT_TRUE(view_.log.empty());
  EXPECT_TRUE(ReadStoredClips(db_path_).empty());
}

// A clip is written whole or not at all: b's row goes with its failed payload.
TEST_F(TransferRunTest, DatabaseFailureKeepsTheWholeClipsWrittenBeforeIt) {
  ExecSampleSql(db_path_, "DROP TABLE Blobs;");
  details_ = TFakeStore(
      TItems{{"a", DetailsWithSizeAndType("first")}, {"b", DetailsWithSizeAndType("second")}});
  items_ = TFakeStore(TItems{{"b", "payload"}});
  ExecSampleSql(db_path_, "CREATE TABLE Blobs (item BLOB, CLIPID INTEGER);");
  ExecSampleSql(db_path_,
                "CREATE TRIGGER refuse BEFORE INSERT ON Blobs BEGIN "
                "SELECT RAISE(ABORT, 'no room'); END;");
  try {
    Run();
    ADD_FAILURE();
  } catch (const ETransferFailed& e) {
    // 19 is SQLite's constraint error code, which RAISE(ABORT) yields. The trigger's message
    // follows it.
    EXPECT_EQ(std::string(e.what()), "SQLite Error 19 - no room");
    EXPECT_EQ(e.Report().Written, 1);  // the first clip had no payload
  }
  ASSERT_EQ(ReadStoredClips(db_path_).size(), 1u);
  EXPECT_EQ(ReadStoredClips(db_path_)[0].Name, "first");
}

TEST_F(TransferRunTest, EveryRowGetsTheCategorysId) {
  details_ = TFakeStore(
      TItems{{"a", DetailsWithSizeAndType("first")}, {"b", DetailsWithSizeAndType("second")}});
  // The name looks as if it carried an id, but only Id 2 reaches the rows.
  category_ = {2, "Mine - InternalID:99"};  // the name plays no part
  EXPECT_EQ(Run(), 2);
  for (const TStoredClip& clip : ReadStoredClips(db_path_)) EXPECT_EQ(clip.CatID, 2);
}

// The database is fresh and no row exists in the category, so no question about existing clips is
// asked and the rows are numbered from 1. Two clips with one payload must read back as 2 clips and
// 1 payload.
TEST_F(RunCheckedTransferTest, WritesVerifiesAndReportsTheRows) {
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
  // One progress entry is seen per clip, and the last one reports 2 of 2.
  ASSERT_EQ(view.progress_seen.size(), 2u);
  EXPECT_EQ(view.progress_seen[1].Done, 2);
  EXPECT_EQ(view.progress_seen[1].Total, 2);
  EXPECT_EQ(EndingLines(EndingFacts(report)),
            std::vector<std::string>{
                "Done: 2 clips written into category \"Work\" (id 2), CLIPDATA rows 1 to 2."});
}

// The cases below run in sequence on the same database, so each one starts from the rows the
// previous one left.
TEST_F(RunCheckedTransferTest, ClipsAlreadyThereAsTheAnswerSays) {
  details_ = TFakeStore(TItems{{"a", Details("one")}, {"b", Details("two")}});
  items_ = TFakeStore(TItems{{"a", "payload"}, {"b", "other"}});
  {
    // The first run stops after clip a, as a failure would have.
    TAnsweringView first;
    // Raising the stop after clip a leaves one whole clip, row and payload, as a failed run would.
    first.after_clip = [](int) { platform::RequestStop(); };
    ASSERT_EQ(Run(first).Written, 1);
    // The stop request is cleared so that the runs below start without it.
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
  // This counts the clips expected to be reported as already there. Cancel leaves 1 row. Skip
  // writes b, giving 2. A second skip finds both clips there and has nothing to do. Write-all then
  // adds 2 more, giving 4.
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
    // Every clip here has a payload, so Blobs always counts the same as CLIPDATA.
    EXPECT_EQ(Count("Blobs"), c.rows_after);
    // Only two clips exist in the stores, so at most 2 can count as already there, even with 4
    // rows present.
    there = std::min<std::int64_t>(c.rows_after, 2);
  }
}

// Two identical clips (same values, same payload) and one row already there: one more is
// written, since each row stands for one clip.
TEST_F(RunCheckedTransferTest, IdenticalClipsCountAsAMultiset) {
  // Both payloads are "same". The first run writes only a, whose details equal b's.
  items_ = TFakeStore(TItems{{"a", "same"}, {"b", "same"}});
  details_ = TFakeStore(TItems{{"a", Details("twin")}});
  TAnsweringView first;
  ASSERT_EQ(Run(first).Written, 1);

  details_ = TFakeStore(TItems{{"a", Details("twin")}, {"b", Details("twin")}});
  TAnsweringView view;
  view.existing = TExistingAnswer::kSkipThem;
  const TTransferReport report = Run(view);
  // One row matches only one of the two identical clips. The other is still written, which brings
  // CLIPDATA to 2.
  EXPECT_EQ(report.Scan.AlreadyThere, 1);
  EXPECT_EQ(report.Written, 1);
  EXPECT_EQ(Count("CLIPDATA"), 2);
}

// What an interrupted earlier run left is counted as the clip already there (half-written),
// and left as it is unless the answer is to skip (which completes it).
TEST_F(RunCheckedTransferTest, IncompleteRowsAreReportedNotChanged) {
  details_ = TFakeStore(TItems{{"a", Details("one")}});
  items_ = TFakeStore(TItems{{"a", "payload"}});
  TTargetDatabase database;
  database.OpenMain(db_);
  // This writes a's details as a row in category 2 with no further parts, so the row has no
  // payload.
  database.InsertClip(BuildClipRow(2, Details("one"), std::nullopt, std::nullopt));
  database.CloseAll();
  // This Blobs row has no CLIPID, and its byte differs from a's payload.
  ExecSampleSql(db_, "INSERT INTO Blobs (item) VALUES (x'00')");

  TAnsweringView view;
  const TTransferReport report = Run(view);
  EXPECT_EQ(report.Scan.AlreadyThere, 1);
  EXPECT_EQ(report.Scan.HalfWritten, 1);
  EXPECT_EQ(report.Scan.RowsMissingPayload, 1);
  EXPECT_EQ(report.Scan.UnlinkedPayloads, 1);
  EXPECT_EQ(report.Scan.UnlinkedOfClips, 0);  // x'00' belongs to no clip
  // The default view's answer cancels the run, so the half-written row and the unlinked payload
  // stay untouched.
  EXPECT_EQ(report.End, TTransferEnd::kCancelled);
  EXPECT_EQ(report.Written, 0);
  EXPECT_EQ(Count("CLIPDATA"), 1);
  EXPECT_EQ(Count("Blobs WHERE CLIPID IS NULL"), 1);
}

// Three kinds of damage are set up: a's note, b's payload and c's details cannot be read.
TEST_F(RunCheckedTransferTest, DamagedDataAsksThenWritesWhatCanBeRead) {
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
    // The damage question is asked once. It lists one line per clip, in key order, each with the
    // store's own error text.
    ASSERT_EQ(view.asked_damage.size(), 1u);
    EXPECT_EQ(view.asked_damage[0],
              (std::vector<std::string>{
                  "Clip 'a': its note cannot be read (The item a cannot be read)",
                  "Clip 'b': its payload cannot be read (The item b cannot be read)",
                  "Clip 'c': its details cannot be read (The item c cannot be read)"}));
    // Declining writes nothing.
    EXPECT_EQ(Count("CLIPDATA"), 0);
  }
  TAnsweringView view;
  // With keep_going, a is written without its note and b without its payload. Clip c is left out,
  // because its details cannot be read.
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
  // Only a's payload is stored, linked to a's row.
  ASSERT_EQ(blobs.size(), 1u);  // b without its payload
  EXPECT_EQ(blobs[0].ClipID, rows[0].RowID);
  const std::vector<std::string> ending = EndingLines(EndingFacts(report));
  // The test checks only the three clip lines after the first line.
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
TEST_F(RunCheckedTransferTest, RecoveredClipsAreWrittenAndNamed) {
  // b's details and a's payload are recovered from beyond a damaged count, while b's payload
  // cannot be read. All three clips are still written.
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
  // The outcome is worded for the command line. It counts the 2 recovered clips apart from the 1
  // clip with a missing part.
  EXPECT_EQ(KeepGoingOutcome(report.Scan, TAdvice::kCommandLine),
            (std::vector<std::string>{
                "With --keep-going the damaged files are left exactly as they are (never "
                "rewritten, never replaced), and:",
                "- 2 clips stand beyond a damaged entry count: they are read from there and "
                "written whole (each is listed by key).",
                "- 1 clip is written without a part that cannot be read (each is listed by "
                "key)."}));
  // The expected order is b's missing part first, then a's recovery, then b's recovery.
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
  // The box's details join the three clip lines with line feeds and have no trailing one.
  EXPECT_EQ(box.Details, EndingFacts(report).Clips[0] + "\n" + EndingFacts(report).Clips[1] + "\n" +
                             EndingFacts(report).Clips[2]);
}

// A stop request (what a signal or the console's Ctrl-C sets) at any point of a clip lets that
// clip end whole, and the run stops before the next one.
TEST_F(RunCheckedTransferTest, StopRequestStopsBetweenTwoWholeClips) {
  struct TCase {
    const char* name;
    std::function<void(RunCheckedTransferTest&, TAnsweringView&)> arm;  // raises during clip b
  };
  const TCase cases[] = {
      {"before the clip's row",
       [](RunCheckedTransferTest& t, TAnsweringView&) {
         // The check on a's read count above 1 means this fires only once a's payload has been
         // read again by the writing, not during the scan.
         t.details_.on_get = [&t](const std::string& key) {
           if (key == "b" && t.items_.reads["a"] > 1) platform::RequestStop();
         };
       }},
      {"between the row and its payload",
       [](RunCheckedTransferTest& t, TAnsweringView&) {
         t.items_.on_get = [&t](const std::string& key) {
           // This fires on the second read of b's payload, the one the writing makes after b's
           // row.
           if (key == "b" && t.items_.reads["b"] == 2) platform::RequestStop();
         };
       }},
      {"after the link",
       [](RunCheckedTransferTest&, TAnsweringView& view) {
         view.after_clip = [](int clip) {
           if (clip == 2) platform::RequestStop();
         };
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case clears the rows and the stop request. Reassigning the stores below also drops the
    // hooks set by the previous case.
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
    // Each payload is linked to the row written with it.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(blobs[i].ClipID, rows[i].RowID);
    // Only the start of the text is compared, since the verification wording follows it.
    EXPECT_EQ(EndingFacts(report).Finished.substr(0, 30), "Finished inserting: 2 items\nVe");
    EXPECT_EQ(EndingLines(EndingFacts(report)).at(1),
              "Run again with --skip-existing to write the remaining clips.");
  }
}

// A stop during the scan ends the run before its questions: after a logoff or a signal nobody
// is there to answer them.
TEST_F(RunCheckedTransferTest, StopDuringTheScanAsksNothing) {
  details_ = TFakeStore(TItems{{"a", Details("1")}, {"b", Details("2")}});
  items_ = TFakeStore(TItems{{"a", "pa"}, {"b", "pb"}});
  TAnsweringView first;
  // The first run writes both clips, so the second run would have a question to ask.
  ASSERT_EQ(Run(first).Written, 2);
  // Every details read raises the stop, so the stop comes during the scan.
  details_.on_get = [](const std::string&) { platform::RequestStop(); };
  TAnsweringView view;
  // Even with write-all ready as the answer, the run is expected to stop without asking or
  // writing.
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
TEST_F(RunCheckedTransferTest, VerificationCatchesARowChangedBehindTheRun) {
  // When b's row is inserted, the trigger rewrites the previous row, a's, and a's payload. Both
  // changes come after a was written and checked.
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
TEST_F(RunCheckedTransferTest, DigestsOfTheScanStillCatchChanges) {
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
    // The file is removed before it is recreated, so every case starts from the bare sample.
    std::remove(db_.c_str());
    CreateSampleV4(db_, {"Inbox", "Work"});
    details_ = TFakeStore(TItems{{"a", Details("a")}});
    items_ = TFakeStore(TItems{{"a", "pa"}});
    TAnsweringView first;
    ASSERT_EQ(Run(first).Written, 1);

    details_ = TFakeStore(TItems{{"a", Details("a")}, {"b", Details("b")}});
    TAnsweringView view;
    view.existing = TExistingAnswer::kWriteAll;
    // The hook runs when the question is asked, which is between the scan and the writing.
    view.on_existing = c.after_scan;
    const TTransferReport report = Run(view);
    EXPECT_EQ(view.asked_existing, std::vector<std::int64_t>{1});
    EXPECT_EQ(report.Written, 2);
    ASSERT_TRUE(report.Verification);
    EXPECT_EQ(report.Verification->Differences, c.differences);
    // When any difference is found, one fewer clip reads back identical.
    EXPECT_EQ(report.Verification->Clips, 2 - (c.differences.empty() ? 0 : 1));
  }
}

// A failure inside a clip takes the whole clip back: the row written before the payload
// failed does not stay.
TEST_F(RunCheckedTransferTest, FailureSaysWhatWasWritten) {
  // The first trigger refuses a third CLIPDATA row, and the second refuses a second Blobs row.
  // Clip a goes in whole. Clip b's row is accepted, but its payload is refused with 'no', so b's
  // row is taken back. Clip c is never reached.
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
    // The failure names the database by its path.
    EXPECT_EQ(report.FailureConcerns, "the database " + db_);
    const std::vector<std::string> ending = EndingLines(EndingFacts(report));
    ASSERT_EQ(ending.size(), 2u);
    EXPECT_EQ(ending.at(0), "The transfer failed on the database " + db_ +
                                " after 1 clip had been written into category \"Work\" (id 2), "
                                "CLIPDATA row 1.");
    EXPECT_NE(ending.at(1).find("no clip was left half-written"), std::string::npos);
    EXPECT_NE(ending.at(1).find("--skip-existing"), std::string::npos);
  }
  // Only clip a's row and payload remain.
  EXPECT_EQ(Count("CLIPDATA"), 1);
  EXPECT_EQ(Count("Blobs"), 1);
}

TEST(RunCheckedTransferEncodingTest, Utf16DatabaseIsRefusedBeforeWriting) {
  // For each byte order, a sample is created in that encoding. The run must refuse it before
  // reading any store or writing any row.
  for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(encoding);
    TTestDir dir;
    CreateSampleV4(dir.File("brevillon.db3"), {"Inbox", "Work"}, encoding);
    // The same empty store serves as hotkeys, notes and items.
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
    // No details read means the refusal comes before the scan.
    EXPECT_TRUE(details.reads.empty());
  }
}

}  // namespace
