// What the database access's files share (app/v4/target_database.h is the interface; this file
// is for its own implementation only): the CLIPDATA columns a clip fills, the engine's failures
// as ETargetDatabaseError, binding, reading a row's columns, and TStatementUse, one use of a
// statement that is either kept prepared for every clip or prepared and finalized each time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/v4/clip_row.h"
#include "app/v4/target_errors.h"

// The ten CLIPDATA columns a clip fills, in the order of their values (TClipRow).
#define BREVILLON_CLIP_COLUMNS \
  "CatID, Name, Size, Date, Window, Type, URL, HotkeyChars, HotkeyAction, Notes"

// A CLIPDATA row's ten values, and a Blobs row's CLIPID and payload, by row id.
inline constexpr const char* kSelectClipById =
    "SELECT " BREVILLON_CLIP_COLUMNS " FROM CLIPDATA WHERE ROWID = ?";
inline constexpr const char* kSelectPayloadById = "SELECT CLIPID, item FROM Blobs WHERE ROWID = ?";

// "SQLite Error %d - %s" with the connection's message, or "SQLite Error %d" without one.
std::string SQLiteErrorText(sqlite3* db, int result);
[[noreturn]] void RaiseSQLiteError(sqlite3* db, int result);

void BindText(sqlite3* db, sqlite3_stmt* stmt, int index, const std::string& value);
void BindInt64(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value);

// A column's bytes as stored (a text's bytes, a blob's bytes), nullopt for NULL; valid until
// the statement steps again.
std::optional<std::string_view> ColumnBytes(sqlite3_stmt* stmt, int column);
// The ten CLIPDATA values from column `first` on, in the order they are written.
TClipRow ColumnRow(sqlite3_stmt* stmt, int first);

// One use of a statement. With a keeper (the statements every clip runs) it is prepared at its
// first use, kept there, and only reset and cleared when a use ends, so that a bound buffer is
// released and a failed step leaves nothing pending. Without one (statements run now and then)
// it is prepared anew and finalized when the use ends.
class TStatementUse {
 public:
  TStatementUse(sqlite3* db, const char* sql, sqlite3_stmt** keeper);
  ~TStatementUse();
  TStatementUse(const TStatementUse&) = delete;
  TStatementUse& operator=(const TStatementUse&) = delete;
  sqlite3_stmt* get() const { return handle_; }

 private:
  sqlite3_stmt** keeper_;
  sqlite3_stmt* handle_ = nullptr;
};
