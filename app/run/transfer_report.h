// What a run (app/run/transfer_run.h) reports, and the texts both front ends show around it,
// made in one place: the scan's summary, the questions asked before writing, the progress line
// and the verification line. The lines that end every run are said by app/run/transfer_ending.h.
// The run returns the report; the front end presents it, choosing only where a text goes (a
// box, stdout, stderr) and how the advice names its controls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run/preflight_scan.h"
#include "app/run/verification.h"
#include "app/v4/write_mode.h"
#include "qdb/key_text.h"

namespace transfer_msg {
inline constexpr const char* kFinishedInserting = "Finished inserting: ";
inline constexpr const char* kItems = " items";
// Shown (the window's progress label, a line of the command line's progress) once a wait for
// the database has lasted kWaitingShownAfter.
inline constexpr const char* kWaitingForDatabase =
    "Waiting " BREVILLON_BUSY_BOUND
    " for another program (most likely Brevillon 4) to let go of the database ...";
}  // namespace transfer_msg

inline constexpr std::chrono::milliseconds kWaitingShownAfter{1000};

// The progress of a run: clips written, clips to write, time since writing began.
struct TProgress {
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::chrono::duration<double> Elapsed{};
};

// How a run ended.
enum class TTransferEnd {
  kDone,         // every clip to write was written
  kNothingToDo,  // every clip was already in the category and they were skipped
  kCancelled,    // refused before writing (clips already there, damaged data): nothing written
  kStopped,      // stopped between two clips on request
  kFailed,       // a store or the database failed while writing
};

// A clip of which nothing was written because the database did not take it as written (a rule
// of version 4's schema refused or changed its row), or, completing an earlier run's clip,
// because its row is no longer the one the scan found. Reason is the database side's own text
// (app/v4/target_database.h).
struct TNotTakenClip {
  std::size_t Position = 0;
  std::string Key;
  std::string Reason;
  bool Completion = false;
};

// How a run ended and what it wrote, as its ending tells it: the report (below) carries these
// facts, and the ending (app/run/transfer_ending.h) reads them from it as they stand.
struct TRunOutcome {
  TTransferEnd End = TTransferEnd::kDone;
  std::string Category;  // the category's name as shown (CategoryName)
  std::int64_t CatID = 0;
  bool StoppedInCheck = false;  // kStopped during the check before writing: nothing written
  std::int64_t ToWrite = 0;     // clips the run set out to write
  std::int64_t Written = 0;     // whole clips written
  std::int64_t FirstRowId = 0;  // CLIPDATA row ids of the first and last clip written
  std::int64_t LastRowId = 0;
  // Clips already in the category, skipped (those another program completed since the scan
  // included).
  std::int64_t SkippedExisting = 0;
  // Keys of the clips an earlier run left half-written (their row without its payload) that
  // this run completed; they are not counted in Written.
  std::vector<std::string> Completed;
  // The run changed the database: clips written or completed.
  bool WroteClips() const { return Written > 0 || !Completed.empty(); }
  std::string Failure;          // kFailed: the failure's message
  std::string FailureConcerns;  // kFailed: "the database PATH" or "the file PATH"
  // kFailed with a writer that rolls back (fast mode): the whole clips rolled back with the
  // open batch. Written then counts only the committed clips.
  std::optional<std::int64_t> RolledBack;
  // kFailed because another program held the database all the time the run waited for it.
  bool DatabaseBusy = false;
};

// What a run wrote, for every ending. The writing loop keeps it up to date clip by clip, so
// that a failure says what stands.
struct TTransferReport : TRunOutcome {
  std::string Database;  // the database's path
  TScanSummary Scan;
  bool Declined = false;      // kCancelled because of an answer (not damage)
  std::int64_t Payloads = 0;  // payloads written
  // Clips written without a part, or not written, because a part could not be read.
  std::vector<TDamagedClip> Partial;
  // Clips written whole with parts read from beyond a damaged entry count.
  std::vector<TRecoveredClip> Recovered;
  // True when damaged data was met (a store, a part) and what could be read was transferred:
  // also when every clip could be recovered, the user still has a damaged file to look at.
  bool Incomplete() const { return !Partial.empty() || !Scan.DamagedStores.empty(); }
  // Clips the database did not take (listed by key; nothing of them was written).
  std::vector<TNotTakenClip> NotTaken;
  std::optional<TVerification> Verification;  // after kDone, kStopped
  // The run began to write (from here on a record of it is kept).
  bool WritingBegan = false;
  // Every clip written or completed, with its row ids and digests (what the verification and an
  // undo check), in the order written.
  std::vector<TWrittenClip> Rows;
  // Keys of the clips already in the category that were skipped, in walk order.
  std::vector<std::string> SkippedKeys;
  // Seconds spent scanning, writing and verifying (for measurements).
  double ScanSeconds = 0;
  double WriteSeconds = 0;
  double VerifySeconds = 0;
};

