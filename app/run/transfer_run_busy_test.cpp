// RunCheckedTransfer while another program uses the database: it waits for it, lets it in
// between two transactions, and explains a database held to the end.
#include "tests/support/transfer_run_fixture.h"

namespace {

// Another program (Brevillon 4) using the database while a run goes, with short write
// transactions or short reads: the run waits for it and ends with the rows of a run alone, in
// the default mode and the fast one.
TEST_F(RunCheckedTransferTest, BusyNeighbourIsWaitedFor) {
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
    ASSERT_EQ(RunIn(alone_dir, view).Written, 300);
  }
  const auto alone_clips = ReadStoredClips(alone_dir.File("brevillon.db3"));
  const auto alone_blobs = ReadStoredBlobs(alone_dir.File("brevillon.db3"));
  for (const bool fast : {false, true}) {
    for (const char* hold : {"BEGIN IMMEDIATE", "BEGIN; SELECT count(*) FROM CLIPDATA"}) {
      SCOPED_TRACE(std::string(fast ? "fast, " : "default, ") + hold);
      const TCaseFolder folder;
      const auto& [dir, db] = folder;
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
      std::optional<TTransferReport> report;
      try {
        report = RunIn(dir, view, options);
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
TEST_F(RunCheckedTransferTest, NeighbourWritingEvery100MsGetsInWhileTheRunWrites) {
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
    ASSERT_EQ(RunIn(alone_dir, view).Written, kClips);
  }
  const TCaseFolder folder;
  const auto& [dir, db] = folder;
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
  std::optional<TTransferReport> report;
  try {
    report = RunIn(dir, view);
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
TEST_F(RunCheckedTransferTest, DatabaseHeldToTheEndIsExplained) {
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
  try {
    RunIn(dir_, view, options);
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

}  // namespace
