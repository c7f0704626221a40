// The reads of the database access (app/v4/target_database.h): the category's rows and
// payloads, the payloads linked to no clip, and rows and payloads by row id. Each read runs in
// slices, short read transactions of its own bounded by the pacer's time (app/v4/
// database_pacer.h), by row id ranges: a slice ends after the row that used up its time, and the
// next one goes on after that row id, once the pacer's pause is over. In the rollback journal a
// reader's SHARED lock keeps another program's commit waiting, so a read is never longer than a
// write transaction of the default mode; and a read made inside the caller's transaction is no
// slice of its own. Every row of the table comes back to be looked at (what it is not asked for
// is left out here), so that a slice ends in time however few of the rows are the ones asked
// for, and a payload's bytes are read only when they are asked for.
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "app/v4/target_database.h"
#include "app/v4/target_statements.h"

namespace {

// ?1 the first row id of the slice, ?2 the category: every row, whether it is the category's,
// and its values.
constexpr const char* kCategoryClips = "SELECT ROWID, CatID = ?2, " BREVILLON_CLIP_COLUMNS
                                       " FROM CLIPDATA WHERE ROWID >= ?1 ORDER BY ROWID";
// Every Blobs row, whether its clip is the category's, the clip's row id, whether it is linked to
// no clip, and the payload of the category's and, when asked for (?3), of those linked to none.
constexpr const char* kCategoryPayloads =
    "SELECT b.ROWID, c.CatID = ?2, b.CLIPID, b.CLIPID IS NULL, "
    "CASE WHEN c.CatID = ?2 OR (b.CLIPID IS NULL AND ?3) THEN b.item END "
    "FROM Blobs b LEFT JOIN CLIPDATA c ON c.ROWID = b.CLIPID WHERE b.ROWID >= ?1 ORDER BY b.ROWID";
}  // namespace

