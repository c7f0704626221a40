#include "app/v4/target_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/run/setup_checks.h"
#include "app/sample/sample_v4.h"
#include "platform/files.h"
#include "tests/support/damaged_database.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// A second connection that holds a lock on the database until Release: the write lock, or a
// reader's lock, which lets a write transaction begin but not commit.
class TLock {
 public:
  enum TKind { kWrite, kRead };
  TLock(const std::string& path, TKind kind) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    Exec(kind == kWrite ? "BEGIN IMMEDIATE; INSERT INTO Categories (CATNAME) VALUES ('held');"
                        : "BEGIN; SELECT count(*) FROM Categories;");
  }
  ~TLock() {
    Release();
    sqlite3_close_v2(db_);
  }
  void Release() {
    if (held_) Exec("ROLLBACK;");
    held_ = false;
  }

 private:
  void Exec(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  sqlite3* db_ = nullptr;
  bool held_ = true;
};

class TargetDatabaseTest : public testing::Test {
 protected:
  void SetUp() override { CreateSampleV4(path_, {"Inbox", std::nullopt, "Work; 'x'"}); }

  TTestDir dir_;
  const std::string path_ = dir_.File("brevillon.db3");
};

TEST_F(TargetDatabaseTest, ListsCategoriesInTableOrder) {
  TTargetDatabase db;
  db.OpenMain(path_);
  TCategoryList pairs{{0, "kept"}};
  ASSERT_TRUE(db.ListCategories(pairs));
  EXPECT_EQ(pairs, (TCategoryList{{0, "kept"}, {1, "Inbox"}, {2, ""}, {3, "Work; 'x'"}}));

  ExecSampleSql(path_, "DELETE FROM Categories;");
  pairs.clear();
  EXPECT_TRUE(db.ListCategories(pairs));
  EXPECT_TRUE(pairs.empty());
}

