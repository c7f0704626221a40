// The record of a run: a UTF-8 text file that a person can read and a script can parse, kept
// after every transfer that got as far as writing (and after every undo), so that what a run
// wrote, skipped or could not read can be looked at later, shown to someone who helps, and
// taken back (app/run/undo_run.h).
//
// The file opens with comment lines ("# ..."), then one "name: value" line per fact (the
// program, start and end, both folders, the database and its identity, the category, the mode
// and options, the outcome and exit status, the counts, the CLIPDATA rows written as ranges,
// the verification). Then come two sections, each a "[name]" line followed by one line per
// entry, its fields separated by tabs:
//   [clips]  cause, key, reason: every clip skipped, written in part, recovered, completed or
//            left half-written (an undo: every row kept);
//   [rows]   row id, row digest, Blobs row id ("-" for none), payload digest, what the run did
//            ("written", "completed" for an earlier run's row given its payload, "linked" for
//            a payload found unlinked and linked to it), key: what an undo needs to know that
//            a row is unchanged.
// Values are escaped so that each stays on its line and the file stays UTF-8: '\' as "\\", a
// tab, a line break or a carriage return as "\t", "\n", "\r", any other control byte and any
// byte that is not part of well-formed UTF-8 as "\xhh". Keys are written as every message
// writes them (qdb/key_text.h: printable ASCII, '\' doubled, other bytes as \xhh) in quotes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/run/clip_digest.h"
#include "app/run/transfer_report.h"

inline constexpr const char* kRecordFormat = "brevillon-transfer record 1";

// One row a run wrote, as an undo checks it.
struct TRecordRow {
  std::int64_t RowId = 0;
  TClipDigest Row{};
  std::optional<std::int64_t> BlobId;
  TClipDigest Payload{};
  // "written": the CLIPDATA row and its Blobs row are the run's; "completed": the row was an
  // earlier run's, only the Blobs row is this run's; "linked": the row was an earlier run's
  // and the run linked a Blobs row that was there unlinked.
  std::string What = "written";
  std::string Key;  // the key's bytes (the file quotes it)
};

// One clip (or, in an undo's record, one row) listed by key with its cause and reason.
struct TRecordClip {
  std::string Cause;
  std::string Key;  // the key's bytes (the file quotes it)
  std::string Reason;
};

struct TRunRecord {
  std::string Kind = "transfer";  // "transfer", "dry run", "undo" or "dry run of an undo"
  std::string Program;            // "brevillon-transfer-cli 1.0.0"
  std::string Started;            // local time with its offset: "2026-12-17 22:30:01 +0100"
  std::string Ended;
  std::string V3Folder;
  std::string V4Folder;
  std::string Database;
  std::string DatabaseIdentity;  // platform/file_identity.h
  std::string Category;
  std::optional<std::int64_t> CatID;
  std::string Mode;     // "default" or "fast"
  std::string Options;  // the options as given
  std::string Undone;   // an undo: the record it took back
  std::string Outcome;  // "done", "stopped", "failed", ...
  std::optional<int> ExitStatus;
  std::string Failure;
  std::vector<std::pair<std::string, std::int64_t>> Counts;
  std::string Verification;
  std::vector<TRecordClip> Clips;
  std::vector<TRecordRow> Rows;

  // The count named name, or 0.
  std::int64_t Count(const std::string& name) const;
};

// Raised when a record cannot be read or written; the message names the file and the reason.
class ERecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record's text, and back. Parsing ignores facts it does not know (a later version's) and
// refuses a text that is not a record or whose rows cannot be read.
std::string RecordText(const TRunRecord& record);
TRunRecord ParseRecord(const std::string& text);

// Writes the record to path whole (a temporary file beside it, then renamed over it), making the
// folder when missing; reads it back. Failures raise ERecordError.
void WriteRecord(const std::string& path, const TRunRecord& record);
TRunRecord ReadRecord(const std::string& path);

// The local time now as the record writes it.
std::string RecordTimeNow();

// A new record's path in the default place (the records folder of the user's state folder,
// platform/state_folder.h), named by the local date and time and the kind
// ("2026-12-17 22-30-01 transfer.txt", with " 2", " 3", ... before ".txt" when that name is
// taken); "" when the system names no state folder.
std::string DefaultRecordPath(const std::string& kind);
std::string RecordsFolder();

// Writes the record, its end time set to now, at path, or (path empty) at a new default path
// for its kind. Returns the full path written; "" when it could not be written, with problem
// set to the message to show (which file, why).
std::string KeepRecord(TRunRecord record, const std::string& path, std::string& problem);

// "1-12, 14, 20-31": row ids as ranges, in the order given.
std::string RowRanges(const std::vector<std::int64_t>& ids);

// The outcome of a record kept when writing begins, until the run's end rewrites it: a record
// that still says so is the record of a run that was killed or whose machine stopped.
inline constexpr const char* kOutcomeRunning = "running (a run that ends rewrites this)";

// What a transfer's report puts in its record: the database and its identity, the category,
// the outcome, the counts, the verification, the clips by key and the rows. The caller adds the
// program, the times, the folders, the mode and options, and the exit status.
void FillFromReport(TRunRecord& record, const TTransferReport& report);
