// brevillon-transfer-cli: the transfer without a window. Parses the command line, makes the
// "Next>>" checks of both folders, lists the categories or, given one, opens the four
// version-3 stores, runs the checked transfer (scan, questions answered by the options,
// writing, verification) with its progress on stderr, and closes the stores. SIGINT, SIGTERM
// and SIGHUP stop it between two whole clips.
// A run holds the locks of its version-3 folder and its database (TRunLocks) from before the
// stores open to the end, so a second transfer on either is refused.
// Exit status: 0 done, 1 a failure or a refusal, 2 a usage error, 3 done with something the
// user must look at (damaged data met with --keep-going: a damaged file, clips skipped,
// written in part or recovered; or a version-3 file that changed during the run saved as a
// conflict copy; or a version-3 file that could not be rewritten after a transfer that was
// done), 130 stopped by a signal. Every error goes to stderr in one form (PrintFailure). A dry run
// exits with the status the same run would end with (0, 1 for a run that would be refused or
// would fail on its first clip, 3), having checked what the run checks before writing
// (app/run/write_checks.h).
// Every run that gets as far as writing keeps a record (app/run/run_record.h) that its ending
// names; --undo RECORD takes that run back (app/run/undo_run.h): exit 0 all removed, 3 some
// kept because they changed, 1 a failure or a refusal, 130 stopped.
// The command line (cli_options.h), what is printed (cli_view.h), the records (cli_records.h),
// the category chosen (cli_category.h), the dry run (cli_dry_run.h) and the undo (cli_undo.h)
// each have a unit of their own; this file runs the transfer.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "app/cli/cli_category.h"
#include "app/cli/cli_dry_run.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_records.h"
#include "app/cli/cli_undo.h"
#include "app/cli/cli_view.h"
#include "app/cli/exit_status.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/run/write_checks.h"
#include "app/v4/target_database.h"
#include "platform/cleanup_on_signal.h"
#include "platform/program_arguments.h"
#include "platform/stop_request.h"
#include "qdb/store_passwords.h"
#include "terminal/console_password.h"

namespace {

// The checked run; its ending is printed here and turned into the exit status. wrote says
// whether it changed the database.
int Transfer(TV3Stores& stores, TCliView& view, const TOptions& options, const TCategory& category,
             bool& wrote) {
  TTransferOptions run;
  run.KeepGoing = options.KeepGoing;
  run.WritingBegins = [&view, &options](const TTransferReport& report) {
    TRunRecord record = BaseRecord(view, options, "transfer");
    FillFromReport(record, report);
    record.Outcome = kOutcomeRunning;
    KeepRecord(view, options, std::move(record));
  };
  run.BeforeWriting = [&options](const TScanSummary& scan) {
    return SpaceRefusal(scan, *options.V4);
  };
  if (options.Fast) {
    TWriteMode mode;
    mode.Fast = true;
    run.MakeWriter = WriterFor(mode);
  }
  const TTransferReport report =
      RunCheckedTransfer(view, stores.Sources(), *options.V4, category, run);
  wrote = report.WroteClips();
  view.EndLine();
  if (report.End == TTransferEnd::kCancelled) {
    PrintRefusal(report.Scan, report.Declined, report.Category);
    return kExitFailure;
  }
  TEndingFacts ending = EndingFacts(report);
  int status = ending.DamagedOrNotTaken ? kExitPartial : 0;
  if (ending.End == TTransferEnd::kStopped) status = kExitStopped;
  if (!ending.Differences.empty()) status = kExitFailure;
  ending.Record = TransferRecord(view, options, report, status);
  if (!ending.Finished.empty()) view.Out(ending.Finished);
  // The lines of a stop or a failure go with the messages; the others report what was done.
  const bool cut_short =
      ending.End == TTransferEnd::kStopped || ending.End == TTransferEnd::kFailed;
  for (const std::string& line : EndingLines(ending)) {
    if (cut_short) {
      PrintFailure(line);
    } else {
      view.Out(line);
    }
  }
  return status;
}

// The lines of a run that failed while writing, on stderr, with its record; the exit status.
int FailedTransfer(TCliView& view, const TOptions& options, const ETransferFailed& failure) {
  view.Fail(failure.what());
  TEndingFacts ending = EndingFacts(failure.Report());
  ending.Record = TransferRecord(view, options, failure.Report(), kExitFailure);
  for (const std::string& line : EndingLines(ending)) {
    PrintFailure(line);
  }
  return kExitFailure;
}

// A failure of the database before writing began; a wait for it, or its read, that gave up on
// the stop (a dry run's scan) is a stop. The exit status.
int DatabaseFailure(TCliView& view, const ETargetDatabaseError& failure) {
  if ((failure.Busy() || failure.Interrupted()) && platform::StopRequested()) {
    view.EndLine();
    PrintFailure(kStoppedBeforeWriting);
    return kExitStopped;
  }
  view.Fail(failure.what());
  if (failure.Busy()) PrintFailure(DatabaseBusyLine(false, TAdvice::kCommandLine));
  return kExitFailure;
}

// Opens the four stores (asking for passwords through passwords) and runs the dry run or the
// transfer; the exit status, every failure printed. wrote says whether the database changed.
int OpenStoresAndRun(TV3Stores& stores, TStorePasswords& passwords, TCliView& view,
                     const TOptions& options, const TCategory& category, bool& wrote) {
  try {
    stores.Open(*options.V3, &passwords);
    for (const std::string& file : stores.Created()) view.Fail(CreatedFileLine(file));
    return options.DryRun ? DryRun(stores, view, options, category)
                          : Transfer(stores, view, options, category, wrote);
  } catch (const ETransferFailed& e) {
    wrote = e.Report().WroteClips();
    return FailedTransfer(view, options, e);
  } catch (const ETargetDatabaseError& e) {
    return DatabaseFailure(view, e);
  } catch (const EPasswordStopped& e) {
    view.EndLine();
    PrintFailure(e.what());
    return kExitStopped;
  } catch (const std::exception& e) {
    view.Fail(e.what());
    return kExitFailure;
  }
}

// Closes the stores, rewriting their files, and says what could not be rewritten and what
// another program changed meanwhile; the run's exit status, changed by those.
int CloseStores(TV3Stores& stores, int status) {
  stores.Close([](std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      PrintFailure(e.what());
    }
  });
  if (!stores.NotRewritten().empty()) {
    // A transfer that was done stays done: its clips are written and verified, and each file
    // that could not be rewritten keeps its content.
    const bool done = status == 0 || status == kExitPartial;
    for (const std::string& line : NotRewrittenLines(stores.NotRewritten(), status == 0)) {
      PrintFailure(line);
    }
    status = done ? kExitPartial : kExitFailure;
  }
  const std::string changed =
      ConflictCopyWarning(stores.ConflictCopies(), TConflictSeen::kDuringTransfer);
  if (!changed.empty()) PrintFailure(changed);
  if (status == 0 && !stores.ConflictCopies().empty()) status = kExitPartial;
  return status;
}

