/*
 * Implements the other reader with plain SQLite calls: the constructor opens a read-only
 * connection, Take steps a statement to its first row so that connection holds a read until
 * Release finalizes it, and ReadsNow and WritesNow probe the database from a fresh connection that
 * has no busy timeout, so a lock held elsewhere fails the probe at once instead of waiting.
 */
#include "tests/support/other_reader.h"

#include <sqlite3.h>

TOtherReader::TOtherReader(const std::string& path) {
  sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
}

TOtherReader::~TOtherReader() {
  Release();
  sqlite3_close_v2(db_);
}

bool TOtherReader::Take() {
  // A statement still held from an earlier Take counts as reading again, so Take may be called
  // twice.
  if (reading_ != nullptr) return true;
  if (sqlite3_prepare_v2(db_, "SELECT ROWID FROM Categories", -1, &reading_, nullptr) !=
          SQLITE_OK ||
      sqlite3_step(reading_) != SQLITE_ROW) {
    Release();
    return false;
  }
  return true;
}

void TOtherReader::Release() {
  sqlite3_finalize(reading_);
  reading_ = nullptr;
}

namespace {

// Runs sql on a fresh connection that does not wait; true when every statement succeeds.
bool RunsNow(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  // An exec that began a transaction and then failed would leave it open; rolling back before
  // closing keeps the probe from holding any lock.
  if (db != nullptr && sqlite3_get_autocommit(db) == 0) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
  return ok;
}

}  // namespace

bool ReadsNow(const std::string& path) { return RunsNow(path, "SELECT count(*) FROM CLIPDATA"); }

bool WritesNow(const std::string& path) { return RunsNow(path, "BEGIN IMMEDIATE; ROLLBACK"); }