// Raised by a run that fails while writing; what() is the failure's own message.
class ETransferFailed : public std::runtime_error {
 public:
  explicit ETransferFailed(TTransferReport report)
      : std::runtime_error(report.Failure), report_(std::move(report)) {}
  const TTransferReport& Report() const { return report_; }

 private:
  TTransferReport report_;
};

inline constexpr const char* kRequiredEncoding = "UTF-8";

// Who reads the advice: the command line names its options, the window its buttons.
enum class TAdvice { kCommandLine, kWindow };

// "category "Work" (id 2)": a category as the command line names it.
std::string CategoryText(const std::string& category, std::int64_t cat_id);

std::string EncodingRefusal(const std::string& database, const std::string& encoding);

// "Verified: K clips and P payloads read back identical".
std::string VerifiedLine(const TVerification& verification);

// "K of N clips (P%), R clips/s, about T left".
std::string ProgressLine(const TProgress& progress);

// The scan's findings, one line per subject (clips and payloads, already there, incomplete
// rows, damaged data, encoding).
std::vector<std::string> ScanSummaryLines(const TScanSummary& scan, const std::string& category,
                                          std::int64_t cat_id);

// The damaged files, one line each starting with the corrupt-file sentence and what it means
// (qdb/corrupt_file.h), then what is wrong and what qdb-tool salvage can recover; then the
// unreadable parts, one line per clip.
std::vector<std::string> DamageLines(const TScanSummary& scan);

// At most about `limit` clip lines per cause. Lines "Clip 'KEY': CAUSE" with the same CAUSE
// after the key are one group; when there are more than `limit` clip lines in all, each group
// keeps its first `limit` lines, in their order, and one line for the rest: how many more, their
// cause, and that the record at record_path lists them all (or, when it is empty, that none
// is kept). Other lines (damaged files) stay as they are, in their place.
std::vector<std::string> CappedClipLines(const std::vector<std::string>& lines, std::size_t limit,
                                         const std::string& record_path);
inline constexpr std::size_t kClipLinesShown = 20;        // the command line
inline constexpr std::size_t kClipLinesShownWindow = 10;  // the window's box

// The question about clips already in the category (the window's box; the command line's
// refusal says the same with its options).
std::string ExistingQuestion(const TScanSummary& scan, const std::string& category);
std::string ExistingRefusal(const TScanSummary& scan, const std::string& category);

// What transferring what can be read would do and what it would cost, in plain words: the
// damaged files left as they are, the clips written without what an unopened file holds, the
// clips recovered from beyond a damaged entry count, the clips skipped or written in part. The
// command line's refusal and the window's question both say it, each naming its own control.
std::vector<std::string> KeepGoingOutcome(const TScanSummary& scan, TAdvice advice);

// The question about damaged data (the window's box): what cannot be read (at most ten clips
// by key, then how many more), and what going on means.
std::string KeepGoingQuestion(const TScanSummary& scan);

// After a transfer, when version-3 files could not be rewritten as the stores closed (files:
// their full paths; each keeps the content it had, since a rewrite replaces a file only once
// the new copy is whole). done: the transfer itself ended clean, every clip written and
// verified (the command line then ends as done with something to look at, not as failed).
std::vector<std::string> NotRewrittenLines(const std::vector<std::string>& files, bool done);

// A missing hotkeys.qdb or notes.qdb that opening the folder created empty.
std::string CreatedFileLine(const std::string& file);
