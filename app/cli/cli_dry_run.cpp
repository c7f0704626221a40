#include "app/cli/cli_dry_run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "app/cli/cli_records.h"
#include "app/cli/exit_status.h"
#include "app/run/preflight_scan.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/write_checks.h"
#include "app/v4/target_database.h"
#include "platform/stop_request.h"
#include "qdb/key_text.h"

namespace {

constexpr const char* kRefused = "A run with these options would be refused:";

// What the steps of a dry run work with.
struct TDryRun {
  TV3Stores& Stores;
  TCliView& View;
  const TOptions& Options;
  const TCategory& Category;
  const TScan& Scan;

  // Keeps the record (with --record) of the outcome the run would have; returns status.
  int Finish(const char* outcome, int status) const {
    DryRunRecord(View, Options, Category, Scan.Summary, outcome, status);
    return status;
  }
};

// The scan's summary on stdout, its clip lists capped (the record holds them all).
void ShowScan(const TDryRun& run) {
  run.View.Out("Dry run: nothing was written.");
  for (const std::string& line : CappedClipLines(
           ScanSummaryLines(run.Scan.Summary, CategoryName(run.Category), run.Category.Id),
           kClipLinesShown, run.Options.Record.value_or(""))) {
    run.View.Out(line);
  }
}

// The run's questions, answered by the options in the run's order: the database's encoding,
// damaged data, clips already there. The status of a refusal, nullopt when the run goes on.
std::optional<int> RefusalOfTheScan(const TDryRun& run) {
  const TScanSummary& summary = run.Scan.Summary;
  if (summary.Encoding != kRequiredEncoding) {
    run.View.Fail(kRefused);
    PrintFailure(EncodingRefusal(TargetDatabasePath(*run.Options.V4), summary.Encoding));
    return run.Finish("would be refused", kExitFailure);
  }
  const bool keep_going = !summary.Damaged() || run.View.AskKeepGoing(summary);
  const bool declined = keep_going && summary.AlreadyThere > 0 &&
                        run.View.AskExisting(summary) == TExistingAnswer::kCancel;
  if (!keep_going || declined) {
    run.View.Fail(kRefused);
    PrintRefusal(summary, declined, CategoryName(run.Category), run.Options.Record.value_or(""));
    return run.Finish("would be refused", kExitFailure);
  }
  return std::nullopt;
}

// What the run checks just before it writes, when it writes anything: the free space, then its
// first clip, which the dry run tries in a transaction rolled back at once. The status of a
// refusal or a failure, nullopt when the run would get through them.
std::optional<int> RefusalBeforeWriting(const TDryRun& run) {
  const TScanSummary& summary = run.Scan.Summary;
  const std::string database = TargetDatabasePath(*run.Options.V4);
  const bool skip_existing = summary.AlreadyThere > 0 && run.Options.SkipExisting;
  const bool writes =
      std::any_of(run.Scan.Clips.begin(), run.Scan.Clips.end(), [&](const TClipPlan& clip) {
        return !clip.DetailsUnreadable &&
               !(clip.AlreadyThere && skip_existing && !clip.CompleteRowId);
      });
  if (!writes) return std::nullopt;
  const std::string space = SpaceRefusal(summary, *run.Options.V4);
  if (!space.empty()) {
    run.View.Fail(kRefused);
    PrintFailure(space);
    return run.Finish("would be refused", kExitFailure);
  }
  TCliView& view = run.View;
  const TTrialResult trial =
      TrialWrite(run.Stores.Sources(), run.Scan, database, run.Category.Id, skip_existing,
                 [&view](const TDatabaseWait& wait) { return view.WaitForDatabase(wait); });
  if (trial.Ok()) return std::nullopt;
  if (trial.Busy && platform::StopRequested()) {
    PrintFailure(kStoppedBeforeWriting);
    return kExitStopped;
  }
  view.Fail("A run with these options would fail on its first clip (" + QuotedKey(trial.Key) +
            ", tried in a transaction that was rolled back at once):");
  PrintFailure(trial.Failure);
  PrintFailure(trial.Busy ? DatabaseBusyLine(false, TAdvice::kCommandLine)
                          : "The database " + database +
                                " does not take the rows the transfer writes. Nothing was "
                                "written.");
  return run.Finish("would fail", kExitFailure);
}

}  // namespace

int DryRun(TV3Stores& stores, TCliView& view, const TOptions& options, const TCategory& category) {
  const TScan scan = ScanReadOnly(
      stores.Sources(), TargetDatabasePath(*options.V4), category.Id,
      [] { return platform::StopRequested(); },
      [&view](std::chrono::milliseconds waited) {
        view.SayWaiting(waited);
        return !platform::StopRequested();
      });
  if (platform::StopRequested()) {
    PrintFailure(kStoppedBeforeWriting);
    return kExitStopped;
  }
  const TDryRun run{stores, view, options, category, scan};
  ShowScan(run);
  if (const std::optional<int> status = RefusalOfTheScan(run)) return *status;
  if (const std::optional<int> status = RefusalBeforeWriting(run)) return *status;
  if (scan.Summary.Damaged()) {
    view.Out(
        "A run with these options would write what can be read and end with exit status 3 "
        "(damaged data to look at).");
    return run.Finish("would write what can be read", kExitPartial);
  }
  return run.Finish("would go through", 0);
}
