// The database access's failures: ETargetDatabaseError (the engine's result code with the
// message), ERowNotTaken (a row the schema refused or changed silently), and the fixed texts
// they carry. Both the interface (app/v4/target_database.h) and the files that implement it
// raise them.
#pragma once

#include <stdexcept>
#include <string>

class ETargetDatabaseError : public std::runtime_error {
 public:
  explicit ETargetDatabaseError(const std::string& message, int code = 0)
      : std::runtime_error(message), code_(code) {}
  // The engine's result code (0 when the failure is not the engine's).
  int Code() const { return code_; }
  // The database is held by another program (busy or locked), also after waiting for it.
  bool Busy() const { return BusyCode(code_); }
  // A read given up between two of its slices because a stop was asked for.
  bool Interrupted() const { return (code_ & 0xff) == 9; }
  // Whether the engine's result code says busy or locked.
  static bool BusyCode(int code) { return (code & 0xff) == 5 || (code & 0xff) == 6; }

 private:
  int code_;
};

// A row the database did not take as written, although no statement failed: a rule of the
// schema refused it silently or changed it, or (completing an earlier run's clip) the row is no
// longer the one planned. Nothing of the clip may stay; the message is the reason.
class ERowNotTaken : public ETargetDatabaseError {
 public:
  using ETargetDatabaseError::ETargetDatabaseError;
};

namespace target_msg {
// Why a clip was taken out although no statement failed (ERowNotTaken).
inline constexpr const char* kRowRefused =
    "the database did not take the row: a rule of Brevillon 4's schema refused it silently";
inline constexpr const char* kRowChanged =
    "the database changed the row as it took it: a rule of Brevillon 4's schema changed it";
inline constexpr const char* kRowGone =
    "its CLIPDATA row is no longer the one the scan found (removed or replaced since)";
inline constexpr const char* kCategoryListError = "Error retrieving category list";
inline constexpr const char* kSQLiteError = "SQLite Error %d - %s";
inline constexpr const char* kSQLiteErrorNoHandle = "SQLite Error %d";
}  // namespace target_msg
