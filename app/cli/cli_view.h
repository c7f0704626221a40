// What brevillon-transfer-cli shows of a run. TCliView is the run's view (app/run/transfer_run.h)
// and the undo's (app/run/undo_run.h): progress on stderr, "K of N clips (P%), rate, time left",
// on a terminal one line rewritten in place (at most ten times a second), otherwise a line now
// and then (every 1000 clips or five seconds) and the last one; "Finished inserting: K items"
// and the verification line go to stdout (Out), any other message to stderr (Fail). The run's
// questions are answered by the options. Every error goes to stderr in one form
// (PrintFailure), the refusal of a run cancelled before writing too (PrintRefusal).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/cli/cli_options.h"
#include "app/run/run_record.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/run/undo_run.h"

inline constexpr const char* kStoppedBeforeWriting = "Stopped: nothing was written.";

// The message on stderr as a sentence that starts with a capital letter (the texts of the store
// and the engine included), without the program's name.
void PrintFailure(std::string text);

class TCliView final : public ITransferView, public IUndoView {
 public:
  explicit TCliView(const TOptions& options);

  // When the work began, as the record says it.
  const std::string& Started() const { return started_; }
  // The run's record once one was written (the end rewrites the same file).
  std::string record_path;

  TExistingAnswer AskExisting(const TScanSummary&) override;
  bool AskKeepGoing(const TScanSummary&) override { return options_.KeepGoing; }
  bool StopRequested() override;
  bool WaitForDatabase(const TDatabaseWait& wait) override;
  // The waiting line, said once per wait that lasts (a wait goes on through the tries again of
  // one clip), so that a run that seems stuck says why; also while the category list and the
  // dry run's check wait.
  void SayWaiting(std::chrono::milliseconds waited);
  void ShowProgress(const TProgress& progress) override;
  // A line on stdout.
  void Out(const std::string& text);
  // A message on stderr (PrintFailure).
  void Fail(const std::string& text);
  // Ends the progress line rewritten in place, if one is open.
  void EndLine();

 private:
  const TOptions& options_;
  std::string started_ = RecordTimeNow();
  bool terminal_;
  bool line_open_ = false;
  bool waiting_said_ = false;
  std::int64_t shown_ = 0;
  double shown_at_ = 0;
};

// The refusal of a run cancelled before writing: clips already there (declined), or damaged
// data without --keep-going (what cannot be read, and what --keep-going would do and cost).
void PrintRefusal(const TScanSummary& scan, bool declined, const std::string& category,
                  const std::string& record_path = {});
