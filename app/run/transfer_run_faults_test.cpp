// The transfer run against a version-4 database that another connection locks (BEGIN
// EXCLUSIVE): before the run, between two clips, and between a clip's row and its payload.
// The run must fail with the engine's busy message, keep every row written before the lock
// whole and linked, and write nothing after it. The version-3 side is real: four TQDB stores.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/run/clip_mapping.h"
#include "app/run/transfer_run.h"
#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "app/v4/target_database.h"
#include "platform/memory_stream.h"
#include "qdb/qdb.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/temp_dir.h"

namespace {

// Another program's connection holding the database exclusively from Take until the end.
class TExclusiveLock {
 public:
  explicit TExclusiveLock(const std::string& path) : path_(path) {}
  ~TExclusiveLock() { Release(); }
  void Take() {
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  void Release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

// A view that takes the lock during the pass over pending messages after the n-th clip.
class TLockingView : public ITransferView {
 public:
  TLockingView(TExclusiveLock& lock, int after_clip) : lock_(lock), after_clip_(after_clip) {}
  void ProcessMessages() override {
    if (++passes == after_clip_) lock_.Take();
  }

  int passes = 0;

 private:
  TExclusiveLock& lock_;
  int after_clip_;
};

// The payload store with something happening beside its reads (Get, in the classes below).
class TPayloadsBeside : public IClipSource {
 public:
  explicit TPayloadsBeside(TQDB& store) : source_(store) {}
  void First() override { source_.First(); }
  void Next() override { source_.Next(); }
  bool Eof() const override { return source_.Eof(); }
  std::string CurrentKey() const override { return source_.CurrentKey(); }
  bool Find(const std::string& key) override { return source_.Find(key); }

 protected:
  TStoreClipSource<TQDB> source_;
};

// The payload store, taking the lock when the n-th payload is read (the scan reads each once
// before the writing reads them again): the clip's CLIPDATA row is then written and its Blobs
// row not yet.
class TLockingPayloads : public TPayloadsBeside {
 public:
  TLockingPayloads(TQDB& store, TExclusiveLock& lock, int at_payload)
      : TPayloadsBeside(store), lock_(lock), at_payload_(at_payload) {}
  void Get(TMemoryStream& stream) override {
    source_.Get(stream);
    if (++reads_ == at_payload_) lock_.Take();
  }

 private:
  TExclusiveLock& lock_;
  int at_payload_;
  int reads_ = 0;
};

// The payload store, failing from the n-th read on (the scan reads each payload once before
// the writing reads them again), as a disk that fails under the run; it counts the reads.
class TFailingPayloads : public TPayloadsBeside {
 public:
  TFailingPayloads(TQDB& store, int fail_from) : TPayloadsBeside(store), fail_from_(fail_from) {}
  void Get(TMemoryStream& stream) override {
    if (++reads == fail_from_ || (fail_from_ > 0 && reads > fail_from_)) {
      throw std::runtime_error("the disk could not read it");
    }
    source_.Get(stream);
  }
  int reads = 0;

 private:
  int fail_from_;
};

// A view that asks to stop once the payload store has been read stop_after times.
class TStoppingView : public ITransferView {
 public:
  TStoppingView(const int& reads, int stop_after) : reads_(reads), stop_after_(stop_after) {}
  bool StopRequested() override { return reads_ >= stop_after_; }

 private:
  const int& reads_;
  int stop_after_;
};

std::string Details(const std::string& name) {
  std::string item(kDetailsRecordSize, '\0');
  item.replace(50, name.size(), name);
  item.replace(482, 4, "TEXT");
  return item;
}

struct TClip {
  std::string key, details, hotkey, note, payload;
};

class TransferRunFaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 6; ++i) {
      const std::string n = std::to_string(i);
      clips_.push_back({"clip" + n, Details("name " + n), "Ctrl+" + n + std::string(44, ' ') + "1",
                        "note\n" + n, "payload " + n + std::string(1000 * i, 'p')});
    }
    std::vector<TBuildItem> details, hotkeys, notes, items;
    for (const TClip& c : clips_) {
      details.push_back({c.key, c.details});
      hotkeys.push_back({c.key, c.hotkey});
      notes.push_back({c.key, c.note});
      items.push_back({c.key, c.payload});
    }
    WriteQdb(dir_.File("brevillon.qdb"), details);
    WriteQdb(dir_.File("hotkeys.qdb"), hotkeys);
    WriteQdb(dir_.File("notes.qdb"), notes);
    WriteQdb(dir_.File("clipdata.qdb"), items);
    CreateSampleV4(v4_.File("brevillon.db3"), {"Inbox"});
    details_.SetFileName(dir_.File("brevillon.qdb"));
    hotkeys_.SetFileName(dir_.File("hotkeys.qdb"));
    notes_.SetFileName(dir_.File("notes.qdb"));
    items_.SetFileName(dir_.File("clipdata.qdb"));
  }

  // Checks that the database holds exactly the first `rows` clips, whole, and payloads for
  // the first `payloads` of them, each linked to its clip.
  void ExpectWritten(std::size_t rows, std::size_t payloads) {
    const std::string db = v4_.File("brevillon.db3");
    const std::vector<TStoredClip> stored = ReadStoredClips(db);
    ASSERT_EQ(stored.size(), rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const TClip& c = clips_[i];
      const TClipRow expected = BuildClipRow(1, c.details, c.hotkey, c.note);
      const TStoredClip& s = stored[i];
      const TClipRow got{{s.Name, s.Size, s.Date, s.Window, s.Type, s.URL},
                         s.CatID,
                         s.HotkeyChars,
                         int(s.HotkeyAction),
                         s.Notes};
      EXPECT_EQ(got, expected) << c.key;
    }
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db);
    ASSERT_EQ(blobs.size(), payloads);
    for (std::size_t i = 0; i < payloads; ++i) {
      EXPECT_EQ(blobs[i].Item, clips_[i].payload);
      EXPECT_EQ(blobs[i].ClipID, stored[i].RowID);
    }
  }

  TTestDir dir_, v4_;
  std::vector<TClip> clips_;
  TQDB details_, hotkeys_, notes_, items_;
};

