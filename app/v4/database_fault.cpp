/*
 * Explains why a version-4 database could not be used. DatabaseProblem looks at the file itself:
 * the length of its path, whether it reads, and its first 16 bytes against the SQLite header.
 * DatabaseFaultText starts from that problem and, only when the file itself looks right, reads the
 * engine's failure text for a better one. It then joins the problem and the next step into one
 * message.
 */
#include "app/v4/database_fault.h"

#include <cstring>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "text/file_fault.h"

namespace {

constexpr char kSQLiteHeader[] = "SQLite format 3";  // and its zero byte: 16 bytes

// The next step for a file that is not Brevillon 4's database.
constexpr const char* kChooseTheDatabase =
    "Choose the Brevillon 4 data folder that holds Brevillon 4's own brevillon.db3 (Brevillon 4 "
    "makes it when it first starts; start it once if it never ran), then try again.";

}  // namespace

std::string DatabaseProblem(const std::string& path) {
  // The length is checked before any open, so an over-long path is reported as such rather than as
  // an unreadable file.
  if (path.size() > kDatabasePathLimit) {
    return "cannot be opened: its path is " + std::to_string(path.size()) +
           " characters long, longer than the " + std::to_string(kDatabasePathLimit) +
           " the database engine accepts";
  }
  char header[sizeof kSQLiteHeader] = {};
  std::int64_t got = 0;
  try {
    TFileStream file(path, fmOpenRead);
    got = file.Read(header, sizeof header);
  } catch (const platform::EPlatformFileError& e) {
    return "cannot be read: " + FaultReason(e.Kind(), e.Reason());
  }
  if (got == 0) return "is an empty file, not a Brevillon 4 database";
  // A file shorter than the header, say 10 bytes, gives got 10 < 16 and counts as another kind,
  // not as empty.
  if (got < static_cast<std::int64_t>(sizeof header) ||
      std::memcmp(header, kSQLiteHeader, sizeof header) != 0) {
    return "is not a database (a file of another kind, or one damaged at its start)";
  }
  return {};
}

std::string DatabaseFaultText(const std::string& path, const std::string& engine,
                              bool engine_first) {
  std::string problem = DatabaseProblem(path);
  std::string next = kChooseTheDatabase;
  if (path.size() > kDatabasePathLimit) {
    next = FaultNextStep(platform::FileErrorKind::kNameTooLong, path);
  } else if (problem.starts_with("cannot be read")) {
    next = FaultNextStep(platform::FileErrorKind::kNoAccess, path);
  } else if (problem.empty()) {
    const auto says = [&engine](const char* words) {
      return engine.find(words) != std::string::npos;
    };
    if (says("no such table") || says("no such column")) {
      problem =
          "lacks a table or column that Brevillon 4's database has: it is not a Brevillon 4 "
          "database, or one of another version";
    } else if (says("malformed")) {
      problem = "is damaged: its pages do not read as a database";
      next =
          "Restore brevillon.db3 from a backup with Brevillon 4 closed (or let Brevillon 4 "
          "repair it), then try again.";
    } else if (says("disk I/O error")) {
      problem = "cannot be read from its drive";
      next = FaultNextStep(platform::FileErrorKind::kNotReady, path);
    } else {
      problem = "cannot be used";
    }
  }
  const std::string tail = ". Nothing was written. " + next;
  // With an empty engine text, engine_first falls back to the plain form.
  if (engine_first && !engine.empty()) return engine + ": the database " + path + " " + problem + tail;
  return "The database " + path + " " + problem + (engine.empty() ? "" : " (" + engine + ")") +
         tail;
}