// A step that fails while the list is read fails the whole list, with the engine's reason and
// nothing appended: a damaged page after the first rows, and the database held by another
// program beyond the connection's wait (made short here). Never a shorter list.
TEST(TargetDatabaseFailureTest, CategoryListStepFails) {
  TTestDir dir;
  const std::string damaged = dir.File("damaged.db3");
  CreateSampleV4(damaged, {"Inbox"});
  DamageCategoriesTail(damaged);
  const std::string held = dir.File("held.db3");
  CreateSampleV4(held, {"Inbox"});
  const struct {
    std::string path;
    bool busy;
    std::string failure;
  } cases[] = {
      {damaged, false, "SQLite Error 11 - database disk image is malformed"},
      {held, true, "SQLite Error 5 - database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TTargetDatabase db;
    db.OpenMain(c.path);
    db.SetBusyTimeout(std::chrono::milliseconds(20));  // a short wait for the held database
    TCategoryList pairs{{0, "kept"}};
    sqlite3* other = nullptr;
    if (c.busy) {
      // The query is prepared once first, so that only its step meets the other's lock.
      ASSERT_TRUE(db.ListCategories(pairs));
      pairs = {{0, "kept"}};
      sqlite3_open_v2(c.path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
      ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    EXPECT_FALSE(db.ListCategories(pairs));
    EXPECT_EQ(pairs, (TCategoryList{{0, "kept"}}));
    EXPECT_EQ(db.CategoriesBusy(), c.busy);
    EXPECT_EQ(db.CategoriesFailure(), c.failure);
    sqlite3_close_v2(other);
  }
  // What "Next>>" and the command line show.
  TCategoryList categories;
  std::filesystem::copy_file(damaged, dir.File("brevillon.db3"));
  EXPECT_EQ(ReadCategories(dir.Path(), categories),
            "Error retrieving category list: The database " + dir.File("brevillon.db3") +
                " is damaged: its pages do not read as a database (SQLite Error 11 - database "
                "disk image is malformed). Nothing was written. Restore brevillon.db3 from a "
                "backup with Brevillon 4 closed (or let Brevillon 4 repair it), then try again.");
  EXPECT_TRUE(categories.empty());
}

TEST(TargetDatabaseFailureTest, CategoryListCannotBePrepared) {
  TTestDir dir;
  const std::string no_table = dir.File("no_table.db3");
  CreateSampleV4(no_table, {"Inbox"});
  ExecSampleSql(no_table, "DROP TABLE Categories;");
  const std::string not_db = dir.File("not_db.db3");
  WriteFileBytes(not_db, std::string(4096, 'x'));
  const std::string empty = dir.File("empty.db3");  // created by the open: no tables at all

  for (const std::string& path : {no_table, not_db, empty}) {
    TTargetDatabase db;
    db.OpenMain(path);
    TCategoryList pairs;
    EXPECT_FALSE(db.ListCategories(pairs)) << path;
    EXPECT_TRUE(pairs.empty()) << path;
  }
}

TEST_F(TargetDatabaseTest, InsertClipStoresEveryValueByteForByte) {
  const TClipRow rows[] = {
      {{"Name \"quoted\" 'apos'", "10", "2004-05-06", "Win; DROP TABLE CLIPDATA;--", "TEXT",
        "http://x/?a='1';b=\"2\""},
       12,
       "Ctrl+'",
       2,
       "line 1\r\nline 2\r\n'); --\r\n"},
      {{"", "", "", "", "", ""}, -1, "", 0, ""},
      {{"\xe9t\xe9 \x01", "?", "?1", "$x", ":y", "@z"}, 7, "\x7f", 1, "a\0b"s},
  };
  TTargetDatabase db;
  db.OpenMain(path_);
  db.BeginTransaction();
  std::vector<std::int64_t> ids;
  for (const TClipRow& row : rows) ids.push_back(db.InsertClip(row));
  db.CommitTransaction();
  db.CloseAll();

  const std::vector<TStoredClip> stored = ReadStoredClips(path_);
  ASSERT_EQ(stored.size(), std::size(rows));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const TStoredClip& s = stored[i];
    const TClipRow back{{s.Name, s.Size, s.Date, s.Window, s.Type, s.URL},
                        s.CatID,
                        s.HotkeyChars,
                        static_cast<int>(s.HotkeyAction),
                        s.Notes};
    EXPECT_EQ(back, rows[i]) << i;
    EXPECT_EQ(s.RowID, ids[i]);
  }
  // Empty texts are stored as texts, never as NULL.
  EXPECT_EQ(QuerySampleInt(path_,
                           "SELECT count(*) FROM CLIPDATA WHERE typeof(Name) <> 'text' OR "
                           "typeof(Notes) <> 'text' OR typeof(HotkeyChars) <> 'text'"),
            0);
  EXPECT_EQ(QuerySampleInt(path_, "SELECT count(*) FROM Categories"), 3);
}

// A row counts only when the database took it as written: a trigger that skips it, changes it,
// or skips the link raises ERowNotTaken, and the clip's savepoint takes out what it wrote; a
// Blobs row id that happens to equal the CLIPDATA row id just inserted is no refusal.
TEST_F(TargetDatabaseTest, RowsTheSchemaDidNotTakeAreRefused) {
  const struct {
    const char* name;
    const char* trigger;
    const char* reason;  // nullptr: taken
  } cases[] = {
      {"no trigger", "", nullptr},
      {"skipped clip",
       "CREATE TRIGGER t BEFORE INSERT ON CLIPDATA BEGIN SELECT RAISE(IGNORE); END;",
       target_msg::kRowRefused},
      {"skipped payload",
       "CREATE TRIGGER t BEFORE INSERT ON Blobs BEGIN SELECT RAISE(IGNORE); END;",
       target_msg::kRowRefused},
      {"skipped link", "CREATE TRIGGER t BEFORE UPDATE ON Blobs BEGIN SELECT RAISE(IGNORE); END;",
       target_msg::kRowRefused},
      {"link moved elsewhere",
       "CREATE TRIGGER t AFTER UPDATE OF CLIPID ON Blobs BEGIN UPDATE Blobs SET CLIPID = "
       "NEW.CLIPID + 100 WHERE ROWID = NEW.ROWID; END;",
       target_msg::kRowChanged},
      {"changed clip",
       "CREATE TRIGGER t AFTER INSERT ON CLIPDATA BEGIN UPDATE CLIPDATA SET Name = 'x' WHERE "
       "ROWID = NEW.ROWID; END;",
       target_msg::kRowChanged},
      {"extra rows of a trigger's own",
       "CREATE TRIGGER t AFTER INSERT ON CLIPDATA BEGIN INSERT INTO Blobs (CLIPID) VALUES "
       "(NEW.ROWID); INSERT INTO CLIPDATA (Name) VALUES ('shadow'); END;",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const std::string path = dir.File("brevillon.db3");
    CreateSampleV4(path, {"Work"});
    // Version 4's own clip and payload: the run's clip gets row id 2, and so does its payload.
    ExecSampleSql(path,
                  "INSERT INTO CLIPDATA (Name) VALUES ('own');"
                  "INSERT INTO Blobs (item, CLIPID) VALUES (x'01', 1);"s +
                      c.trigger);
    const std::int64_t clips_before = QuerySampleInt(path, "SELECT count(*) FROM CLIPDATA");
    TTargetDatabase db;
    db.OpenMain(path);
    db.BeginTransaction();
    db.BeginClip();
    TClipRow row;
    row.CatID = 1;
    row.Name = "mine";
    const std::uint8_t byte = 7;
    try {
      const std::int64_t clip_id = db.InsertClip(row);
      EXPECT_EQ(clip_id, 2);
      const std::int64_t blob_id = db.InsertPayload(&byte, 1, clip_id);
      db.EndClip();
      db.CommitTransaction();
      EXPECT_EQ(QuerySampleInt(path, "SELECT ROWID FROM Blobs WHERE CLIPID = 2 AND item = x'07'"),
                blob_id);
      db.BeginTransaction();
      EXPECT_EQ(c.reason, nullptr);
    } catch (const ERowNotTaken& e) {
      EXPECT_STREQ(e.what(), c.reason);
      db.UndoClip();
    }
    db.CommitTransaction();
    db.CloseAll();
    EXPECT_EQ(QuerySampleInt(path, "SELECT count(*) FROM CLIPDATA WHERE Name = 'mine'"),
              c.reason ? 0 : 1);
    EXPECT_EQ(QuerySampleInt(path, "SELECT count(*) FROM Blobs WHERE item = x'07'"),
              c.reason ? 0 : 1);
    if (c.reason) {
      EXPECT_EQ(QuerySampleInt(path, "SELECT count(*) FROM CLIPDATA"), clips_before);
      EXPECT_EQ(QuerySampleInt(path, "SELECT count(*) FROM Blobs"), 1);
      EXPECT_EQ(QuerySampleInt(path, "SELECT CLIPID FROM Blobs WHERE ROWID = 1"), 1);
    }
  }
}

TEST_F(TargetDatabaseTest, InsertPayloadStoresAndLinksTheBytes) {
  TTargetDatabase db;
  db.OpenMain(path_);
  db.BeginTransaction();
  const std::int64_t first = db.InsertClip(TClipRow{});
  const std::int64_t second = db.InsertClip(TClipRow{});
  const std::string bytes = "\0\x01payload\xff\0"s;
  EXPECT_EQ(
      db.InsertPayload(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), second),
      1);
  EXPECT_EQ(db.InsertPayload(nullptr, 0, first), 2);
  db.CommitTransaction();
  db.CloseAll();

  const std::vector<TStoredBlob> blobs = ReadStoredBlobs(path_);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0].Item, bytes);
  EXPECT_EQ(blobs[0].ClipID, second);
  EXPECT_EQ(blobs[1].Item, std::nullopt);
  EXPECT_EQ(blobs[1].ClipID, first);
}

