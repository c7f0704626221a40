// The transfer run: every details item of the version-3 stores becomes one CLIPDATA row under
// the chosen category, plus one Blobs row linked to it when the clip has a payload.
// The run sees the stores only through IClipSource (app/clip_source.h), the front end only
// through ITransferView and the database only through TTargetDatabase and an IClipWriter.
//
// RunCheckedTransfer is what both front ends run: it refuses a database whose text is not
// UTF-8, scans first (app/preflight_scan.h, with a pass over the view's messages every 256
// clips) and asks the view about clips already in the category and about damaged data before
// writing anything; then it writes (skipping what the answers say), checks between two whole
// clips whether the view asks it to stop, and reads back what it wrote (app/verification.h).
// It returns a TTransferReport (app/transfer_report.h) of what was written, which the front
// end presents; a failure while writing raises ETransferFailed, carrying the same report.
// The database connections are closed at the end of the run and after a failure.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/category.h"
#include "app/clip_source.h"
#include "app/clip_writer.h"
#include "app/transfer_report.h"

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

// How the clips are written. The default writes every statement on its own (up to three
// commits per clip, the database never held for long). Fast writes whole clips in
// transactions of BatchClips clips on one connection (app/batch_writer.h): the same rows,
// values and row ids, a commit per batch; a batch waits up to BusyTimeout for a database
// that another program is writing, then fails with "SQLite Error 5 - database is locked".
struct TWriteMode {
  bool Fast = false;
  int BatchClips = 1000;
  std::chrono::milliseconds BusyTimeout{5000};
};

struct TTransferOptions {
  bool Verify = true;
  // Makes the writer of the run over its open database; empty: TStatementWriter (each
  // statement commits by itself).
  std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> MakeWriter;
};

// The writer factory of a write mode for TTransferOptions::MakeWriter: empty for the default
// mode; in fast mode it switches the database to batched writing and makes a TBatchWriter.
std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> WriterFor(
    const TWriteMode& mode);

// The run (see above) into the database of the version-4 folder, every row in category.
// Store and database failures before writing propagate as they are; nothing has been written
// then.
TTransferReport RunCheckedTransfer(ITransferView& view, const TClipSources& sources,
                                   const std::string& v4_folder, const TCategory& category,
                                   const TTransferOptions& options = {});
