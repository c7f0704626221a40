#include "app/v4/target_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "app/v4/target_statements.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/stop_request.h"

namespace {

constexpr const char* kCategoriesQuery = "SELECT CATNAME, ROWID FROM Categories;";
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

}  // namespace

std::string TargetDatabasePath(const std::string& folder) {
  return folder + platform::kPathSeparator + kTargetDatabaseName;
}

TTargetDatabase::TStatement::~TStatement() { sqlite3_finalize(handle); }

TTargetDatabase::TTargetDatabase() : TTargetDatabase(TSleep{}) {}

TTargetDatabase::TTargetDatabase(TSleep sleep) : pacer_(std::move(sleep)) {
  pacer_.SetWaitHook([](const TDatabaseWait&) {
    platform::ProcessMessages();
    return !platform::StopRequested();
  });
  pacer_.SetStopCheck([] { return platform::StopRequested(); });
}

void TTargetDatabase::SetBusyHook(TBusyHook hook) {
  pacer_.SetWaitHook(
      [hook = std::move(hook)](const TDatabaseWait& wait) { return !hook || hook(wait.Waited); });
}

int TTargetDatabase::OnBusy(void* self, int count) noexcept {
  auto& database = *static_cast<TTargetDatabase*>(self);
  // A write transaction holds the write lock all through its wait (a commit waiting for a
  // reader holds PENDING too); a read or a BEGIN waiting to start holds nothing.
  database.pacer_.SetHoldsWriteLock(database.main_ != nullptr &&
                                    sqlite3_txn_state(database.main_, nullptr) == SQLITE_TXN_WRITE);
  return database.pacer_.WaitStep(count) ? 1 : 0;
}

void TTargetDatabase::WatchBusy(sqlite3* db) {
  if (db != nullptr) sqlite3_busy_handler(db, &TTargetDatabase::OnBusy, this);
}

TTargetDatabase::~TTargetDatabase() { CloseAll(); }

void TTargetDatabase::OpenMain(const std::string& path) {
  CloseAll();
  main_open_result_ =
      sqlite3_open_v2(path.c_str(), &main_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  WatchBusy(main_);
}

void TTargetDatabase::OpenMainReadOnly(const std::string& path) {
  CloseAll();
  main_open_result_ = sqlite3_open_v2(path.c_str(), &main_, SQLITE_OPEN_READONLY, nullptr);
  WatchBusy(main_);
}

void TTargetDatabase::Prepare(TStatement& stmt, const char* sql) {
  RequireMain();
  const int result = sqlite3_prepare_v2(main_, sql, -1, &stmt.handle, nullptr);
  if (result != SQLITE_OK) RaiseSQLiteError(main_, result);
}

bool TTargetDatabase::Step(TStatement& stmt) {
  const int result = sqlite3_step(stmt.handle);
  if (result == SQLITE_ROW) return true;
  if (result != SQLITE_DONE) RaiseSQLiteError(main_, result);
  return false;
}

bool TTargetDatabase::ListCategories(TCategoryList& categories) {
  categories_busy_ = false;
  categories_failure_.clear();
  if (main_ == nullptr) return false;
  TStatement stmt;
  const int prepared = sqlite3_prepare_v2(main_, kCategoriesQuery, -1, &stmt.handle, nullptr);
  if (prepared != SQLITE_OK) {
    categories_busy_ = ETargetDatabaseError::BusyCode(prepared);
    return false;
  }
  auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(stmt.handle, column);
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  };
  // A step that fails (the database held by another program after the wait, an I/O error, a
  // damaged page) fails the list: a shorter list would pass for the whole one.
  const std::size_t before = categories.size();
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(stmt.handle)) == SQLITE_ROW) {
    categories.push_back({sqlite3_column_int64(stmt.handle, 1), text(0)});
  }
  if (step == SQLITE_DONE) return true;
  categories.resize(before);
  categories_busy_ = ETargetDatabaseError::BusyCode(step);
  categories_failure_ = SQLiteErrorText(main_, step);
  return false;
}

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
    BindInt64(main_, link.get(), 1, clip_id);
    BindInt64(main_, link.get(), 2, blob_id);
    StepOneRow(link.get(), /*insert=*/false);
  }
  RequirePayloadRow(blob_id, clip_id, data, size);
  return blob_id;
}