TEST(TargetDatabasePathTest, AlwaysAddsTheSeparator) {
  const std::string sep(1, platform::kPathSeparator);
  EXPECT_EQ(TargetDatabasePath("/data/v4"), "/data/v4" + sep + "brevillon.db3");
  EXPECT_EQ(TargetDatabasePath("/data/v4" + sep), "/data/v4" + sep + sep + "brevillon.db3");
  EXPECT_EQ(TargetDatabasePath(""), sep + "brevillon.db3");
}

// A clip written as a run writes it (a batch, its row, its payload) on a database that cannot
// take it fails with the engine's message, from whichever statement met the fault.
TEST(TargetDatabaseFailureTest, WritesReportTheEnginesMessage) {
  TTestDir dir;
  const std::string no_clips = dir.File("no_clips.db3");
  CreateSampleV4(no_clips, {});
  ExecSampleSql(no_clips, "DROP TABLE CLIPDATA;");
  const std::string no_blobs = dir.File("no_blobs.db3");
  CreateSampleV4(no_blobs, {});
  ExecSampleSql(no_blobs, "DROP TABLE Blobs;");
  const std::string not_db = dir.File("not_db.db3");
  WriteFileBytes(not_db, std::string(4096, 'x'));
  const std::string no_folder = dir.File("missing/brevillon.db3");

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {no_clips, "SQLite Error 1 - no such table: CLIPDATA"},
      {no_blobs, "SQLite Error 1 - no such table: Blobs"},
      {not_db, "SQLite Error 26 - file is not a database"},
      {no_folder, "SQLite Error 21 - unable to open database file"},
  };
  for (const auto& c : cases) {
    TTargetDatabase db;
    db.OpenMain(c.path);
    const std::uint8_t byte = 1;
    try {
      db.BeginTransaction();
      db.InsertPayload(&byte, 1, db.InsertClip(TClipRow{}));
      ADD_FAILURE() << c.path;
    } catch (const ETargetDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Another connection holds a lock and lets go after `release_after` steps of the wait (never
// when 0): the write lock, met by the start of a batch, or a reader's lock, met by its commit.
// The write waits in steps of 10 ms through our busy handler, goes through once the lock is let
// go, and fails with the engine's message at the bound (100 ms here), the batch rolled back. A
// stop requested before the wait makes it give up at once, without a step.
TEST_F(TargetDatabaseTest, BusyDatabaseIsWaitedForInStepsUpToTheBoundOrTheStop) {
  const struct {
    TLock::TKind held;
    int release_after;
    bool stop;
    bool succeeds;
    int steps;
  } cases[] = {
      {TLock::kWrite, 1, false, true, 1},   {TLock::kWrite, 7, false, true, 7},
      {TLock::kWrite, 0, false, false, 10}, {TLock::kWrite, 3, true, false, 0},
      {TLock::kRead, 1, false, true, 1},    {TLock::kRead, 7, false, true, 7},
      {TLock::kRead, 0, false, false, 10},  {TLock::kRead, 3, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.held == TLock::kWrite ? "write" : "read") << " lock, release after "
                 << c.release_after << (c.stop ? ", stop" : ""));
    ExecSampleSql(path_, "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    TLock lock(path_, c.held);
    std::vector<std::chrono::milliseconds> steps;
    std::vector<std::chrono::milliseconds> waited;
    TTargetDatabase db([&](std::chrono::milliseconds step) {
      steps.push_back(step);
      if (static_cast<int>(steps.size()) == c.release_after) lock.Release();
    });
    db.SetBusyHook([&](std::chrono::milliseconds so_far) {
      waited.push_back(so_far);
      return !c.stop;
    });
    db.SetBusyTimeout(std::chrono::milliseconds(100));
    db.OpenMain(path_);
    const std::uint8_t bytes[] = {1, 2, 3};
    std::int64_t clip_id = 0;
    try {
      db.BeginTransaction();
      clip_id = db.InsertClip(TClipRow{});
      db.InsertPayload(bytes, sizeof bytes, clip_id);
      db.CommitTransaction();
      EXPECT_TRUE(c.succeeds);
    } catch (const ETargetDatabaseError& e) {
      EXPECT_FALSE(c.succeeds);
      EXPECT_TRUE(e.Busy());
      EXPECT_EQ(std::string(e.what()), "SQLite Error 5 - database is locked");
    }
    EXPECT_EQ(steps,
              std::vector<std::chrono::milliseconds>(c.steps, std::chrono::milliseconds(10)));
    // The hook is asked before each step, with the time waited so far.
    ASSERT_GE(waited.size(), 1u);
    for (std::size_t i = 0; i < std::min(waited.size(), steps.size()); ++i) {
      EXPECT_EQ(waited[i], std::chrono::milliseconds(10 * static_cast<int>(i)));
    }
    EXPECT_GE(db.BusyWaits(), 1);
    EXPECT_FALSE(db.InTransaction());
    db.CloseAll();
    lock.Release();
    EXPECT_EQ(ReadStoredClips(path_).size(), c.succeeds ? 1u : 0u);
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(path_);
    ASSERT_EQ(blobs.size(), c.succeeds ? 1u : 0u);
    if (c.succeeds) {
      EXPECT_EQ(blobs[0].Item, std::string("\x01\x02\x03"));
      EXPECT_EQ(blobs[0].ClipID, clip_id);
    }
  }
}

// Writes three clips (one without a payload, one with an empty payload), each clip a savepoint
// of the open batch; with commit_each, each clip in a batch of its own.
void WriteThreeClips(TTargetDatabase& db, bool commit_each = false) {
  const std::uint8_t bytes[] = {0, 1, 0xFF};
  for (int i = 0; i < 3; ++i) {
    if (commit_each) db.BeginTransaction();
    db.BeginClip();
    TClipRow row;
    row.CatID = 3;
    row.Name = "clip " + std::to_string(i) + "\xE9";
    row.HotkeyAction = i;
    const std::int64_t id = db.InsertClip(row);
    if (i == 0) db.InsertPayload(bytes, sizeof bytes, id);
    if (i == 2) db.InsertPayload(nullptr, 0, id);
    db.EndClip();
    if (commit_each) db.CommitTransaction();
  }
}

// The same rows, payloads, links and row ids whether the clips share a batch or each has its
// own (the statements are prepared once and used again across batches).
TEST_F(TargetDatabaseTest, OneBatchWritesTheSameRowsAsABatchPerClip) {
  const std::string one_batch = dir_.File("one_batch.db3");
  CreateSampleV4(one_batch, {"Inbox", std::nullopt, "Work; 'x'"});
  {
    TTargetDatabase db;
    db.OpenMain(path_);
    WriteThreeClips(db, true);
    EXPECT_FALSE(db.InTransaction());
  }
  {
    TTargetDatabase db;
    db.OpenMain(one_batch);
    db.BeginTransaction();
    EXPECT_TRUE(db.InTransaction());
    WriteThreeClips(db);
    db.CommitTransaction();
    EXPECT_FALSE(db.InTransaction());
  }
  const std::vector<TStoredClip> clips = ReadStoredClips(path_);
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips, ReadStoredClips(one_batch));
  const std::vector<TStoredBlob> blobs = ReadStoredBlobs(path_);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0].ClipID, clips[0].RowID);
  EXPECT_EQ(blobs[0].Item, std::string("\x00\x01\xFF", 3));
  EXPECT_EQ(blobs[1].ClipID, clips[2].RowID);
  EXPECT_EQ(blobs[1].Item, std::nullopt);
  EXPECT_EQ(blobs, ReadStoredBlobs(one_batch));
}

