// The transfer run: every details item of the version-3 stores becomes one CLIPDATA row under
// the chosen category, plus one Blobs row linked to it when the clip has a payload.
// The run sees the stores only through IClipSource (app/clip_source.h), the front end only
// through ITransferView and the database only through TTargetDatabase and an IClipWriter.
//
// RunTransfer is the plain run: every clip written, failures propagating as they are.
// RunCheckedTransfer is what both front ends run: it refuses a database whose text is not
// UTF-8, scans first (app/preflight_scan.h, with a pass over the view's messages every 256
// clips) and asks the view about clips already in the category and about damaged data before
// writing anything; then it writes (skipping what the
// answers say), checks between two whole clips whether the view asks it to stop, and reads
// back what it wrote (app/verification.h). It returns a TTransferReport of what was written;
// a failure while writing raises ETransferFailed, carrying the same report.
// The database connections are closed at the end of the run and after a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/clip_source.h"
#include "app/clip_writer.h"
#include "app/preflight_scan.h"
#include "app/verification.h"

class TTargetDatabase;

// The progress of a run: clips written, clips to write, time since writing began.
struct TProgress {
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::chrono::duration<double> Elapsed{};
};

enum class TExistingAnswer { kSkipThem, kWriteAll, kCancel };

// What the run uses of its front end: the category choice (cboCats), the progress text
// (Label4), the start button (Button4), a modal message and one pass over pending messages.
class ITransferView {
 public:
  virtual ~ITransferView() = default;
  // The selected entry's index, below 0 when none is selected.
  virtual int CategoryIndex() const = 0;
  virtual std::string CategoryText() const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetStartEnabled(bool enabled) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ProcessMessages() = 0;

  // Only the checked run asks these; a view that does not answer them gets the safe answers.
  // Some clips are already in the category (scan.AlreadyThere > 0): skip them, write them all
  // again, or write nothing.
  virtual TExistingAnswer AskExisting(const TScanSummary&) { return TExistingAnswer::kCancel; }
  // Some data cannot be read (scan.Damaged()): true transfers what can be read.
  virtual bool AskKeepGoing(const TScanSummary&) { return false; }
  // Asked after each whole clip: true stops the run there.
  virtual bool StopRequested() { return false; }
  // After each clip, with the counts of the clips to write.
  virtual void ShowProgress(const TProgress&) {}
};

// Raised when the chosen category entry carries no usable category id.
class ETransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace transfer_msg {
inline constexpr const char* kSelectCategory = "Please select a category";
inline constexpr const char* kPleaseWait = "Please wait ....";
inline constexpr const char* kItemsInserted = " items inserted ...";
inline constexpr const char* kFinishedInserting = "Finished inserting: ";
inline constexpr const char* kItems = " items";
inline constexpr const char* kBadCategoryId = "Invalid category id in \"%s\"";
}  // namespace transfer_msg

inline constexpr std::string_view kCategoryMarker = " - InternalID:";

// One line of the category list: the name, " - InternalID:" and the row id.
std::string CategoryEntry(std::string_view name, std::string_view id);

// The category id of an entry: the text after the last "InternalID:", trimmed of bytes 0x00
// to 0x20, read as a decimal integer with an optional minus sign. Empty when there is no
// marker, or what follows it is not such an integer or does not fit 64 bits.
std::optional<std::int64_t> ParseCategoryId(std::string_view entry);

// How the clips are written. The default writes each clip in a transaction of its own (one
// commit per clip, the database never held for longer than a clip). Fast writes whole clips in
// transactions of BatchClips clips on one connection (app/batch_writer.h): the same rows,
// values and row ids, a commit per batch. Both wait up to BusyTimeout for a database that
// another program is using, then fail with "SQLite Error 5 - database is locked".
struct TWriteMode {
  bool Fast = false;
  int BatchClips = 1000;
  std::chrono::milliseconds BusyTimeout{5000};
};

// Raised when a fast run fails: what() is the failure's own message; Committed() counts the
// clips of the batches committed before it (the open batch was rolled back).
class EFastTransferFailed : public std::runtime_error {
 public:
  EFastTransferFailed(const std::string& message, std::int64_t committed)
      : std::runtime_error(message), committed_(committed) {}
  std::int64_t Committed() const { return committed_; }

