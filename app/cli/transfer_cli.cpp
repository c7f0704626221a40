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
// exits with the status the same run would end with (0, 1 for a run that would be refused, 3).

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cli/version.h"
#include "app/run/preflight_scan.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/v4/target_database.h"
#include "platform/cleanup_on_signal.h"
#include "platform/files.h"
#include "platform/program_arguments.h"
#include "platform/settings.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "qdb/console_password.h"
#include "qdb/store_passwords.h"

namespace {

constexpr const char* kProgram = "brevillon-transfer-cli";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPartial = 3;
constexpr int kExitStopped = 130;
constexpr const char* kStoppedBeforeWriting = "Stopped: nothing was written.";

constexpr const char* kUsage =
    "Usage: brevillon-transfer-cli [--v3 DIR] [--v4 DIR] --list-categories\n"
    "       brevillon-transfer-cli [--v3 DIR] [--v4 DIR] (--category-id N | --category NAME)\n"
    "                              [--skip-existing | --allow-duplicates] [--keep-going]\n"
    "                              [--dry-run] [--fast] [--read-only] [--quiet]\n"
    "                              [--password-file PATH]\n";

constexpr const char* kDescription =
    "Moves the clips of Brevillon 3 (brevillon.qdb, clipdata.qdb, hotkeys.qdb and notes.qdb in\n"
    "the version-3 folder) into the Brevillon 4 database (brevillon.db3 in the version-4\n"
    "folder): one CLIPDATA row per clip and one Blobs row per payload, in the chosen category.\n";

// The help's closing text; the write mode's figures come from app/v4/write_mode.h.
std::string Footer() {
  return "Both folders default to the DataDir setting, as in the window.\n"
         "Without --read-only the version-3 files are rewritten when the program ends, and a "
         "missing\n"
         "hotkeys.qdb or notes.qdb is created empty, as the window does.\n"
         "By default whole clips are written in short transactions (a few tens of milliseconds\n"
         "each) with pauses between them, long ones once another program has been seen, so that\n"
         "a running Brevillon 4 gets in between two of them; no failure or kill leaves half a\n"
         "clip. --fast writes whole clips in transactions of " +
         BatchClipsText() +
         " with no pause: use it for large\n"
         "folders with Brevillon 4 closed. Both wait " BREVILLON_BUSY_BOUND
         " for a database another\n"
         "program is using (a clip or a commit tried again within that bound, never after it),\n"
         "then give up with \"database is locked\". A failure or an interruption of --fast loses\n"
         "only the open batch, and the message says how many clips were committed.\n"
         "One transfer at a time: a second one on the same version-3 folder or database is\n"
         "refused, writing nothing.\n"
         "A password-protected version-3 file is opened with the empty password when that fits,\n"
         "then with a password that opened another file of the folder; otherwise the password is\n"
         "asked on the terminal (three tries per file) or read from --password-file.\n"
         "Before writing, every clip is read and compared with the category's rows: clips already\n"
         "there are refused unless --skip-existing or --allow-duplicates, damaged data unless\n"
         "--keep-going. With --keep-going, clips beyond a damaged entry count are recovered, and "
         "a\n"
         "clipdata.qdb, hotkeys.qdb or notes.qdb that cannot be opened at all is left as it is "
         "and\n"
         "costs what it holds, not the transfer; every clip skipped, written in part or recovered\n"
         "is listed by key. Ctrl-C (SIGINT, SIGTERM, SIGHUP) stops after the current clip, also\n"
         "while the run waits for a database another program holds.\n"
         "Progress goes to stderr; \"Finished inserting: K items\" and \"Verified: ...\" to "
         "stdout.\n"
         "Exit status: 0 done, 1 a failure or a refusal (its message on stderr), 2 a usage error,\n"
         "3 done with something to look at: damaged data met (--keep-going: a damaged file, clips\n"
         "skipped, written in part or recovered), a clip Brevillon 4's database did not take (a\n"
         "rule of its schema refused or changed the row: listed by key; without --keep-going the\n"
         "run ends there, status 1), or a version-3 file that another program changed\n"
         "during the transfer (this program's copy is saved as 1.NAME beside it, and the message\n"
         "names it), or a version-3 file that could not be rewritten after every clip was written\n"
         "and verified (it keeps its content), 130 stopped by a signal.\n"
         "--dry-run exits with the status the same run would end with: 0 clean,\n"
         "1 refused (a UTF-16 database; clips already there without --skip-existing or\n"
         "--allow-duplicates; damaged data without --keep-going), 3 damaged data with\n"
         "--keep-going.";
}

struct TOptions {
  std::optional<std::string> V3, V4;
  // The folder is the DataDir setting's value (an empty one: the setting is not set).
  bool V3FromDataDir = false, V4FromDataDir = false;
  bool ListCategories = false;
  std::optional<std::int64_t> CategoryId;
  std::optional<std::string> CategoryIdText;  // as given, read strictly into CategoryId
  std::optional<std::string> Category;
  bool ReadOnly = false;
  bool Quiet = false;
  bool Fast = false;
  std::optional<std::string> PasswordFile;
  bool SkipExisting = false;
  bool AllowDuplicates = false;
  bool KeepGoing = false;
  bool DryRun = false;
};

// Every error goes to stderr in one form: the message as a sentence that starts with a capital
// letter (the texts of the store and the engine included), without the program's name.
void PrintFailure(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  std::fprintf(stderr, "%s\n", text.c_str());
}

// Raised for a command line that cannot be used.
struct TUsageError {
  std::string Text;
};

// Options shown with their value's name only (CLI11 would add the exclusions there too; the
// help's footer and the usage lines say which options go together).
class THelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_name().empty() ? std::string() : " " + option->get_type_name();
  }
};

