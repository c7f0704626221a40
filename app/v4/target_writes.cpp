// The writes of the database access (app/v4/target_database.h), inside the caller's transaction:
// a clip's CLIPDATA row, its payload as a Blobs row and the link, each checked to have been
// taken as written (version 4's triggers may skip or change a row); and completing a clip an
// earlier run left half-written, whose checks read by row id only, never a whole table, since
// they run while the write lock is held. The statements every clip runs are prepared once.
// Last, taking a run back (an undo): one row removed, or a payload unlinked, by row id.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

#include "app/v4/target_database.h"
#include "app/v4/target_statements.h"

namespace {

constexpr const char* kInsertClip =
    "INSERT INTO CLIPDATA (" BREVILLON_CLIP_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertPayload = "INSERT INTO Blobs (item) VALUES (?)";
// Links the Blobs row ?2 to the CLIPDATA row ?1. Completing an earlier run's clip claims a
// payload with the same statement, only if it is still linked to no clip and still holds
// exactly the bytes ?3 (compared as the scan compared them: whatever the value's type, a NULL
// as no bytes).
#define BREVILLON_LINK_PAYLOAD "UPDATE Blobs SET CLIPID = ?1 WHERE ROWID = ?2"
constexpr const char* kLinkPayload = BREVILLON_LINK_PAYLOAD;
constexpr const char* kClaimUnlinkedPayload =
    BREVILLON_LINK_PAYLOAD " AND CLIPID IS NULL AND coalesce(CAST(item AS BLOB), X'') = ?3";
#undef BREVILLON_LINK_PAYLOAD
// The last insert row id before a writing statement: no row the engine adds gets it.
constexpr std::int64_t kNoRowId = std::numeric_limits<std::int64_t>::min();

// Binds the integer parameters ?1, ?2, ... of a statement by row id in order (nullopt as NULL).
void BindIds(sqlite3* db, sqlite3_stmt* stmt,
             std::initializer_list<std::optional<std::int64_t>> values) {
  int index = 1;
  for (const std::optional<std::int64_t>& value : values) {
    const int result =
        value ? sqlite3_bind_int64(stmt, index, *value) : sqlite3_bind_null(stmt, index);
    if (result != SQLITE_OK) RaiseSQLiteError(db, result);
    ++index;
  }
}

// Steps a statement that changes rows by row id to its end: true when it changed exactly one.
bool ChangedOneRow(sqlite3* db, sqlite3_stmt* stmt) {
  const int result = sqlite3_step(stmt);
  if (result != SQLITE_DONE) RaiseSQLiteError(db, result);
  return sqlite3_changes(db) == 1;
}

// Runs a statement, prepared for this use, that changes rows by row id, its parameters bound
// in order: true when it changed exactly one row.
bool ChangeOneRow(sqlite3* db, const char* sql,
                  std::initializer_list<std::optional<std::int64_t>> values) {
  const TStatementUse stmt(db, sql, nullptr);
  BindIds(db, stmt.get(), values);
  return ChangedOneRow(db, stmt.get());
}

}  // namespace

std::int64_t TTargetDatabase::StepOneRow(sqlite3_stmt* stmt, bool insert) {
  // No row id the engine assigns is the smallest 64-bit integer: after the step the connection's
  // last insert row id is the row this statement added, or still the sentinel when a rule of the
  // schema skipped the row (a trigger's own inserts do not leave their ids behind).
  sqlite3_set_last_insert_rowid(main_, kNoRowId);
  const int result = sqlite3_step(stmt);
  if (result != SQLITE_DONE) RaiseSQLiteError(main_, result);
  const std::int64_t row_id = sqlite3_last_insert_rowid(main_);
  // Changes counts the statement's own rows only, never those of triggers.
  if (sqlite3_changes(main_) != 1 || (insert && row_id == kNoRowId)) {
    throw ERowNotTaken(target_msg::kRowRefused);
  }
  return row_id;
}

std::int64_t TTargetDatabase::InsertClip(const TClipRow& row) {
  RequireMain();
  std::int64_t row_id = 0;
  {
    const TStatementUse stmt(main_, kInsertClip, &kept_.Clip);
    BindInt64(main_, stmt.get(), 1, row.CatID);
    BindText(main_, stmt.get(), 2, row.Name);
    BindText(main_, stmt.get(), 3, row.Size);
    BindText(main_, stmt.get(), 4, row.Date);
    BindText(main_, stmt.get(), 5, row.Window);
    BindText(main_, stmt.get(), 6, row.Type);
    BindText(main_, stmt.get(), 7, row.URL);
    BindText(main_, stmt.get(), 8, row.HotkeyChars);
    BindInt64(main_, stmt.get(), 9, row.HotkeyAction);
    BindText(main_, stmt.get(), 10, row.Notes);
    row_id = StepOneRow(stmt.get(), /*insert=*/true);
  }
  // A trigger may have changed the row as it was taken: a row that is not what the clip is
  // would be neither verified nor recognised by a later run, which would write the clip again.
  if (!ClipRowIs(row_id, row)) throw ERowNotTaken(target_msg::kRowChanged);
  return row_id;
}

std::int64_t TTargetDatabase::InsertPayload(const std::uint8_t* data, std::size_t size,
                                            std::int64_t clip_id) {
  RequireMain();
  std::int64_t blob_id = 0;
  {
    const TStatementUse insert(main_, kInsertPayload, &kept_.Payload);
    // A null pointer binds NULL, which is what a payload of zero bytes becomes.
    const int result =
        sqlite3_bind_blob64(insert.get(), 1, size == 0 ? nullptr : data, size, SQLITE_STATIC);
    if (result != SQLITE_OK) RaiseSQLiteError(main_, result);
    blob_id = StepOneRow(insert.get(), /*insert=*/true);
  }
  NoteOwnPayload(blob_id);
  {
    // Only the row just inserted is linked: it is the one the statement addresses, and exactly
    // one row must have changed.
    const TStatementUse link(main_, kLinkPayload, &kept_.Link);
    BindIds(main_, link.get(), {clip_id, blob_id});
    StepOneRow(link.get(), /*insert=*/false);
  }
  RequirePayloadRow(blob_id, clip_id, data, size);
  return blob_id;
}