// One slice: a read transaction of its own when the caller has none open, begun after the
// pacer's pause and ended (its SHARED lock given back) when the slice goes out of scope.
class TTargetDatabase::TReadSlice {
 public:
  explicit TReadSlice(TTargetDatabase& database) : database_(database) {
    sqlite3* db = database_.main_;
    if (sqlite3_get_autocommit(db) == 0) return;  // inside the caller's transaction
    // A stop asked for ends the read between two slices.
    if (!database_.pacer_.MayGoOn()) {
      throw ETargetDatabaseError(
          SQLiteErrorText(nullptr, SQLITE_INTERRUPT) + " - " + sqlite3_errstr(SQLITE_INTERRUPT),
          SQLITE_INTERRUPT);
    }
    database_.pacer_.BeforeTransaction(TDatabasePacer::TUse::kRead);
    database_.Execute("BEGIN");  // deferred: the SHARED lock comes with the first read
    try {
      database_.pacer_.NoteDataVersion(database_.DataVersion());
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    own_ = true;
  }
  ~TReadSlice() {
    if (!own_) return;
    // Only read: the commit gives the lock back and never waits.
    sqlite3_exec(database_.main_, "COMMIT", nullptr, nullptr, nullptr);
    if (sqlite3_get_autocommit(database_.main_) == 0) {
      sqlite3_exec(database_.main_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    database_.pacer_.AfterTransaction();
  }
  TReadSlice(const TReadSlice&) = delete;
  TReadSlice& operator=(const TReadSlice&) = delete;
  // The slice has read for its time (never inside the caller's transaction).
  bool Done() const { return own_ && database_.pacer_.TransactionDone(); }

 private:
  TTargetDatabase& database_;
  bool own_ = false;
};

void TTargetDatabase::ReadSliced(const char* sql, std::int64_t second, std::int64_t third,
                                 const std::function<void(sqlite3_stmt*)>& each) {
  RequireMain();
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    const TReadSlice slice(*this);  // ended after the statement is finalized
    TStatement stmt;
    Prepare(stmt, sql);
    BindInt64(main_, stmt.handle, 1, from);
    if (sqlite3_bind_parameter_count(stmt.handle) >= 2) BindInt64(main_, stmt.handle, 2, second);
    if (sqlite3_bind_parameter_count(stmt.handle) >= 3) BindInt64(main_, stmt.handle, 3, third);
    bool more = false;
    while (Step(stmt)) {
      const std::int64_t row_id = sqlite3_column_int64(stmt.handle, 0);
      each(stmt.handle);
      if (slice.Done()) {
        more = row_id < std::numeric_limits<std::int64_t>::max();
        from = row_id + (more ? 1 : 0);
        break;
      }
    }
    if (!more) return;
  }
}

std::string TTargetDatabase::TextEncoding() {
  TStatement stmt;
  Prepare(stmt, "PRAGMA encoding;");
  if (!Step(stmt)) return {};
  // As UTF-8 whatever the database's own encoding, unlike the row values.
  const unsigned char* name = sqlite3_column_text(stmt.handle, 0);
  return name == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(name));
}

void TTargetDatabase::ReadCategoryClips(
    std::int64_t cat_id, const std::function<void(std::int64_t, const TClipRow&)>& each) {
  ReadSliced(kCategoryClips, cat_id, 0, [&each](sqlite3_stmt* row) {
    if (sqlite3_column_int(row, 1) == 0) return;
    each(sqlite3_column_int64(row, 0), ColumnRow(row, 2));
  });
}

std::int64_t TTargetDatabase::ReadCategoryPayloads(
    std::int64_t cat_id,
    const std::function<void(std::int64_t, std::optional<std::string_view>)>& each,
    const std::function<void(std::int64_t, std::optional<std::string_view>)>& unlinked) {
  // Taken first: a row added while the slices read (or after) lies beyond it.
  {
    TStatement last;
    Prepare(last, "SELECT max(ROWID) FROM Blobs");
    if (Step(last) && sqlite3_column_type(last.handle, 0) != SQLITE_NULL) {
      payloads_seen_until_ = sqlite3_column_int64(last.handle, 0);
    } else {
      payloads_seen_until_ = std::numeric_limits<std::int64_t>::min();
    }
  }
  std::int64_t unlinked_count = 0;
  // One walk of the table gives both: reading each payload's CLIPID, stored after it, reads
  // the whole row.
  ReadSliced(kCategoryPayloads, cat_id, unlinked ? 1 : 0, [&](sqlite3_stmt* row) {
    if (sqlite3_column_int(row, 1) != 0) each(sqlite3_column_int64(row, 2), ColumnBytes(row, 4));
    if (sqlite3_column_int(row, 3) == 0) return;
    ++unlinked_count;
    if (unlinked) unlinked(sqlite3_column_int64(row, 0), ColumnBytes(row, 4));
  });
  return unlinked_count;
}

void TTargetDatabase::LookUpEach(const char* sql, const std::vector<std::int64_t>& ids,
                                 const std::function<void(std::int64_t, sqlite3_stmt*)>& each) {
  RequireMain();
  std::size_t next = 0;
  while (next < ids.size()) {
    // Each lookup would otherwise take and give back the SHARED lock by itself (two system
    // calls per lookup, most of the time of reading back a million rows): a slice holds it for
    // as many lookups as its time allows.
    const TReadSlice slice(*this);  // ended after the statement is finalized
    TStatement stmt;
    Prepare(stmt, sql);
    do {
      sqlite3_reset(stmt.handle);
      BindInt64(main_, stmt.handle, 1, ids[next]);
      each(ids[next], Step(stmt) ? stmt.handle : nullptr);
      ++next;
    } while (next < ids.size() && !slice.Done());
  }
}

void TTargetDatabase::ReadClipRows(const std::vector<std::int64_t>& row_ids,
                                   const std::function<void(std::int64_t, const TClipRow*)>& each) {
  LookUpEach(kSelectClipById, row_ids, [&each](std::int64_t id, sqlite3_stmt* found) {
    if (found == nullptr) return each(id, nullptr);
    const TClipRow row = ColumnRow(found, 0);
    each(id, &row);
  });
}

void TTargetDatabase::ReadPayloadRows(
    const std::vector<std::int64_t>& blob_ids,
    const std::function<void(std::int64_t, bool, std::optional<std::int64_t>,
                             std::optional<std::string_view>)>& each) {
  LookUpEach(kSelectPayloadById, blob_ids, [&each](std::int64_t id, sqlite3_stmt* found) {
    if (found == nullptr) return each(id, false, std::nullopt, std::nullopt);
    std::optional<std::int64_t> clip_id;
    if (sqlite3_column_type(found, 0) != SQLITE_NULL) clip_id = sqlite3_column_int64(found, 0);
    each(id, true, clip_id, ColumnBytes(found, 1));
  });
}
