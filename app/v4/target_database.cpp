#include "app/v4/target_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/stop_request.h"
#include "qdb/errors.h"

namespace {

constexpr const char* kCategoriesQuery = "SELECT CATNAME, ROWID FROM Categories;";
// The ten CLIPDATA columns a clip fills, in the order of their values (TClipRow).
#define BREVILLON_CLIP_COLUMNS \
  "CatID, Name, Size, Date, Window, Type, URL, HotkeyChars, HotkeyAction, Notes"
constexpr const char* kInsertClip =
    "INSERT INTO CLIPDATA (" BREVILLON_CLIP_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertPayload = "INSERT INTO Blobs (item) VALUES (?)";
constexpr const char* kSelectCategoryClips =
    "SELECT ROWID, " BREVILLON_CLIP_COLUMNS " FROM CLIPDATA WHERE CatID = ? ORDER BY ROWID";
constexpr const char* kSelectClipById =
    "SELECT " BREVILLON_CLIP_COLUMNS " FROM CLIPDATA WHERE ROWID = ?";
#undef BREVILLON_CLIP_COLUMNS
constexpr const char* kSelectCategoryPayloads =
    "SELECT b.CLIPID, b.item FROM Blobs b JOIN CLIPDATA c ON b.CLIPID = c.ROWID "
    "WHERE c.CatID = ? ORDER BY b.ROWID";
constexpr const char* kSelectPayloadById = "SELECT CLIPID, item FROM Blobs WHERE ROWID = ?";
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

// A column's bytes as stored (a text's bytes, a blob's bytes), nullopt for NULL; valid until
// the statement steps again.
std::optional<std::string_view> ColumnBytes(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  if (data == nullptr) return std::string_view();
  return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  return std::string(ColumnBytes(stmt, column).value_or(std::string_view()));
}

// The ten CLIPDATA values from column `first` on, in the order they are written.
TClipRow ColumnRow(sqlite3_stmt* stmt, int first) {
  TClipRow row;
  row.CatID = sqlite3_column_int64(stmt, first);
  row.Name = ColumnText(stmt, first + 1);
  row.Size = ColumnText(stmt, first + 2);
  row.Date = ColumnText(stmt, first + 3);
  row.Window = ColumnText(stmt, first + 4);
  row.Type = ColumnText(stmt, first + 5);
  row.URL = ColumnText(stmt, first + 6);
  row.HotkeyChars = ColumnText(stmt, first + 7);
  row.HotkeyAction = static_cast<int>(sqlite3_column_int64(stmt, first + 8));
  row.Notes = ColumnText(stmt, first + 9);
  return row;
}

// "SQLite Error %d - %s" with the connection's message, or "SQLite Error %d" without one.
std::string SQLiteErrorText(sqlite3* db, int result) {
  if (db == nullptr) {
    return FormatMessage(target_msg::kSQLiteErrorNoHandle, std::to_string(result), "%d");
  }
  const std::string text = FormatMessage(target_msg::kSQLiteError, std::to_string(result), "%d");
  return FormatMessage(text, sqlite3_errmsg(db));
}

[[noreturn]] void RaiseSQLiteError(sqlite3* db, int result) {
  throw ETargetDatabaseError(SQLiteErrorText(db, result), result);
}

void BindText(sqlite3* db, sqlite3_stmt* stmt, int index, const std::string& value) {
  // The row outlives the statement, so the engine may read the bytes in place. The pointer
  // of a std::string is never null, so an empty text binds as text, not as NULL.
  const int result =
      sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (result != SQLITE_OK) RaiseSQLiteError(db, result);
}

void BindInt64(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value) {
  const int result = sqlite3_bind_int64(stmt, index, value);
  if (result != SQLITE_OK) RaiseSQLiteError(db, result);
}

// One use of a statement. With a keeper (the statements every clip runs) it is prepared at its
// first use, kept there, and only reset and cleared when a use ends, so that a bound buffer is
// released and a failed step leaves nothing pending. Without one (statements run now and then)
// it is prepared anew and finalized when the use ends.
class TStatementUse {
 public:
  TStatementUse(sqlite3* db, const char* sql, sqlite3_stmt** keeper) : keeper_(keeper) {
    if (keeper_ != nullptr && *keeper_ != nullptr) {
      handle_ = *keeper_;
      return;
    }
    const int result = sqlite3_prepare_v2(db, sql, -1, &handle_, nullptr);
    if (result != SQLITE_OK) {
      sqlite3_finalize(handle_);
      RaiseSQLiteError(db, result);
    }
    if (keeper_ != nullptr) *keeper_ = handle_;
  }
  ~TStatementUse() {
    if (keeper_ == nullptr) {
      sqlite3_finalize(handle_);
    } else {
      sqlite3_reset(handle_);
      sqlite3_clear_bindings(handle_);
    }
  }
  TStatementUse(const TStatementUse&) = delete;
  TStatementUse& operator=(const TStatementUse&) = delete;
  sqlite3_stmt* get() const { return handle_; }

 private:
  sqlite3_stmt** keeper_;
  sqlite3_stmt* handle_ = nullptr;
};

// Read transactions around a series of lookups, when the caller has none open: each statement
// would otherwise take and drop the database's shared lock by itself (two lock system calls per
// lookup, most of the time of reading back a million rows). A transaction covers at most
// kLookups lookups, a few milliseconds, so that another program writing to the database (which
// the default mode lets it do) is never kept waiting longer than that. Nothing is written in
// them; the last one ends at the end of the scope.
class TReadTransaction {
 public:
  explicit TReadTransaction(sqlite3* db)
      : db_(db), own_(db != nullptr && sqlite3_get_autocommit(db) != 0) {}
  ~TReadTransaction() { End(); }
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