bool TTargetDatabase::ClipLacksPayload(std::int64_t row_id) {
  RequireMain();
  {
    const TStatementUse there(main_, "SELECT 1 FROM CLIPDATA WHERE ROWID = ?1", nullptr);
    BindIds(main_, there.get(), {row_id});
    const int result = sqlite3_step(there.get());
    if (result == SQLITE_DONE) return false;
    if (result != SQLITE_ROW) RaiseSQLiteError(main_, result);
  }
  // The scan's slices found the row without a payload among the Blobs rows up to the last one
  // it saw; only rows added since, and not by this connection, can have changed that. They are
  // looked at by row id ranges, never by a walk of the whole table inside the write lock.
  const TStatementUse linked(
      main_, "SELECT 1 FROM Blobs WHERE ROWID BETWEEN ?2 AND ?3 AND CLIPID = ?1 LIMIT 1", nullptr);
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  std::int64_t from = payloads_seen_until_ && *payloads_seen_until_ < kLast
                          ? *payloads_seen_until_ + 1
                          : std::numeric_limits<std::int64_t>::min();
  auto any_in = [&](std::int64_t first, std::int64_t last) {
    sqlite3_reset(linked.get());
    BindIds(main_, linked.get(), {row_id, first, last});
    const int result = sqlite3_step(linked.get());
    if (result != SQLITE_ROW && result != SQLITE_DONE) RaiseSQLiteError(main_, result);
    return result == SQLITE_ROW;
  };
  for (const auto& [first, last] : own_payloads_) {
    if (last < from) continue;
    if (first > from && any_in(from, first - 1)) return false;
    if (last == kLast) return true;
    from = std::max(from, last + 1);
  }
  return !any_in(from, kLast);
}

void TTargetDatabase::NoteOwnPayload(std::int64_t blob_id) {
  // Row ids come one after the other while nobody else writes: a range grows at its end.
  if (!own_payloads_.empty()) {
    auto last = std::prev(own_payloads_.end());
    if (last->second + 1 == blob_id) {
      last->second = blob_id;
      return;
    }
  }
  own_payloads_.emplace(blob_id, blob_id);
}

bool TTargetDatabase::ClipRowIs(std::int64_t row_id, const TClipRow& row) {
  RequireMain();
  const TStatementUse stmt(main_, kSelectClipById, &kept_.ClipById);
  BindIds(main_, stmt.get(), {row_id});
  const int result = sqlite3_step(stmt.get());
  if (result == SQLITE_DONE) return false;
  if (result != SQLITE_ROW) RaiseSQLiteError(main_, result);
  return ColumnRow(stmt.get(), 0) == row;
}

void TTargetDatabase::RequirePayloadRow(std::int64_t blob_id, std::int64_t clip_id,
                                        const std::uint8_t* data, std::size_t size) {
  const TStatementUse stmt(main_, kSelectPayloadById, &kept_.PayloadById);
  BindIds(main_, stmt.get(), {blob_id});
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_ROW && result != SQLITE_DONE) RaiseSQLiteError(main_, result);
  // Compared as the scan and the verification compare payloads: a NULL as no bytes.
  const bool as_written = result == SQLITE_ROW &&
                          sqlite3_column_type(stmt.get(), 0) != SQLITE_NULL &&
                          sqlite3_column_int64(stmt.get(), 0) == clip_id &&
                          ColumnBytes(stmt.get(), 1).value_or(std::string_view()) ==
                              std::string_view(reinterpret_cast<const char*>(data), size);
  if (!as_written) throw ERowNotTaken(target_msg::kRowChanged);
}

bool TTargetDatabase::ClaimUnlinkedPayload(std::int64_t blob_id, std::int64_t clip_id,
                                           const std::uint8_t* data, std::size_t size) {
  RequireMain();
  const TStatementUse claim(main_, kClaimUnlinkedPayload, nullptr);
  BindIds(main_, claim.get(), {clip_id, blob_id});
  static const std::uint8_t kNoBytes = 0;
  const int result =
      sqlite3_bind_blob64(claim.get(), 3, size == 0 ? &kNoBytes : data, size, SQLITE_STATIC);
  if (result != SQLITE_OK) RaiseSQLiteError(main_, result);
  if (!ChangedOneRow(main_, claim.get())) return false;
  RequirePayloadRow(blob_id, clip_id, data, size);
  return true;
}

bool TTargetDatabase::DeleteClipRow(std::int64_t row_id) {
  RequireMain();
  return ChangeOneRow(main_, "DELETE FROM CLIPDATA WHERE ROWID = ?1", {row_id});
}

bool TTargetDatabase::DeletePayloadRow(std::int64_t blob_id, std::optional<std::int64_t> clip_id) {
  RequireMain();
  return ChangeOneRow(main_, "DELETE FROM Blobs WHERE ROWID = ?1 AND CLIPID IS ?2",
                      {blob_id, clip_id});
}

bool TTargetDatabase::UnlinkPayload(std::int64_t blob_id, std::int64_t clip_id) {
  RequireMain();
  return ChangeOneRow(main_, "UPDATE Blobs SET CLIPID = NULL WHERE ROWID = ?1 AND CLIPID = ?2",
                      {blob_id, clip_id});
}