 private:
  std::int64_t committed_;
};

// What a fast run's failure adds to its message: how many clips were committed.
std::string FastFailureNote(std::int64_t committed);

// Runs the transfer into the database of the version-4 folder and returns the number of clips
// written. With no category selected it only shows the request to select one. A category
// entry without a valid id raises ETransferError before anything is opened or written.
std::int64_t RunTransfer(ITransferView& view, IClipSource& details, IClipSource& hotkeys,
                         IClipSource& notes, IClipSource& items, const std::string& v4_folder,
                         const TWriteMode& mode = {});

// How a checked run ended.
enum class TTransferEnd {
  kNoCategory,   // no category chosen: only the request to choose one was shown
  kDone,         // every clip to write was written
  kNothingToDo,  // every clip was already in the category and they were skipped
  kCancelled,    // refused before writing (clips already there, damaged data): nothing written
  kStopped,      // stopped between two clips on request
  kFailed,       // a store or the database failed while writing
};

// What a checked run wrote, for every ending.
struct TTransferReport {
  TTransferEnd End = TTransferEnd::kDone;
  std::string Category;  // the category's name (the entry without its marker and id)
  std::int64_t CatID = 0;
  std::string Database;  // the database's path
  TScanSummary Scan;
  bool Declined = false;        // kCancelled because of an answer (not damage)
  std::int64_t ToWrite = 0;     // clips the run set out to write
  std::int64_t Written = 0;     // whole clips written
  std::int64_t Payloads = 0;    // payloads written
  std::int64_t FirstRowId = 0;  // CLIPDATA row ids of the first and last clip written
  std::int64_t LastRowId = 0;
  std::int64_t SkippedExisting = 0;
  // Clips written without a part, or not written, because a part could not be read.
  std::vector<TDamagedClip> Partial;
  // Clips written whole with parts read from beyond a damaged entry count.
  std::vector<TRecoveredClip> Recovered;
  // True when damaged data was met (a store, a part) and what could be read was transferred:
  // also when every clip could be recovered, the user still has a damaged file to look at.
  bool Incomplete() const { return !Partial.empty() || !Scan.DamagedStores.empty(); }
  std::string Failure;          // kFailed: the failure's message
  std::string FailureConcerns;  // kFailed: "the database PATH" or "the file PATH"
  // kFailed because another program held the database all the time the run waited for it.
  bool DatabaseBusy = false;
  // Keys of the clips an earlier run left half-written (their row without its payload) that
  // this run completed; they are not counted in Written.
  std::vector<std::string> Completed;
  // kFailed with a writer that rolls back (fast mode): the whole clips rolled back with the
  // open batch. Written then counts only the committed clips.
  std::optional<std::int64_t> RolledBack;
  std::optional<TVerification> Verification;  // after kDone, kStopped
  // Seconds spent scanning, writing and verifying (for measurements).
  double ScanSeconds = 0;
  double WriteSeconds = 0;
  double VerifySeconds = 0;
};

// Raised by a checked run that fails while writing; what() is the failure's own message.
class ETransferFailed : public std::runtime_error {
 public:
  explicit ETransferFailed(TTransferReport report)
      : std::runtime_error(report.Failure), report_(std::move(report)) {}
  const TTransferReport& Report() const { return report_; }

 private:
  TTransferReport report_;
};

// Raised before anything is written when the database cannot take the clips as they are (its
// text is not UTF-8).
class ETransferRefused : public ETransferError {
 public:
  using ETransferError::ETransferError;
};

struct TTransferOptions {
  bool Verify = true;
  // Makes the writer of the run over its open database; empty: TClipTransactionWriter (one
  // transaction per clip).
  std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> MakeWriter;
};

// The writer factory of a write mode for TTransferOptions::MakeWriter: it switches the database
// to batched writing with the mode's busy timeout and makes a TClipTransactionWriter (default
// mode) or a TBatchWriter (fast mode).
std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> WriterFor(
    const TWriteMode& mode);

// The checked run (see above). Store and database failures before writing propagate as they
// are; nothing has been written then.
TTransferReport RunCheckedTransfer(ITransferView& view, const TClipSources& sources,
                                   const std::string& v4_folder,
                                   const TTransferOptions& options = {});
