/*
 * Runs --undo by reading an earlier run's record and refusing it when it cannot be read or undone.
 * Then it takes the run locks for the version-3 folder and the database that the record names, and
 * passes the record to RunUndo with a TCliView as its view. The report sets the exit status:
 * failure, then stop, then partial when anything was kept, else 0. A record of the undo itself is
 * kept through KeepRecord, and UndoEndingLines are printed last. The locks object is a local of
 * UndoTransfer, so it lives through the whole undo.
 */
#include "app/cli/cli_undo.h"

#include <optional>
#include <string>
#include <utility>

#include "app/cli/cli_records.h"
#include "app/cli/cli_view.h"
#include "app/cli/exit_status.h"
#include "app/run/run_record.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/undo_run.h"
#include "app/v4/target_database.h"
#include "platform/stop_request.h"

namespace {

// The record of the run to take back; nullopt (the reason printed) when it cannot be read or
// cannot be undone.
std::optional<TRunRecord> ReadUndoneRecord(const std::string& record_path) {
  TRunRecord undone;
  try {
    undone = ReadRecord(record_path);
  } catch (const ERecordError& e) {
    PrintFailure(e.what());
    return std::nullopt;
  }
  // A record that reads well may still be refused; UndoRefusal gives an empty string when the undo
  // may go on, otherwise the reason to print.
  const std::string refusal = UndoRefusal(undone, record_path);
  if (!refusal.empty()) {
    PrintFailure(refusal);
    return std::nullopt;
  }
  return undone;
}

// The order of checks matters: a failure outranks a stop, and a stop outranks kept items. E.g. a
// report that ended normally with two items in Kept gives kExitPartial (3); with Kept empty it
// gives 0.
int UndoStatus(const TUndoReport& report) {
  if (report.End == TUndoEnd::kFailed) return kExitFailure;
  if (report.End == TUndoEnd::kStopped) return kExitStopped;
  return report.Kept.empty() ? 0 : kExitPartial;
}

// The undo's own record; its path, or "" when none was kept (a dry run keeps one only with
// --record).
std::string KeepUndoRecord(TCliView& view, const TOptions& options, const TRunRecord& undone,
                           const TUndoReport& report, int status) {
  // A dry run without --record keeps nothing and returns an empty path, so the ending lines get no
  // own record to name.
  if (options.DryRun && !options.Record) return {};
  TRunRecord record = BaseRecord(view, options, options.DryRun ? "dry run of an undo" : "undo");
  // The undo acts on the folders the undone record names, so its own record carries the same ones.
  record.V3Folder = undone.V3Folder;
  record.V4Folder = undone.V4Folder;
  record.Mode = "default";
  FillUndoRecord(record, report, *options.Undo);
  record.Outcome = report.End == TUndoEnd::kFailed    ? "failed"
                   : report.End == TUndoEnd::kStopped ? "stopped"
                                                      : "done";
  record.ExitStatus = status;
  return KeepRecord(view, options, std::move(record));
}

}  // namespace

int UndoTransfer(const TOptions& options) {
  const std::string& record_path = *options.Undo;
  const std::optional<TRunRecord> undone = ReadUndoneRecord(record_path);
  // The reason was already printed by ReadUndoneRecord.
  if (!undone) return kExitFailure;
  TRunLocks locks;
  const std::string locked = locks.Take(undone->V3Folder, undone->V4Folder, /*read_only=*/true);
  // A non-empty string is the reason the locks could not be taken; nothing has been touched yet,
  // so the run ends as a failure.
  if (!locked.empty()) {
    PrintFailure(locked);
    return kExitFailure;
  }
  platform::InstallStopHandlers();
  TCliView view(options);
  TUndoReport report;
  try {
    report = RunUndo(view, *undone, options.DryRun);
  } catch (const ETargetDatabaseError& e) {
    view.Fail(e.what());
    // A busy database while a stop was asked for counts as a stop (130), not a failure; a busy
    // database otherwise also gets the line with advice for the command line.
    if (e.Busy() && platform::StopRequested()) return kExitStopped;
    if (e.Busy()) PrintFailure(DatabaseBusyLine(false, TAdvice::kCommandLine));
    return kExitFailure;
  }
  // Closes any progress line left open, so the ending lines start on a line of their own.
  view.EndLine();
  const int status = UndoStatus(report);
  const std::string own = KeepUndoRecord(view, options, *undone, report, status);
  for (const std::string& line : UndoEndingLines(report, record_path, own)) {
    // All ending lines go one way: to stderr when the undo failed or was stopped, to stdout
    // otherwise, including when some items were kept (status 3).
    if (status == kExitFailure || status == kExitStopped) {
      PrintFailure(line);
    } else {
      view.Out(line);
    }
  }
  return status;
}