bool TTargetDatabase::ClipLacksPayload(std::int64_t row_id) {
  RequireMain();
  {
    const TStatementUse there(main_, "SELECT 1 FROM CLIPDATA WHERE ROWID = ?1", nullptr);
    BindInt64(main_, there.get(), 1, row_id);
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
    BindInt64(main_, linked.get(), 1, row_id);
    BindInt64(main_, linked.get(), 2, first);
    BindInt64(main_, linked.get(), 3, last);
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
  BindInt64(main_, stmt.get(), 1, row_id);
  const int result = sqlite3_step(stmt.get());
  if (result == SQLITE_DONE) return false;
  if (result != SQLITE_ROW) RaiseSQLiteError(main_, result);
  return ColumnRow(stmt.get(), 0) == row;
}

void TTargetDatabase::RequirePayloadRow(std::int64_t blob_id, std::int64_t clip_id,
                                        const std::uint8_t* data, std::size_t size) {
  const TStatementUse stmt(main_, kSelectPayloadById, &kept_.PayloadById);
  BindInt64(main_, stmt.get(), 1, blob_id);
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
  BindInt64(main_, claim.get(), 1, clip_id);
  BindInt64(main_, claim.get(), 2, blob_id);
  static const std::uint8_t kNoBytes = 0;
  int result =
      sqlite3_bind_blob64(claim.get(), 3, size == 0 ? &kNoBytes : data, size, SQLITE_STATIC);
  if (result != SQLITE_OK) RaiseSQLiteError(main_, result);
  result = sqlite3_step(claim.get());
  if (result != SQLITE_DONE) RaiseSQLiteError(main_, result);
  if (sqlite3_changes(main_) != 1) return false;
  RequirePayloadRow(blob_id, clip_id, data, size);
  return true;
}

void TTargetDatabase::BeginBatch() {
  RequireMain();
  Execute("BEGIN IMMEDIATE");
}

void TTargetDatabase::EndedBatch() { pacer_.AfterTransaction(); }

void TTargetDatabase::CommitBatch() {
  RequireMain();
  for (int attempt = 1;; ++attempt) {
    try {
      Execute("COMMIT");
      EndedBatch();
      return;
    } catch (const ETargetDatabaseError& e) {
      // A busy commit leaves the transaction open: another reader may let go meanwhile.
      if (e.Busy() && InBatch() && pacer_.TryAgain(attempt)) continue;
      RollbackBatch();
      throw;
    } catch (...) {
      RollbackBatch();
      throw;
    }
  }
}

void TTargetDatabase::ExecuteKept(sqlite3_stmt*& kept, const char* sql) {
  RequireMain();
  const TStatementUse stmt(main_, sql, &kept);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_DONE && result != SQLITE_ROW) RaiseSQLiteError(main_, result);
}

std::int64_t TTargetDatabase::DataVersion() {
  RequireMain();
  const TStatementUse stmt(main_, "PRAGMA data_version", &kept_.DataVersion);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_ROW) RaiseSQLiteError(main_, result);
  return sqlite3_column_int64(stmt.get(), 0);
}

void TTargetDatabase::BeginClip() { ExecuteKept(kept_.Savepoint, "SAVEPOINT clip"); }

void TTargetDatabase::EndClip() { ExecuteKept(kept_.Release, "RELEASE clip"); }

void TTargetDatabase::UndoClip() noexcept {
  // Rolling back to the savepoint keeps it open; releasing it then ends it with nothing in it.
  // After a failure the engine may have ended the savepoint, or the whole batch, itself.
  if (!InBatch()) return;
  try {
    ExecuteKept(kept_.Undo, "ROLLBACK TO clip");
    EndClip();
  } catch (...) {
    // The clip could not be taken out: the whole batch goes rather than a commit keeping a
    // half clip.
    RollbackBatch();
  }
}

void TTargetDatabase::RollbackBatch() noexcept {
  if (!InBatch()) return;
  sqlite3_exec(main_, "ROLLBACK", nullptr, nullptr, nullptr);
  EndedBatch();
}

bool TTargetDatabase::InBatch() const {
  return main_ != nullptr && sqlite3_get_autocommit(main_) == 0;
}

void TTargetDatabase::Execute(const char* sql) {
  const TStatementUse stmt(main_, sql, nullptr);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_DONE) RaiseSQLiteError(main_, result);
}

void TTargetDatabase::RequireMain() const {
  // Without any handle (the open could not even allocate one, or OpenMain was never called)
  // there is no connection to ask for a message.
  if (main_ == nullptr) {
    RaiseSQLiteError(nullptr, main_open_result_ != SQLITE_OK ? main_open_result_ : SQLITE_MISUSE);
  }
}

void TTargetDatabase::CloseAll() noexcept {
  // A batch still open here was not committed: its rows must not stay.
  RollbackBatch();
  for (sqlite3_stmt** kept :
       {&kept_.Clip, &kept_.Payload, &kept_.Link, &kept_.Savepoint, &kept_.Release, &kept_.Undo,
        &kept_.DataVersion, &kept_.ClipById, &kept_.PayloadById}) {
    sqlite3_finalize(*kept);
    *kept = nullptr;
  }
  // Every other statement is finalized by its guard before control leaves an operation, so
  // the close releases the connection at once; close_v2 would defer rather than leak otherwise.
  sqlite3_close_v2(main_);
  main_ = nullptr;
}