// The problem of a command line CLI11 refused, in the words this program has always used.
std::string UsageProblem(const CLI::ParseError& error, CLI::App& app) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 1) return option->get_name() + " may be given only once";
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !app.remaining().empty()) {
    const std::string first = app.remaining().front();
    return (first.starts_with('-') ? "unknown option " : "unexpected argument ") + first;
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    // "A excludes B": name the pair in this program's words.
    const std::string text = error.what();
    if (text.find("--skip-existing") != std::string::npos) {
      return "give either --skip-existing or --allow-duplicates";
    }
    if (text.find("--list-categories") != std::string::npos) {
      return "--list-categories takes no category";
    }
    return "give either --category-id or --category";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
      dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    if (std::string(error.what()).find("--password-file") != std::string::npos) {
      return "--password-file needs a file name";
    }
    return "--category-id needs a decimal integer";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    for (const CLI::Option* option : app.get_options()) {
      if (option->get_type_name().empty()) continue;
      if (std::string(error.what()).starts_with(option->get_name() + ":")) {
        return option->get_name() + " needs a value";
      }
    }
  }
  return error.what();
}

// A category id as --list-categories shows it: decimal digits, perhaps after a minus sign, that
// fit a 64-bit integer. Anything else ("0x1", "1x", " 1", a 20-digit number) is nullopt: a
// clamped or guessed id could put the clips into another category.
std::optional<std::int64_t> ParseCategoryId(const std::string& text) {
  const std::size_t digits_at = text.starts_with('-') ? 1 : 0;
  if (text.size() == digits_at || text.size() - digits_at > 19) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = digits_at; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Built as a negative number, which reaches the minimum of the type too.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (digits_at == 0) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

// Returns nullopt when --help or --version was answered. Every option may be given once.
std::optional<TOptions> ParseOptions(int argc, char** argv) {
  TOptions options;
  CLI::App app(kDescription, kProgram);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.set_version_flag("--version", std::string(kProgram) + " " + kProgramVersion);
  app.footer(Footer());
  app.formatter(std::make_shared<THelpFormatter>());
  app.get_formatter()->column_width(22);
  app.add_option("--v3", options.V3, "the Brevillon 3.x data folder")->type_name("DIR");
  app.add_option("--v4", options.V4, "the Brevillon 4.x data folder")->type_name("DIR");
  CLI::Option* list = app.add_flag(
      "--list-categories", options.ListCategories,
      "print the version-4 categories, one per line (\"NAME - InternalID:ID\"), and leave the "
      "version-3 folder as it is");
  CLI::Option* id = app.add_option("--category-id", options.CategoryIdText,
                                   "import into the category whose id is N (a decimal integer)")
                        ->type_name("N");
  CLI::Option* name =
      app.add_option("--category", options.Category, "import into the one category named NAME")
          ->type_name("NAME");
  id->excludes(name);
  list->excludes(id)->excludes(name);
  CLI::Option* read_only =
      app.add_flag("--read-only", options.ReadOnly, "leave the version-3 folder exactly as it is");
  CLI::Option* fast =
      app.add_flag("--fast", options.Fast,
                   "write whole clips in transactions of " + BatchClipsText() +
                       " with no pause (use it with Brevillon 4 closed, see below)");
  CLI::Option* quiet = app.add_flag("--quiet", options.Quiet, "print no progress");
  app.add_option("--password-file", options.PasswordFile,
                 "read the password of protected version-3 files from the first line of PATH "
                 "(instead of asking on the terminal); keep the file private")
      ->type_name("PATH")
      ->check([](const std::string& path) {
        return path.empty() ? std::string("--password-file needs a file name") : std::string();
      });
  CLI::Option* skip = app.add_flag(
      "--skip-existing", options.SkipExisting,
      "write only the clips not already in the category (an earlier run wrote the others)");
  CLI::Option* duplicates = app.add_flag("--allow-duplicates", options.AllowDuplicates,
                                         "write every clip, even those already in the category");
  skip->excludes(duplicates);
  CLI::Option* keep_going = app.add_flag(
      "--keep-going", options.KeepGoing,
      "with damaged data, write what can be read and list the clips skipped, written in part "
      "or recovered");
  CLI::Option* dry_run = app.add_flag(
      "--dry-run", options.DryRun,
      "open everything read-only, check and scan, print what a run would write; write nothing");
  // Flags default to keeping the last of repeated uses; here a repeat is refused like any other.
  for (CLI::Option* flag : {list, read_only, fast, quiet, skip, duplicates, keep_going, dry_run}) {
    flag->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& answered) {
    app.exit(answered);  // --help or --version, on stdout
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    throw TUsageError{UsageProblem(error, app)};
  }
  if (options.CategoryIdText) {
    options.CategoryId = ParseCategoryId(*options.CategoryIdText);
    if (!options.CategoryId) {
      throw TUsageError{
          "--category-id needs a decimal integer such as 12 (as --list-categories "
          "shows it), not \"" +
          *options.CategoryIdText + "\""};
    }
  }
  if (!options.ListCategories && !options.CategoryId && !options.Category) {
    throw TUsageError{"give --list-categories, --category-id or --category"};
  }
  if (options.ListCategories &&
      (options.SkipExisting || options.AllowDuplicates || options.KeepGoing || options.DryRun)) {
    throw TUsageError{"--list-categories writes nothing: it takes no transfer option"};
  }
  if (!options.V3 || !options.V4) {
    const std::string data_dir = platform::ReadSettingsFolder("DataDir");
    options.V3FromDataDir = !options.V3;
    options.V4FromDataDir = !options.V4;
    if (!options.V3) options.V3 = data_dir;
    if (!options.V4) options.V4 = data_dir;
  }
  // Every message names the full path, whatever was typed.
  for (std::string* folder : {&*options.V3, &*options.V4}) {
    if (!folder->empty()) *folder = platform::ExpandFileName(*folder);
  }
  return options;
}

// Progress on stderr: "K of N clips (P%), rate, time left", on a terminal one line rewritten in
// place (at most ten times a second), otherwise a line now and then (every 1000 clips or five
// seconds) and the last one. "Finished inserting: K items" and the verification line go to
// stdout, any other message to stderr. The questions of the run are answered by the options.
class TCliView final : public ITransferView {
 public:
  explicit TCliView(const TOptions& options)
      : options_(options), terminal_(platform::IsTerminal(platform::StandardStream::kError)) {}

  TExistingAnswer AskExisting(const TScanSummary&) override {
    if (options_.SkipExisting) return TExistingAnswer::kSkipThem;
    if (options_.AllowDuplicates) return TExistingAnswer::kWriteAll;
    return TExistingAnswer::kCancel;
  }
  bool AskKeepGoing(const TScanSummary&) override { return options_.KeepGoing; }
  bool StopRequested() override { return platform::StopRequested(); }
  bool WaitForDatabase(const TDatabaseWait& wait) override {
    SayWaiting(wait.Waited);
    return !StopRequested();
  }
  // The waiting line, said once per wait that lasts (a wait goes on through the tries again of
  // one clip), so that a run that seems stuck says why; also while the category list and the
  // dry run's check wait.
  void SayWaiting(std::chrono::milliseconds waited) {
    if (waited == std::chrono::milliseconds(0)) waiting_said_ = false;
    if (!options_.Quiet && !waiting_said_ && waited >= kWaitingShownAfter) {
      Fail(transfer_msg::kWaitingForDatabase);
      waiting_said_ = true;
    }
  }
  void ShowProgress(const TProgress& progress) override {
    if (options_.Quiet) return;
    const bool last = progress.Done >= progress.Total;
    const double since = progress.Elapsed.count() - shown_at_;
    if (terminal_) {
      if (!last && since < 0.1 && shown_ > 0) return;
      std::fprintf(stderr, "\r%s\033[K", ProgressLine(progress).c_str());
      line_open_ = true;
    } else {
      if (!last && since < 5.0 && progress.Done - shown_ < 1000) return;
      std::fprintf(stderr, "%s\n", ProgressLine(progress).c_str());
    }
    shown_ = progress.Done;
    shown_at_ = progress.Elapsed.count();
  }
  void Out(const std::string& text) {
    EndLine();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  void Fail(const std::string& text) {
    EndLine();
    PrintFailure(text);
  }
  void EndLine() {
    if (!line_open_) return;
    std::fputc('\n', stderr);
    line_open_ = false;
  }

 private:
  const TOptions& options_;
  bool terminal_;
  bool line_open_ = false;
  bool waiting_said_ = false;
  std::int64_t shown_ = 0;
  double shown_at_ = 0;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The category the options name, or a failure message. A name matches as it is shown
// (CategoryName) or byte for byte.
std::variant<TCategory, std::string> ChooseCategory(const TOptions& options,
                                                    const TCategoryList& categories,
                                                    const std::string& database) {
  const std::string listed = " in the database " + database +
                             ": nothing was written. Run with --list-categories to see each "
                             "category's name and id";
  if (options.CategoryId) {
    for (const TCategory& category : categories) {
      if (category.Id == *options.CategoryId) return category;
    }
    return "No category with id " + std::to_string(*options.CategoryId) + listed +
           ", then give one of those ids with --category-id.";
  }
  std::optional<TCategory> found;
  std::vector<std::string> other_case;  // names that differ from the given one only in case
  const auto lowered = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const TCategory& category : categories) {
    if (category.Name != *options.Category && CategoryName(category) != *options.Category) {
      if (lowered(CategoryName(category)) == lowered(*options.Category)) {
        other_case.push_back(CategoryName(category));
      }
      continue;
    }
    if (found) {
      return "More than one category is named " + Quoted(*options.Category) + listed +
             ", then choose one of them with --category-id ID.";
    }
    found = category;
  }
  if (!found) {
    std::string text = "No category named " + Quoted(*options.Category) + listed;
    if (!other_case.empty()) {
      text += " (the name must match exactly, in upper and lower case: there is " +
              Quoted(other_case.front()) + ")";
    }
    return text + ", then give --category NAME exactly as listed, or --category-id ID.";
  }
  return *found;
}

// The refusal of a run cancelled before writing: clips already there (declined), or damaged
// data without --keep-going (what cannot be read, and what --keep-going would do and cost).
void PrintRefusal(const TScanSummary& scan, bool declined, const std::string& category) {
  if (declined) {
    PrintFailure(ExistingRefusal(scan, category));
    return;
  }
  for (const std::string& line : DamageLines(scan)) PrintFailure(line);
  if (scan.DamagedClips.empty() && scan.UnopenedFiles.empty()) {
    PrintFailure(
        "Nothing was written: some version-3 files are damaged, although every clip can be "
        "recovered from them. Give --keep-going to transfer them all (the clips recovered are "
        "listed at the end, and the damaged files are left as they are).");
  } else {
    PrintFailure(
        "Nothing was written: some data cannot be read. Give --keep-going to transfer what "
        "can be read (the clips skipped or written in part are listed at the end).");
  }
  for (const std::string& line : KeepGoingOutcome(scan, TAdvice::kCommandLine)) {
    PrintFailure(line);
  }
}

// The dry run: the stores are open read-only, the database is opened read-only, nothing is
// written; the scan's summary goes to stdout. Its status is the one the same run would end
// with: the run's questions are answered by the same view, in the run's order (the encoding,
// damaged data, clips already there), and a refusal is printed as the run prints it.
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
  view.Out("Dry run: nothing was written.");
  const TScanSummary& summary = scan.Summary;
  for (const std::string& line : ScanSummaryLines(summary, CategoryName(category), category.Id)) {
    view.Out(line);
  }
  const char* const refused = "A run with these options would be refused:";
  if (summary.Encoding != kRequiredEncoding) {
    view.Fail(refused);
    PrintFailure(EncodingRefusal(TargetDatabasePath(*options.V4), summary.Encoding));
    return kExitFailure;
  }
  const bool keep_going = !summary.Damaged() || view.AskKeepGoing(summary);
  const bool declined = keep_going && summary.AlreadyThere > 0 &&
                        view.AskExisting(summary) == TExistingAnswer::kCancel;
  if (!keep_going || declined) {
    view.Fail(refused);
    PrintRefusal(summary, declined, CategoryName(category));
    return kExitFailure;
  }
  if (summary.Damaged()) {
    view.Out(
        "A run with these options would write what can be read and end with exit status 3 "
        "(damaged data to look at).");
    return kExitPartial;
  }
  return 0;
}

// Whether a run changed the database: clips written or completed.
bool WroteClips(const TTransferReport& report) {
  return report.Written > 0 || !report.Completed.empty();
}

// The checked run; its ending is printed here and turned into the exit status. wrote says
// whether it changed the database.
int Transfer(TV3Stores& stores, TCliView& view, const TOptions& options, const TCategory& category,
             bool& wrote) {
  TTransferOptions run;
  run.KeepGoing = options.KeepGoing;
  if (options.Fast) {
    TWriteMode mode;
    mode.Fast = true;
    run.MakeWriter = WriterFor(mode);
  }
  const TTransferReport report =
      RunCheckedTransfer(view, stores.Sources(), *options.V4, category, run);
  wrote = WroteClips(report);
  view.EndLine();
  if (report.End == TTransferEnd::kCancelled) {
    PrintRefusal(report.Scan, report.Declined, report.Category);
    return kExitFailure;
  }
  const TEndingFacts ending = EndingFacts(report);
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
  if (!ending.Differences.empty()) return kExitFailure;
  if (ending.End == TTransferEnd::kStopped) return kExitStopped;
  return ending.ToLookAt ? kExitPartial : 0;
}

int RunTransfer(const TOptions& options) {
  // A transfer holds the locks of its folder and its database from the start to the end (a
  // dry run and the category list write nothing and need none), so that a second one is
  // refused before it reads anything.
  // From here a signal stops the work at the next point where it can stop (a wait for the
  // database, a clip) instead of ending the process, and the stores still close as usual.
  platform::InstallStopHandlers();
  TRunLocks locks;
  if (!options.DryRun && !options.ListCategories) {
    const std::string refused = locks.Take(*options.V3, *options.V4, options.ReadOnly);
    if (!refused.empty()) {
      PrintFailure(refused);
      return kExitFailure;
    }
  }
  // The checks come first and the stores are opened only once a category is chosen, so that
  // a wrong choice leaves the version-3 folder as it was.
  const TFolderOrigins origins{{options.V3FromDataDir, TAdvice::kCommandLine},
                               {options.V4FromDataDir, TAdvice::kCommandLine}};
  TCliView view(options);
  const TSetupResult setup = RunSetupChecks(*options.V3, *options.V4, nullptr, nullptr, nullptr,
                                            origins, [&view](std::chrono::milliseconds waited) {
                                              view.SayWaiting(waited);
                                              return !platform::StopRequested();
                                            });
  view.EndLine();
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
  const TCategory category = std::get<TCategory>(choice);
  int status = 0;
  TV3Stores stores(options.ReadOnly || options.DryRun);
  TConsolePasswords console(options.PasswordFile,
                            [&view](const std::string& warning) { view.Fail(warning); });
  TStorePasswords passwords(
      [&console](const std::string& file_name) { return console.Ask(file_name); });
  bool wrote = false;
  try {
    stores.Open(*options.V3, &passwords);
    for (const std::string& file : stores.Created()) view.Fail(CreatedFileLine(file));
    status = options.DryRun ? DryRun(stores, view, options, category)
                            : Transfer(stores, view, options, category, wrote);
  } catch (const ETransferFailed& e) {
    wrote = WroteClips(e.Report());
    view.Fail(e.what());
    for (const std::string& line : EndingLines(EndingFacts(e.Report()))) {
      PrintFailure(line);
    }
    status = kExitFailure;
  } catch (const ETargetDatabaseError& e) {
    if ((e.Busy() || e.Interrupted()) && platform::StopRequested()) {
      // The wait for the database, or its read, gave up on the stop (a dry run's scan).
      view.EndLine();
      PrintFailure(kStoppedBeforeWriting);
      status = kExitStopped;
    } else {
      view.Fail(e.what());
      if (e.Busy()) PrintFailure(DatabaseBusyLine(false, TAdvice::kCommandLine));
      status = kExitFailure;
    }
  } catch (const EPasswordStopped& e) {
    view.EndLine();
    PrintFailure(e.what());
    status = kExitStopped;
  } catch (const std::exception& e) {
    view.Fail(e.what());
    status = kExitFailure;
  }
  view.EndLine();
  // A run that wrote nothing (refused, failed or stopped before its first clip) leaves the
  // version-3 folder as the user had it, modification times included.
  if (!wrote) stores.LeaveFilesAsTheyAre();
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
    return RunTransfer(*options);
  } catch (const std::exception& e) {
    PrintFailure(e.what());
    return kExitFailure;
  }
}