// The stores are opened only once a category is chosen, so that a wrong choice leaves the
// version-3 folder as it was; the exit status.
int TransferInto(const TCategory& category, TCliView& view, const TOptions& options) {
  TV3Stores stores(options.ReadOnly || options.DryRun);
  TConsolePasswords console(options.PasswordFile,
                            [&view](const std::string& warning) { view.Fail(warning); });
  TStorePasswords passwords(
      [&console](const std::string& file_name) { return console.Ask(file_name); });
  bool wrote = false;
  const int status = OpenStoresAndRun(stores, passwords, view, options, category, wrote);
  view.EndLine();
  // A run that wrote nothing (refused, failed or stopped before its first clip) leaves the
  // version-3 folder as the user had it, modification times included.
  if (!wrote) stores.LeaveFilesAsTheyAre();
  return CloseStores(stores, status);
}

// The "Next>>" checks of both folders, with the category list; a wait for the database says
// so and gives up on a stop.
TSetupResult CheckFolders(TCliView& view, const TOptions& options) {
  const TFolderOrigins origins{{options.V3FromDataDir, TAdvice::kCommandLine},
                               {options.V4FromDataDir, TAdvice::kCommandLine}};
  const TSetupResult setup = RunSetupChecks(*options.V3, *options.V4, nullptr, nullptr, nullptr,
                                            origins, [&view](std::chrono::milliseconds waited) {
                                              view.SayWaiting(waited);
                                              return !platform::StopRequested();
                                            });
  view.EndLine();
  return setup;
}

int RunTransfer(const TOptions& options) {
  // A transfer holds the locks of its folder and its database from the start to the end, so
  // that a second one is refused before it reads anything. A dry run takes them as the run
  // would (and removes the lock files again), so that it is refused where the run would be:
  // beside another transfer, or where the lock files cannot be made (a folder that cannot be
  // written). The category list writes nothing and needs none.
  // From here a signal stops the work at the next point where it can stop (a wait for the
  // database, a clip) instead of ending the process, and the stores still close as usual.
  platform::InstallStopHandlers();
  TRunLocks locks;
  if (!options.ListCategories) {
    const std::string refused = locks.Take(*options.V3, *options.V4, options.ReadOnly);
    if (!refused.empty()) {
      PrintFailure(refused);
      return kExitFailure;
    }
  }
  TCliView view(options);
  const TSetupResult setup = CheckFolders(view, options);
  if (platform::StopRequested()) {
    // Also a wait for the category list that gave up on the stop: the stop is what happened.
    PrintFailure(kStoppedBeforeWriting);
    return kExitStopped;
  }
  if (!setup.Ok()) {
    PrintFailure(setup.Message);
    return kExitFailure;
  }
  if (options.ListCategories) {
    for (const TCategory& category : setup.Categories) {
      std::printf("%s\n", CategoryEntry(category).c_str());
    }
    return 0;
  }
  const auto choice = ChooseCategory(options, setup.Categories, TargetDatabasePath(*options.V4));
  if (const auto* message = std::get_if<std::string>(&choice)) {
    PrintFailure(*message);
    return kExitFailure;
  }
  return TransferInto(std::get<TCategory>(choice), view, options);
}

}  // namespace

int main(int argc, char** argv) {
  platform::TProgramArguments arguments(argc, argv);
  platform::StartWorkFileCleanup();
  std::optional<TOptions> options;
  try {
    options = ParseOptions(arguments.Count(), arguments.Values());
  } catch (const TUsageError& error) {
    PrintFailure("Usage error: " + error.Text + ".");
    std::fprintf(stderr, "%sTry '%s --help' for more information.\n", kUsage, kProgram);
    return kExitUsage;
  }
  if (!options) return 0;
  try {
    return options->Undo ? UndoTransfer(*options) : RunTransfer(*options);
  } catch (const std::exception& e) {
    PrintFailure(e.what());
    return kExitFailure;
  }
}