TEST_F(TransferRunFaultsTest, LockedDatabaseEndsTheRunAndKeepsTheWholeClipsWritten) {
  const struct {
    const char* name;
    int lock_after_clip;  // 0: locked before the run starts
    int lock_at_payload;  // 0: never
    std::size_t rows, payloads;
    bool report;  // the failure carries the report of what was written
  } cases[] = {
      {"locked for the whole run", 0, 0, 0, 0, false},
      {"locked after three clips", 3, 0, 3, 3, true},
      // The clip's parts are all read before it is written: the fourth is not written at all
      // (the scan reads the six payloads first).
      {"locked while the fourth clip's payload is read", -1, 6 + 4, 3, 3, true},
      // Every clip is committed and the reading back fails: the ending still counts them.
      {"locked before the verification", 6, 0, 6, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExecSampleSql(v4_.File("brevillon.db3"), "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    TExclusiveLock lock(v4_.File("brevillon.db3"));
    if (c.lock_after_clip == 0) lock.Take();
    TLockingView view(lock, c.lock_after_clip);
    TStoreClipSource<TQDB> details(details_), hotkeys(hotkeys_), notes(notes_);
    TLockingPayloads items(items_, lock, c.lock_at_payload);
    try {
      TWriteMode mode;
      mode.BusyTimeout = std::chrono::milliseconds(20);     // the lock is never let go
      mode.TransactionTime = std::chrono::milliseconds(0);  // each clip commits by itself
      TTransferOptions options;
      options.MakeWriter = WriterFor(mode);
      RunCheckedTransfer(view, {details, hotkeys, notes, items}, v4_.Path(), TCategory{1, "Inbox"},
                         options);
      ADD_FAILURE() << "the run succeeded on a locked database";
    } catch (const ETransferFailed& e) {  // while writing or verifying
      EXPECT_TRUE(c.report);
      EXPECT_EQ(std::string(e.what()), "SQLite Error 5 - database is locked");
      EXPECT_TRUE(e.Report().DatabaseBusy);
      EXPECT_EQ(e.Report().Written, static_cast<std::int64_t>(c.rows));
    } catch (const std::exception& e) {  // before writing
      EXPECT_FALSE(c.report) << e.what();
      EXPECT_EQ(std::string(e.what()), "SQLite Error 5 - database is locked");
    }
    EXPECT_EQ(view.passes, static_cast<int>(c.payloads));  // one pass per finished clip
    lock.Release();
    ExpectWritten(c.rows, c.payloads);
  }
}

// A version-3 part that cannot be read while writing ends the run, but the whole clips written
// before it in the open transaction are committed first, not rolled back with it.
TEST_F(TransferRunFaultsTest, AReadFailureMidTransactionKeepsTheWholeClipsBeforeIt) {
  for (const int failing_clip : {1, 4, 6}) {
    SCOPED_TRACE("the payload of clip " + std::to_string(failing_clip) + " fails");
    ExecSampleSql(v4_.File("brevillon.db3"), "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    ITransferView view;
    TStoreClipSource<TQDB> details(details_), hotkeys(hotkeys_), notes(notes_);
    TFailingPayloads items(items_, 6 + failing_clip);
    TWriteMode mode;
    mode.TransactionTime = std::chrono::hours(1);  // one transaction would take every clip
    TTransferOptions options;
    options.MakeWriter = WriterFor(mode);
    try {
      RunCheckedTransfer(view, {details, hotkeys, notes, items}, v4_.Path(), TCategory{1, "Inbox"},
                         options);
      ADD_FAILURE() << "the run succeeded without a payload";
    } catch (const ETransferFailed& e) {
      EXPECT_EQ(std::string(e.what()), "the disk could not read it");
      EXPECT_EQ(e.Report().Written, failing_clip - 1);
      EXPECT_FALSE(e.Report().RolledBack.has_value());
      EXPECT_FALSE(e.Report().DatabaseBusy);
    }
    ExpectWritten(static_cast<std::size_t>(failing_clip - 1),
                  static_cast<std::size_t>(failing_clip - 1));
  }
}

// A stop during the check before writing ends the run at the next clip: the scan reads no
// further, and nothing is written.
TEST_F(TransferRunFaultsTest, AStopDuringTheScanWritesNothing) {
  for (const int stop_after : {1, 3}) {
    SCOPED_TRACE("stop after " + std::to_string(stop_after) + " clips of the scan");
    ExecSampleSql(v4_.File("brevillon.db3"), "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    TStoreClipSource<TQDB> details(details_), hotkeys(hotkeys_), notes(notes_);
    TFailingPayloads items(items_, 0);
    TStoppingView view(items.reads, stop_after);
    const TTransferReport report = RunCheckedTransfer(view, {details, hotkeys, notes, items},
                                                      v4_.Path(), TCategory{1, "Inbox"});
    EXPECT_EQ(report.End, TTransferEnd::kStopped);
    EXPECT_TRUE(report.StoppedInCheck);
    EXPECT_EQ(report.Written, 0);
    EXPECT_EQ(items.reads, stop_after);  // the scan went no further than the stop
    ExpectWritten(0, 0);
  }
}
}  // namespace
