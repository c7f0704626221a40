/*
 * Creates and reads the SQLite database used as the version-4 sample. CreateSampleV4 lays down
 * three tables and inserts the category rows. The other functions each open their own short-lived
 * connection to run SQL or read rows back. TConnection wraps one sqlite3 handle, closes it when
 * destroyed, and turns failing calls into std::runtime_error carrying the engine's message.
 * Readers copy text and blob columns as raw bytes, so nothing is converted on the way out.
 */
#include "app/sample/sample_v4.h"

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/utf8_path.h"

namespace {

// No table declares a primary key, so rows are addressed by SQLite's implicit ROWID. Columns with
// defaults may be left out of inserts, as the category insert does.
constexpr const char* kSchema =
    "CREATE TABLE Categories (CATNAME TEXT, PARENTID INTEGER DEFAULT 0, "
    "SORTORDER INTEGER DEFAULT 0);"
    "CREATE TABLE CLIPDATA (CatID INTEGER, Name TEXT, Size TEXT, Date TEXT, Window TEXT, "
    "Type TEXT, URL TEXT, HotkeyChars TEXT, HotkeyAction INTEGER, Notes TEXT, "
    "Favourite INTEGER DEFAULT 0);"
    "CREATE TABLE Blobs (item BLOB, CLIPID INTEGER, Format INTEGER DEFAULT 1);";

class TConnection {
 public:
  TConnection(const std::string& path, int flags) {
    const int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (result != SQLITE_OK) Fail("cannot open " + path);
  }
  ~TConnection() { sqlite3_close_v2(db_); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }

  // Calls row for every row of the query.
  void Query(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Fail(sql);
    int result;
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt);
    sqlite3_finalize(stmt);
    if (result != SQLITE_DONE) Fail(sql);
  }

  sqlite3* Handle() { return db_; }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + (db_ ? sqlite3_errmsg(db_) : "no connection"));
  }
  sqlite3* db_ = nullptr;
};

// Text columns are read as blobs too, so their stored bytes come back unconverted. NULL and
// zero-length values both yield a null pointer and thus an empty string.
std::string Bytes(sqlite3_stmt* stmt, int column) {
  const void* data = sqlite3_column_blob(stmt, column);
  const int size = sqlite3_column_bytes(stmt, column);
  return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
}

}  // namespace

void CreateSampleV4(const std::string& path,
                    const std::vector<std::optional<std::string>>& category_names,
                    const std::string& encoding) {
  // Checked before opening, because SQLITE_OPEN_CREATE would otherwise open an existing file as it
  // is.
  if (std::filesystem::exists(PathOf(path))) throw std::runtime_error(path + " exists already");
  TConnection db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Only a database without tables takes an encoding.
  db.Exec(("PRAGMA encoding = '" + encoding + "';").c_str());
  db.Exec(kSchema);
  sqlite3_stmt* stmt = nullptr;
  // One prepared insert is reused: each pass binds the name, steps, and resets the statement for
  // the next row.
  if (sqlite3_prepare_v2(db.Handle(), "INSERT INTO Categories (CATNAME) VALUES (?)", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot prepare the category insert");
  }
  for (const auto& name : category_names) {
    if (name) {
      // SQLITE_STATIC is enough because name stays alive until sqlite3_step has run.
      sqlite3_bind_text(stmt, 1, name->data(), static_cast<int>(name->size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(stmt, 1);
    }
    const int result = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    // The statement is finalized before throwing, and the connection closes as db goes out of
    // scope.
    if (result != SQLITE_DONE) {
      sqlite3_finalize(stmt);
      throw std::runtime_error("cannot insert a category");
    }
  }
  sqlite3_finalize(stmt);
}

// The connection opens without CREATE, so a missing database fails instead of being made.
void ExecSampleSql(const std::string& path, const std::string& sql) {
  TConnection(path, SQLITE_OPEN_READWRITE).Exec(sql);
}

// Later rows are stepped through but ignored. Because the value starts at 0, an empty result and a
// stored 0 look the same.
std::int64_t QuerySampleInt(const std::string& path, const std::string& sql) {
  std::int64_t value = 0;
  bool first = true;
  TConnection(path, SQLITE_OPEN_READONLY).Query(sql, [&](sqlite3_stmt* stmt) {
    if (first) value = sqlite3_column_int64(stmt, 0);
    first = false;
  });
  return value;
}

std::vector<TStoredClip> ReadStoredClips(const std::string& path) {
  std::vector<TStoredClip> clips;
  TConnection(path, SQLITE_OPEN_READONLY)
      .Query(
          "SELECT ROWID, CatID, Name, Size, Date, Window, Type, URL, HotkeyChars, HotkeyAction, "
          "Notes FROM CLIPDATA ORDER BY ROWID",
          [&](sqlite3_stmt* stmt) {
            TStoredClip clip;
            clip.RowID = sqlite3_column_int64(stmt, 0);
            clip.CatID = sqlite3_column_int64(stmt, 1);
            clip.Name = Bytes(stmt, 2);
            clip.Size = Bytes(stmt, 3);
            clip.Date = Bytes(stmt, 4);
            clip.Window = Bytes(stmt, 5);
            clip.Type = Bytes(stmt, 6);
            clip.URL = Bytes(stmt, 7);
            clip.HotkeyChars = Bytes(stmt, 8);
            clip.HotkeyAction = sqlite3_column_int64(stmt, 9);
            clip.Notes = Bytes(stmt, 10);
            clips.push_back(std::move(clip));
          });
  return clips;
}

std::vector<TStoredBlob> ReadStoredBlobs(const std::string& path) {
  std::vector<TStoredBlob> blobs;
  TConnection(path, SQLITE_OPEN_READONLY)
      .Query("SELECT ROWID, item, CLIPID FROM Blobs ORDER BY ROWID", [&](sqlite3_stmt* stmt) {
        TStoredBlob blob;
        blob.RowID = sqlite3_column_int64(stmt, 0);
        // NULL is checked first because Bytes alone cannot tell NULL from an empty blob.
        // ReadStoredClips, by contrast, reads NULL text as empty and NULL integers as 0.
        if (sqlite3_column_type(stmt, 1) != SQLITE_NULL) blob.Item = Bytes(stmt, 1);
        if (sqlite3_column_type(stmt, 2) != SQLITE_NULL) {
          blob.ClipID = sqlite3_column_int64(stmt, 2);
        }
        blobs.push_back(std::move(blob));
      });
  return blobs;
}
