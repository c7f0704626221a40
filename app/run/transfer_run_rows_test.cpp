// RunCheckedTransfer and the rows of version 4's database: rules of its schema that skip or
// change a row, and clips an earlier run left half-written, completed only while they are as
// the scan found them. Both write modes.
#include "tests/support/transfer_run_fixture.h"

namespace {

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
TEST_F(RunCheckedTransferTest, RulesOfVersion4sSchemaNeverTouchItsRows) {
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
        const TCaseFolder folder;
        const auto& [dir, db] = folder;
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
          report = RunIn(dir, view, options);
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
        EXPECT_EQ(EndingFacts(report).DamagedOrNotTaken, !c.not_taken.empty());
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
        const TTransferReport second = RunIn(dir, rerun, again);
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
TEST_F(RunCheckedTransferTest, CompletionOntoAReusedRowIdIsRefused) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "default");
    const TCaseFolder folder;
    const auto& [dir, db] = folder;
    LeaveSecondClipHalfWritten(dir, db);
    const std::int64_t half = QuerySampleInt(db, "SELECT max(ROWID) FROM CLIPDATA");
    TAnsweringView view;
    view.existing = TExistingAnswer::kSkipThem;
    view.on_existing = [&] {
      ExecSampleSql(db,
                    "DELETE FROM CLIPDATA WHERE Name = 'two';"
                    "INSERT INTO CLIPDATA (CatID, Name, Window) VALUES (2, 'saved by v4', 'v4');");
    };
    TTransferOptions options = ModeOptions(fast);
    const TTransferReport report = RunIn(dir, view, options);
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
    EXPECT_TRUE(EndingFacts(report).DamagedOrNotTaken);
  }
}

// What changed between the scan and the writing is what counts when a half-written clip is
// completed: a Blobs row the scan chose that another program linked meanwhile is left to it
// (the payload is written anew), a row another program completed meanwhile gets nothing, and a
// payload that cannot be read any more leaves the row as it is, listed, never a second row.
// Both writers (a clip per transaction, batches) behave alike.
TEST_F(RunCheckedTransferTest, CompletionTakesOnlyWhatIsStillAsScanned) {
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
      const TCaseFolder folder;
      const auto& [dir, db] = folder;
      // b's row alone, and its payload in a Blobs row linked to no clip; c's details cannot be
      // read, so that the run is told to keep going.
      LeaveSecondClipHalfWritten(dir, db, /*damaged_third=*/true);
      ExecSampleSql(db,
                    "INSERT INTO Blobs (item) VALUES (x'0102');"
                    "INSERT INTO Blobs (item) VALUES ('pb');");
      TAnsweringView view;
      view.keep_going = true;
      view.existing = TExistingAnswer::kSkipThem;
      view.on_existing = [&] {
        if (*c.meanwhile != '\0') ExecSampleSql(db, c.meanwhile);
        if (c.payload_lost) items_.unreadable = {"b"};
      };
      TTransferOptions options = ModeOptions(fast);
      const TTransferReport report = RunIn(dir, view, options);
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

// A clip an earlier run left half-written (its row without its payload) is completed by
// "skip them", never written a second time: with the payload found in a Blobs row linked to no
// clip, that row is linked; without, the payload is written. An unlinked payload that belongs
// to no clip of the run is left alone.
TEST_F(RunCheckedTransferTest, HalfWrittenClipIsCompleted) {
  for (const bool orphan_there : {true, false}) {
    SCOPED_TRACE(orphan_there ? "payload left unlinked" : "payload never written");
    const TCaseFolder folder;
    const auto& [dir, db] = folder;
    // The clean first clip, and the second one's row alone, as a kill once left them.
    LeaveSecondClipHalfWritten(dir, db);
    ExecSampleSql(db, "INSERT INTO Blobs (item) VALUES (x'0102');");  // version 4's own
    if (orphan_there) ExecSampleSql(db, "INSERT INTO Blobs (item) VALUES ('pb');");
    TAnsweringView view;
    view.existing = TExistingAnswer::kSkipThem;
    const TTransferReport report = RunIn(dir, view);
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
    const TTransferReport after = RunIn(dir, again);
    EXPECT_EQ(after.End, TTransferEnd::kNothingToDo);
    EXPECT_EQ(after.Scan.HalfWritten, 0);
  }
}

}  // namespace