  // Called before each lookup, with no statement of the transaction's still stepping.
  void BeforeLookup() {
    if (!own_) return;
    if (began_ && ++lookups_ < kLookups) return;
    End();
    began_ = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    lookups_ = 0;
  }

 private:
  static constexpr int kLookups = 1000;
  void End() {
    if (began_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    began_ = false;
  }

  sqlite3* db_;
  bool own_;  // the caller had no transaction open
  bool began_ = false;
  int lookups_ = 0;
};

}  // namespace

std::string TargetDatabasePath(const std::string& folder) {
  return folder + platform::kPathSeparator + kTargetDatabaseName;
}

TTargetDatabase::TStatement::~TStatement() { sqlite3_finalize(handle); }

TTargetDatabase::TTargetDatabase()
    : TTargetDatabase([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {
}

TTargetDatabase::TTargetDatabase(TSleep sleep)
    : sleep_(std::move(sleep)), busy_hook_([](std::chrono::milliseconds) {
        platform::ProcessMessages();
        return !platform::StopRequested();
      }) {}

void TTargetDatabase::SetBusyHook(TBusyHook hook) { busy_hook_ = std::move(hook); }

int TTargetDatabase::OnBusy(void* self, int count) noexcept {
  auto& database = *static_cast<TTargetDatabase*>(self);
  // The engine counts the calls of one wait from 0. The time waited is the sum of the steps,
  // as in SQLite's own handler, so that a wait's length does not depend on the clock.
  if (count == 0) {
    database.waited_ = std::chrono::milliseconds(0);
    ++database.busy_waits_;
  }
  const std::chrono::milliseconds left = database.busy_timeout_ - database.waited_;
  if (left <= std::chrono::milliseconds(0)) return 0;
  try {
    if (database.busy_hook_ && !database.busy_hook_(database.waited_)) return 0;
    const std::chrono::milliseconds step = std::min(kBusyStep, left);
    database.sleep_(step);
    database.waited_ += step;
  } catch (...) {
    // Nothing may leave the engine's callback: the wait ends as if it had lasted too long.
    return 0;
  }
  return 1;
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
  TStatement stmt;
  Prepare(stmt, kSelectCategoryClips);
  BindInt64(main_, stmt.handle, 1, cat_id);
  while (Step(stmt)) each(sqlite3_column_int64(stmt.handle, 0), ColumnRow(stmt.handle, 1));
}

void TTargetDatabase::ReadCategoryPayloads(
    std::int64_t cat_id,
    const std::function<void(std::int64_t, std::optional<std::string_view>)>& each) {
  TStatement stmt;
  Prepare(stmt, kSelectCategoryPayloads);
  BindInt64(main_, stmt.handle, 1, cat_id);
  while (Step(stmt)) each(sqlite3_column_int64(stmt.handle, 0), ColumnBytes(stmt.handle, 1));
}

std::int64_t TTargetDatabase::CountUnlinkedPayloads() {
  TStatement stmt;
  Prepare(stmt, "SELECT count(*) FROM Blobs WHERE CLIPID IS NULL;");
  return Step(stmt) ? sqlite3_column_int64(stmt.handle, 0) : 0;
}

void TTargetDatabase::ReadUnlinkedPayloads(
    const std::function<void(std::int64_t, std::optional<std::string_view>)>& each) {
  TStatement stmt;
  Prepare(stmt, "SELECT ROWID, item FROM Blobs WHERE CLIPID IS NULL ORDER BY ROWID;");
  while (Step(stmt)) each(sqlite3_column_int64(stmt.handle, 0), ColumnBytes(stmt.handle, 1));
}

void TTargetDatabase::LookUpEach(const char* sql, const std::vector<std::int64_t>& ids,
                                 const std::function<void(std::int64_t, sqlite3_stmt*)>& each) {
  TReadTransaction reading(main_);  // ended after the statement is finalized
  TStatement stmt;
  Prepare(stmt, sql);
  for (const std::int64_t id : ids) {
    sqlite3_reset(stmt.handle);
    reading.BeforeLookup();
    BindInt64(main_, stmt.handle, 1, id);
    each(id, Step(stmt) ? stmt.handle : nullptr);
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
  const TStatementUse stmt(main_,
                           "SELECT EXISTS (SELECT 1 FROM CLIPDATA WHERE ROWID = ?1) AND NOT EXISTS "
                           "(SELECT 1 FROM Blobs WHERE CLIPID = ?1)",
                           nullptr);
  BindInt64(main_, stmt.get(), 1, row_id);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_ROW) RaiseSQLiteError(main_, result);
  return sqlite3_column_int64(stmt.get(), 0) != 0;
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

void TTargetDatabase::CommitBatch(int attempts) {
  RequireMain();
  for (int attempt = 1;; ++attempt) {
    try {
      Execute("COMMIT");
      return;
    } catch (const ETargetDatabaseError& e) {
      // A busy commit leaves the transaction open: another reader may let go meanwhile.
      if (e.Busy() && attempt < attempts && InBatch()) continue;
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
  if (InBatch()) sqlite3_exec(main_, "ROLLBACK", nullptr, nullptr, nullptr);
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
