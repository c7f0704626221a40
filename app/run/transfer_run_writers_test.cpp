// The writers a run is given (TTransferOptions::MakeWriter): the fast transfer against the
// default one, on real version-3 stores (the sample maker's fixed dozen, which has every record
// form, plus generated clips): the same rows and payloads with the same row ids; a failure or
// a busy database leaves only whole committed batches and says how many clips they hold. And
// another writer slotting in through the options.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/sample/sample_data.h"
#include "app/sample/sample_v4.h"
#include "app/v4/target_database.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transfer_run_fixture.h"

namespace {

constexpr int kGenerated = 23;  // with the dozen: 35 clips, 34 payloads

class TQuietView : public ITransferView {
 public:
  void ProcessMessages() override {
    if (++passes == lock_after && lock != nullptr) {
      ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  TExistingAnswer AskExisting(const TScanSummary&) override { return existing; }
  // A stop once the stop_after-th clip is written (the check before writing asks too, at every
  // clip, and is never stopped).
  bool StopRequested() override { return stop_after > 0 && written >= stop_after; }
  void ShowProgress(const TProgress& progress) override { written = progress.Done; }
  int passes = 0;
  TExistingAnswer existing = TExistingAnswer::kCancel;
  std::int64_t written = 0;
  std::int64_t stop_after = 0;  // 0: never
  // Another program's connection, which takes the database after the lock_after-th clip.
  sqlite3* lock = nullptr;
  int lock_after = 0;  // 0: never
};

class TransferRunWritersTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<TSampleClip> clips = SampleClips();
    for (TSampleClip& clip : GeneratedClips(kGenerated, 40)) clips.push_back(std::move(clip));
    WriteSample(dir_.File("sample"), clips);
    stores_.Open(dir_.File("sample/v3"));
  }
  void TearDown() override { stores_.Close(); }

  // The run into category Work of the folder's database, in the default mode or the given one.
  TTransferReport Transfer(TQuietView& view, const std::string& v4_folder,
                           std::optional<TWriteMode> mode = std::nullopt) {
    TTransferOptions options;
    if (mode) options.MakeWriter = WriterFor(*mode);
    return RunCheckedTransfer(view, stores_.Sources(), v4_folder, TCategory{2, "Work"}, options);
  }
  // The same for a run that must fail: its message, and the clips it left committed.
  std::pair<std::string, std::int64_t> FailedTransfer(TQuietView& view,
                                                      const std::string& v4_folder,
                                                      const TWriteMode& mode) {
    try {
      Transfer(view, v4_folder, mode);
    } catch (const ETransferFailed& e) {
      return {e.what(), e.Report().Written};
    } catch (const std::exception& e) {
      return {e.what(), 0};  // before writing
    }
    ADD_FAILURE() << "the run succeeded";
    return {};
  }