// Reading rows back by id ends no transaction of the caller's and leaves none open: after the
// batch was committed, and inside an open batch, whose own rows it sees and which can still be
// committed.
TEST_F(TargetDatabaseTest, ReadingBackKeepsTheTransactionsAsTheyWere) {
  for (const bool in_batch : {false, true}) {
    SCOPED_TRACE(in_batch);
    ExecSampleSql(path_, "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    TTargetDatabase db;
    db.OpenMain(path_);
    db.BeginTransaction();
    WriteThreeClips(db);
    if (!in_batch) db.CommitTransaction();
    // Ids 1 to 2500, most of them missing: the reads span several read transactions.
    std::vector<std::int64_t> ids(2500);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int64_t>(i) + 1;
    auto read_back = [&db, &ids] {
      int clips = 0, payloads = 0;
      db.ReadClipRows(ids, [&](std::int64_t, const TClipRow* row) { clips += !!row; });
      db.ReadPayloadRows({1, 2}, [&](std::int64_t, bool found, std::optional<std::int64_t>,
                                     std::optional<std::string_view>) { payloads += found; });
      return std::pair{clips, payloads};
    };
    EXPECT_EQ(read_back(), (std::pair{3, 2}));
    EXPECT_EQ(db.InTransaction(), in_batch);
    if (in_batch) {
      db.CommitTransaction();
      EXPECT_EQ(read_back(), (std::pair{3, 2}));
      EXPECT_FALSE(db.InTransaction());
    }
    // Another writer gets the database: no reader's lock was left behind.
    ExecSampleSql(path_, "INSERT INTO Categories (CATNAME) VALUES ('after');");
    EXPECT_EQ(ReadStoredClips(path_).size(), 3u);
  }
}

// A batch left open is undone whole, by RollbackTransaction or by closing; committed ones stay.
TEST_F(TargetDatabaseTest, AnOpenBatchLeavesNothing) {
  for (const bool close_instead : {false, true}) {
    SCOPED_TRACE(close_instead);
    ExecSampleSql(path_, "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    TTargetDatabase db;
    db.OpenMain(path_);
    db.BeginTransaction();
    WriteThreeClips(db);
    db.CommitTransaction();
    db.BeginTransaction();
    WriteThreeClips(db);
    if (close_instead) {
      db.CloseAll();
    } else {
      db.RollbackTransaction();
      EXPECT_FALSE(db.InTransaction());
    }
    EXPECT_EQ(ReadStoredClips(path_).size(), 3u);
    EXPECT_EQ(ReadStoredBlobs(path_).size(), 2u);
  }
}

// Everything a read gives, in order, as text: the category's rows and payloads, the payloads
// linked to no clip and their count, and rows and payloads by row id.
std::vector<std::string> ReadEverything(TTargetDatabase& db, std::int64_t cat_id,
                                        const std::vector<std::int64_t>& ids) {
  std::vector<std::string> seen;
  auto bytes = [](std::optional<std::string_view> item) {
    return item ? "'" + std::string(*item) + "'" : std::string("NULL");
  };
  db.ReadCategoryClips(cat_id, [&](std::int64_t id, const TClipRow& row) {
    seen.push_back("clip " + std::to_string(id) + " " + row.Name + " " + row.Notes);
  });
  const auto payload = [&](std::int64_t clip, std::optional<std::string_view> item) {
    seen.push_back("payload of " + std::to_string(clip) + " " + bytes(item));
  };
  seen.push_back("unlinked " + std::to_string(db.ReadCategoryPayloads(cat_id, payload)));
  const std::int64_t unlinked = db.ReadCategoryPayloads(
      cat_id, payload, [&](std::int64_t blob, std::optional<std::string_view> item) {
        seen.push_back("unlinked " + std::to_string(blob) + " " + bytes(item));
      });
  seen.push_back("unlinked " + std::to_string(unlinked));
  db.ReadClipRows(ids, [&](std::int64_t id, const TClipRow* row) {
    seen.push_back("row " + std::to_string(id) + " " + (row ? row->Name : "missing"));
  });
  db.ReadPayloadRows(ids, [&](std::int64_t id, bool found, std::optional<std::int64_t> clip,
                              std::optional<std::string_view> item) {
    seen.push_back("blob " + std::to_string(id) + " " + (found ? "found" : "missing") + " " +
                   (clip ? std::to_string(*clip) : "-") + " " + bytes(item));
  });
  return seen;
}

// The reads in slices (here one row each, the shortest there can be) give exactly what one
// read of the whole table gives, for categories with a history of any size beside rows of
// another category and payloads linked to no clip; each slice is its own read transaction, so
// that between two of them another program can commit.
TEST_F(TargetDatabaseTest, ReadsInSlicesEqualOneRead) {
  for (const int history : {0, 1, 2, 7, 40}) {
    SCOPED_TRACE("a history of " + std::to_string(history) + " clips");
    ExecSampleSql(path_, "DELETE FROM CLIPDATA; DELETE FROM Blobs;");
    {
      TTargetDatabase writer;
      writer.OpenMain(path_);
      writer.BeginTransaction();
      for (int i = 0; i < history; ++i) {
        TClipRow row;
        row.CatID = i % 3 == 2 ? 1 : 3;  // every third one in another category
        row.Name = "clip " + std::to_string(i);
        row.Notes = std::string(static_cast<std::size_t>(i), 'n');
        const std::int64_t id = writer.InsertClip(row);
        const std::string item = "payload " + std::to_string(i);
        if (i % 4 != 1) {
          writer.InsertPayload(reinterpret_cast<const std::uint8_t*>(item.data()), item.size(), id);
        }
      }
      writer.CommitTransaction();
    }
    ExecSampleSql(path_,
                  "INSERT INTO Blobs (item) VALUES ('left over'); "
                  "INSERT INTO Blobs (item) VALUES (NULL);");
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 0; id <= history + 3; ++id) ids.push_back(id);

    std::vector<std::string> whole, sliced;
    int slices = 0;
    for (const bool slice : {false, true}) {
      TTargetDatabase db([&](std::chrono::milliseconds) {});
      TWriteMode mode;
      mode.TransactionTime = slice ? std::chrono::milliseconds(0) : std::chrono::hours(1);
      db.Pacer().SetMode(mode);
      db.OpenMain(path_);
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      // Each slice begins with the other program's commit since the last one in sight.
      int commits = 0;
      db.Pacer().SetStopCheck([&] {
        ++commits;
        return sqlite3_exec(other, "UPDATE Categories SET SORTORDER = SORTORDER + 1", nullptr,
                            nullptr, nullptr) != SQLITE_OK;
      });
      (slice ? sliced : whole) = ReadEverything(db, 3, ids);
      if (slice) slices = commits;
      sqlite3_close_v2(other);
      EXPECT_FALSE(db.InTransaction());
    }
    EXPECT_EQ(sliced, whole);
    // One slice per row read and per lookup at least, each of which let the other commit.
    EXPECT_GE(slices, 2 * static_cast<int>(ids.size()));
  }
}

}  // namespace
