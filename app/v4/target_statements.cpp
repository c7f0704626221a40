/*
 * Formats the engine's failures as ETargetDatabaseError, binds values, reads columns and manages
 * statement lifetimes for the database access. Bound text is read in place by the engine, and
 * column bytes point into the statement's own buffer, so the caller must keep the value or the row
 * alive while they are used. TStatementUse either borrows a statement from its keeper slot,
 * preparing it only on first use, or prepares its own and finalizes it when the use ends.
 */
#include "app/v4/target_statements.h"

#include "text/format_message.h"

std::string SQLiteErrorText(sqlite3* db, int result) {
  if (db == nullptr) {
    // With no connection there is no message to add, so only the code goes into the text.
    return FormatMessage(target_msg::kSQLiteErrorNoHandle, std::to_string(result), "%d");
  }
  const std::string text = FormatMessage(target_msg::kSQLiteError, std::to_string(result), "%d");
  // The code is filled in first, then the connection's latest message.
  return FormatMessage(text, sqlite3_errmsg(db));
}

void RaiseSQLiteError(sqlite3* db, int result) {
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

std::optional<std::string_view> ColumnBytes(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  // The engine gives a null pointer for a zero-length blob that is not NULL, so it becomes empty
  // bytes, kept apart from nullopt.
  if (data == nullptr) return std::string_view();
  return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

namespace {

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  return std::string(ColumnBytes(stmt, column).value_or(std::string_view()));
}

}  // namespace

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

TStatementUse::TStatementUse(sqlite3* db, const char* sql, sqlite3_stmt** keeper)
    : keeper_(keeper) {
  // A kept statement is reused as it is, because its bindings were cleared when its last use
  // ended.
  if (keeper_ != nullptr && *keeper_ != nullptr) {
    handle_ = *keeper_;
    return;
  }
  const int result = sqlite3_prepare_v2(db, sql, -1, &handle_, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_finalize(handle_);
    RaiseSQLiteError(db, result);
  }
  // The keeper is stored only after a successful prepare, so a failed prepare leaves it empty and
  // the next use prepares again.
  if (keeper_ != nullptr) *keeper_ = handle_;
}

TStatementUse::~TStatementUse() {
  if (keeper_ == nullptr) {
    sqlite3_finalize(handle_);
  } else {
    // Resetting instead of finalizing keeps the compiled statement for the next clip.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
  }
}