  TTestDir dir_;
  TV3Stores stores_{true};
};

// A version-4 database in the folder holding one row and payload of an earlier import, so
// that the new row ids do not start at 1; more_sql runs after.
std::string PrepareDatabase(const TTestDir& folder, const std::string& more_sql = "") {
  const std::string path = folder.File("brevillon.db3");
  CreateSampleV4(path, {"General", "Work", "Snippets"});
  ExecSampleSql(path,
                "INSERT INTO CLIPDATA (CatID, Name) VALUES (1, 'earlier');"
                "INSERT INTO Blobs (item, CLIPID) VALUES (x'00', 1);" +
                    more_sql);
  return path;
}

TWriteMode Fast(int batch_clips, std::chrono::milliseconds busy = std::chrono::milliseconds(50)) {
  TWriteMode mode;
  mode.Fast = true;
  mode.BatchClips = batch_clips;
  mode.BusyTimeout = busy;
  return mode;
}

// Both modes write the same rows, values, payloads, links and row ids, whatever the batch size
// (batches smaller than the run, one batch for all, a last batch that is not full).
TEST_F(TransferRunWritersTest, BothModesWriteIdenticalDatabases) {
  TTestDir plain_dir;
  const std::string plain = PrepareDatabase(plain_dir);
  TQuietView plain_view;
  ASSERT_EQ(Transfer(plain_view, plain_dir.Path()).Written, 12 + kGenerated);
  const std::vector<TStoredClip> clips = ReadStoredClips(plain);
  const std::vector<TStoredBlob> blobs = ReadStoredBlobs(plain);
  ASSERT_EQ(clips.size(), 1u + 12 + kGenerated);
  ASSERT_EQ(blobs.size(), 1u + 11 + kGenerated);

  for (const int batch : {1, 4, 1000}) {
    SCOPED_TRACE(batch);
    TTestDir fast_dir;
    const std::string fast = PrepareDatabase(fast_dir);
    TQuietView view;
    EXPECT_EQ(Transfer(view, fast_dir.Path(), Fast(batch)).Written, 12 + kGenerated);
    EXPECT_EQ(ReadStoredClips(fast), clips);
    EXPECT_EQ(ReadStoredBlobs(fast), blobs);

    // The checked run in fast mode writes the same database too, and verifies it.
    TTestDir checked_dir;
    const std::string checked = PrepareDatabase(checked_dir);
    TTransferOptions options;
    options.MakeWriter = WriterFor(Fast(batch));
    TQuietView checked_view;
    const TTransferReport report = RunCheckedTransfer(
        checked_view, stores_.Sources(), checked_dir.Path(), TCategory{2, "Work"}, options);
    EXPECT_EQ(report.End, TTransferEnd::kDone);
    EXPECT_EQ(report.Written, 12 + kGenerated);
    ASSERT_TRUE(report.Verification.has_value());
    EXPECT_TRUE(report.Verification->Identical());
    EXPECT_EQ(ReadStoredClips(checked), clips);
    EXPECT_EQ(ReadStoredBlobs(checked), blobs);
  }
}

// The checked run in fast mode fails on a clip: the open batch is rolled back and the report
// counts only the committed clips (the ending says so). A re-run that skips the clips already
// there writes exactly the rest, and the category then holds every clip once, as a single
// default-mode run would have written it.
TEST_F(TransferRunWritersTest, CheckedRunFailsThenSkipExistingCompletesIt) {
  TTestDir plain_dir;
  const std::string plain = PrepareDatabase(plain_dir);
  TQuietView plain_view;
  ASSERT_EQ(Transfer(plain_view, plain_dir.Path()).Written, 12 + kGenerated);

  TTestDir v4;
  // The 8th row (the earlier import's included) is refused: clips 1-6 are committed in two
  // batches of 3, clip 7 is whole in the open batch, clip 8 fails.
  const std::string path =
      PrepareDatabase(v4,
                      "CREATE TRIGGER refuse BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM "
                      "CLIPDATA) = 8 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  TTransferOptions options;
  options.MakeWriter = WriterFor(Fast(3));
  TQuietView view;
  try {
    RunCheckedTransfer(view, stores_.Sources(), v4.Path(), TCategory{2, "Work"}, options);
    ADD_FAILURE() << "the run succeeded";
  } catch (const ETransferFailed& e) {
    const TTransferReport& report = e.Report();
    EXPECT_EQ(std::string(e.what()), "SQLite Error 19 - refused");
    EXPECT_EQ(report.End, TTransferEnd::kFailed);
    EXPECT_EQ(report.Written, 6);
    EXPECT_EQ(report.Payloads, 6);
    EXPECT_EQ(report.RolledBack, std::optional<std::int64_t>(1));
    EXPECT_EQ(report.FirstRowId, 2);
    EXPECT_EQ(report.LastRowId, 7);
    const std::vector<std::string> ending = EndingLines(EndingFacts(report));
    EXPECT_NE(std::find(ending.begin(), ending.end(),
                        "6 clips were committed; the unfinished transaction (1 clip) "
                        "was rolled back and is not in the database."),
              ending.end());
  }
  ASSERT_EQ(ReadStoredClips(path).size(), 1u + 6);

  ExecSampleSql(path, "DROP TRIGGER refuse;");
  TQuietView rerun_view;
  rerun_view.existing = TExistingAnswer::kSkipThem;
  const TTransferReport report =
      RunCheckedTransfer(rerun_view, stores_.Sources(), v4.Path(), TCategory{2, "Work"}, options);
  EXPECT_EQ(report.End, TTransferEnd::kDone);
  EXPECT_EQ(report.Scan.AlreadyThere, 6);
  EXPECT_EQ(report.SkippedExisting, 6);
  EXPECT_EQ(report.Written, 12 + kGenerated - 6);
  ASSERT_TRUE(report.Verification.has_value());
  EXPECT_TRUE(report.Verification->Identical());
  EXPECT_EQ(ReadStoredClips(path), ReadStoredClips(plain));
  EXPECT_EQ(ReadStoredBlobs(path), ReadStoredBlobs(plain));
}

// An orderly stop in fast mode commits the open batch of whole clips: every clip the report
// counts is in the database and verified, whatever the batch size.
TEST_F(TransferRunWritersTest, CheckedRunStopCommitsTheOpenBatch) {
  for (const int batch : {1, 3, 1000}) {
    SCOPED_TRACE(batch);
    TTestDir v4;
    const std::string path = PrepareDatabase(v4);
    TTransferOptions options;
    options.MakeWriter = WriterFor(Fast(batch));
    TQuietView view;
    view.stop_after = 5;
    const TTransferReport report =
        RunCheckedTransfer(view, stores_.Sources(), v4.Path(), TCategory{2, "Work"}, options);
    EXPECT_EQ(report.End, TTransferEnd::kStopped);
    EXPECT_EQ(report.Written, 5);
    ASSERT_TRUE(report.Verification.has_value());
    EXPECT_TRUE(report.Verification->Identical());
    EXPECT_EQ(ReadStoredClips(path).size(), 1u + 5);
    EXPECT_EQ(ReadStoredBlobs(path).size(), 1u + 5);
  }
}

// A failure on clip N (its row, its payload or its link, refused by a trigger) loses the open
// batch only: what stays is the whole committed batches, every row with its linked payload.
TEST_F(TransferRunWritersTest, AFailureLeavesOnlyWholeCommittedBatches) {
  const struct {
    const char* name;
    const char* trigger;
    int batch;
    std::int64_t committed;
  } cases[] = {
      {"row of clip 8", "BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM CLIPDATA) = 8", 3, 6},
      {"row of clip 3", "BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM CLIPDATA) = 3", 3, 0},
      {"payload of clip 5", "BEFORE INSERT ON Blobs WHEN (SELECT count(*) FROM Blobs) = 5", 2, 4},
      {"link of clip 4",
       "BEFORE UPDATE ON Blobs WHEN (SELECT count(*) FROM Blobs WHERE CLIPID IS NOT NULL) = 4", 3,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir v4;
    // The counts include the earlier import's row, hence the shifted clip numbers above.
    const std::string path = PrepareDatabase(v4, "CREATE TRIGGER refuse " + std::string(c.trigger) +
                                                     " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    TQuietView view;
    const auto [failure, committed] = FailedTransfer(view, v4.Path(), Fast(c.batch));
    EXPECT_EQ(failure, "SQLite Error 19 - refused");
    EXPECT_EQ(committed, c.committed);
    const std::vector<TStoredClip> clips = ReadStoredClips(path);
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(path);
    ASSERT_EQ(clips.size(), 1u + c.committed);
    // The generated clips come first (their keys sort before the dozen's) and all have a
    // payload: every committed clip has its payload, linked to it.
    ASSERT_EQ(blobs.size(), clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
      EXPECT_EQ(blobs[i].ClipID, clips[i].RowID);
      ASSERT_TRUE(blobs[i].Item.has_value());
    }
  }
}

// A database that another program is writing: the batch waits up to the busy timeout, then
// the run fails with the engine's message, keeping the batches committed before.
TEST_F(TransferRunWritersTest, ABusyDatabaseWaitsThenFailsAsLocked) {
  for (const int lock_after : {0, 6}) {
    SCOPED_TRACE(lock_after);
    TTestDir v4;
    const std::string path = PrepareDatabase(v4);
    TQuietView view;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &view.lock, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    if (lock_after == 0) {
      ASSERT_EQ(sqlite3_exec(view.lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      view.lock_after = lock_after;
    }
    const auto [failure, committed] = FailedTransfer(view, v4.Path(), Fast(3));
    EXPECT_EQ(failure, "SQLite Error 5 - database is locked");
    EXPECT_EQ(committed, lock_after);
    sqlite3_exec(view.lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(view.lock);
    EXPECT_EQ(ReadStoredClips(path).size(), 1u + lock_after);
  }
}

// Another write strategy slots in through the options: the run hands it whole clips and
// flushes once before it reports them written.
TEST_F(RunCheckedTransferTest, AnotherWriterSlotsIn) {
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
  const TTransferReport report = RunIn(dir_, view, options);
  EXPECT_EQ(report.Written, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"clip", "clip+payload", "flush"}));
  ASSERT_TRUE(report.Verification);
  EXPECT_TRUE(report.Verification->Identical());
}

}  // namespace
