// The transfer run: every details item of the version-3 stores becomes one CLIPDATA row under
// the chosen category, plus one Blobs row linked to it when the clip has a payload.
// The run sees the stores only through IClipSource (app/v3/clip_source.h), the front end only
// through ITransferView and the database only through TTargetDatabase and an IClipWriter.
//
// RunCheckedTransfer is what both front ends run: it refuses a database whose text is not
// UTF-8, scans first (app/run/preflight_scan.h, with a pass over the view's messages every 256
// clips) and asks the view about clips already in the category and about damaged data before
// writing anything; then it writes (skipping what the answers say), checks between two whole
// clips whether the view asks it to stop, and reads back what it wrote (app/run/verification.h).
// It returns a TTransferReport (app/run/transfer_report.h) of what was written, which the front
// end presents; a failure while writing raises ETransferFailed, carrying the same report.
// The database connections are closed at the end of the run and after a failure.
//
// While another program holds the database, the run's connection waits in short steps and asks
// the view before each (WaitForDatabase): a stop requested meanwhile ends the wait at once, and
// the run then ends as stopped (whole clips only), not as failed. A stop during the check
// before writing ends the run at the next clip, with nothing written. A version-3 part that
// cannot be read while writing ends the run after the whole clips before it are committed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/run/transfer_report.h"
#include "app/v3/clip_source.h"
#include "app/v4/category.h"
#include "app/v4/clip_writer.h"
#include "app/v4/database_pacer.h"
#include "app/v4/write_mode.h"

class TTargetDatabase;

enum class TExistingAnswer { kSkipThem, kWriteAll, kCancel };

// What the run uses of its front end while it runs: one pass over pending messages now and
// then, the questions asked before writing, the stop request and the progress. A view that
// does not answer the questions gets the safe answers.
class ITransferView {
 public:
  virtual ~ITransferView() = default;
  // After each clip, and every 256 clips of the scan.
  virtual void ProcessMessages() {}
  // Some clips are already in the category (scan.AlreadyThere > 0): skip them, write them all
  // again, or write nothing.
  virtual TExistingAnswer AskExisting(const TScanSummary&) { return TExistingAnswer::kCancel; }
  // Some data cannot be read (scan.Damaged()): true transfers what can be read.
  virtual bool AskKeepGoing(const TScanSummary&) { return false; }
  // Asked after each whole clip: true stops the run there.
  virtual bool StopRequested() { return false; }
  // Between two short steps of a wait for a database that another program holds, with the
  // time waited so far in this wait and whether the run holds the write lock meanwhile (a
  // commit waiting for a reader): false gives up at once. By default the wait goes on unless a
  // stop has been requested; a window also passes over its messages here, and opens no box
  // while the run holds the write lock. The database must not be used from here.
  virtual bool WaitForDatabase(const TDatabaseWait& /*wait*/) { return !StopRequested(); }
  // After each pass over pending messages between two clips: true when the view holds a
  // question for the user that came in meanwhile (closing the window asks whether to stop).
  // The run then commits the clips written so far, so that the database is not held while the
  // user thinks, and calls AskHeldQuestion.
  virtual bool QuestionHeld() { return false; }
  virtual void AskHeldQuestion() {}
  // After each clip, with the counts of the clips to write.
  virtual void ShowProgress(const TProgress&) {}
};

// Raised when a part of a clip cannot be read while writing (damage not accepted).
class ETransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised before anything is written when the database cannot take the clips as they are (its
// text is not UTF-8).
class ETransferRefused : public ETransferError {
 public:
  using ETransferError::ETransferError;
};

struct TTransferOptions {
  bool Verify = true;
  // A clip the database does not take (a rule of version 4's schema refuses or changes its row)
  // is listed and the run goes on; otherwise the run ends there as failed. Accepting damaged
  // data (AskKeepGoing) goes on as well.
  bool KeepGoing = false;
  // Makes the writer of the run over its open database; empty: TClipTransactionWriter in the
  // default mode.
  std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> MakeWriter;
  // Asked after the scan and its questions, just before the first clip is written: a refusal
  // (not empty) ends the run with ETransferRefused, nothing written (the free-space estimate of
  // app/run/write_checks.h).
  std::function<std::string(const TScanSummary& scan)> BeforeWriting;
  // Called once, just before the first clip is written, with the report so far (a front end
  // keeps a first record of the run here, so that a run killed while writing leaves one).
  std::function<void(const TTransferReport& report)> WritingBegins;
};

// The writer factory of a write mode for TTransferOptions::MakeWriter: it gives the database the
// mode's busy timeout and makes a TClipTransactionWriter paced by the mode (default mode) or a
// TBatchWriter (fast mode).
std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> WriterFor(
    const TWriteMode& mode);

// The run (see above) into the database of the version-4 folder, every row in category.
// Store and database failures before writing propagate as they are; nothing has been written
// then.
TTransferReport RunCheckedTransfer(ITransferView& view, const TClipSources& sources,
                                   const std::string& v4_folder, const TCategory& category,
                                   const TTransferOptions& options = {});
