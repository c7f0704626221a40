// Another program reading the version-4 database beside a run, on a connection of its own:
// TOtherReader holds a read (SHARED lock, as a reading Brevillon 4 does) from Take until
// Release, so that a commit of the run must wait for it. ReadsNow tells whether a fresh
// connection can read the database at once, without waiting: false while a commit holds the
// PENDING or EXCLUSIVE lock, that is while the run keeps every other program out.
#pragma once

#include <string>

struct sqlite3;
struct sqlite3_stmt;

class TOtherReader {
 public:
  explicit TOtherReader(const std::string& path);
  ~TOtherReader();
  TOtherReader(const TOtherReader&) = delete;
  TOtherReader& operator=(const TOtherReader&) = delete;

  // Begins reading (a statement stepped to its first row); true when it reads.
  bool Take();
  bool Held() const { return reading_ != nullptr; }
  void Release();

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* reading_ = nullptr;
};

// Whether a fresh connection reads the database at once (no wait).
bool ReadsNow(const std::string& path);
// Whether a fresh connection could begin writing at once (no wait); it writes nothing.
bool WritesNow(const std::string& path);
