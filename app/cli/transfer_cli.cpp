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

#include <CLI/CLI.hpp>
#include <algorithm>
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
#include "app/run/run_record.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/run/undo_run.h"
#include "app/run/write_checks.h"
#include "app/v4/target_database.h"
#include "platform/cleanup_on_signal.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/program_arguments.h"
#include "platform/settings.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "qdb/key_text.h"
#include "qdb/store_passwords.h"
#include "terminal/console_password.h"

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
    "                              [--password-file PATH] [--record FILE]\n"
    "       brevillon-transfer-cli --undo RECORD [--dry-run] [--quiet] [--record FILE]\n";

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
         "--allow-duplicates; damaged data without --keep-going; another transfer on either\n"
         "folder; a folder that cannot be written; too little free space, an estimate; a\n"
         "database that refuses the first clip, tried in a transaction rolled back at once),\n"
         "3 damaged data with --keep-going. A row refused only for its own values shows only\n"
         "when the run writes it.\n"
         "Every run that writes keeps a record (UTF-8 text: the counts, every clip skipped or\n"
         "damaged by key, every row written with a digest of it) in\n"
         "$XDG_STATE_HOME/brevillon-transfer/records (or ~/.local/state/brevillon-transfer/\n"
         "records; on Windows %LOCALAPPDATA%\\Brevillon Data Transfer\\records), one file per\n"
         "run named by its date and time, or in --record FILE; the ending names it and lists at\n"
         "most 20 clips per cause, the rest being in the record.\n"
         "--undo RECORD removes the rows that transfer wrote and that still hold exactly what it\n"
         "wrote (checked by row id inside each short transaction), keeps and lists those changed\n"
         "since, counts those gone, refuses a record of another database and never runs beside a\n"
         "transfer; run again, it finishes a stopped undo. Exit status: 0 all removed (or already\n"
         "gone), 3 some kept, 1 a failure or a refusal, 130 stopped.";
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
  std::optional<std::string> Record;  // --record FILE (a full path once parsed)
  std::optional<std::string> Undo;    // --undo RECORD (a full path once parsed)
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
  app.add_option("--record", options.Record,
                 "keep the record of the run in FILE (by default every run that writes keeps one "
                 "in the records folder, see below; a dry run keeps one only with this option)")
      ->type_name("FILE");
  app.add_option("--undo", options.Undo,
                 "take back the transfer that RECORD is the record of: remove the rows it wrote "
                 "that are unchanged since (with --dry-run: say what would be removed)")
      ->type_name("RECORD");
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
  for (std::optional<std::string>* file : {&options.Record, &options.Undo}) {
    if (*file && (*file)->empty()) throw TUsageError{"--record and --undo need a file name"};
    if (*file) **file = platform::ExpandFileName(**file);
  }
  if (options.Undo) {
    if (options.ListCategories || options.CategoryId || options.Category || options.V3 ||
        options.V4 || options.SkipExisting || options.AllowDuplicates || options.KeepGoing ||
        options.Fast || options.ReadOnly || options.PasswordFile) {
      throw TUsageError{"--undo takes only --dry-run, --quiet and --record"};
    }
    return options;
  }
  if (!options.ListCategories && !options.CategoryId && !options.Category) {
    throw TUsageError{"give --list-categories, --category-id, --category or --undo"};
  }
  if (options.ListCategories && (options.SkipExisting || options.AllowDuplicates ||
                                 options.KeepGoing || options.DryRun || options.Record)) {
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
class TCliView final : public ITransferView, public IUndoView {
 public:
  explicit TCliView(const TOptions& options)
      : options_(options), terminal_(platform::IsTerminal(platform::StandardStream::kError)) {}

  // When the work began, as the record says it.
  const std::string& Started() const { return started_; }
  // The run's record once one was written (the end rewrites the same file).
  std::string record_path;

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
  std::string started_ = RecordTimeNow();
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
void PrintRefusal(const TScanSummary& scan, bool declined, const std::string& category,
                  const std::string& record_path = {}) {
  if (declined) {
    PrintFailure(ExistingRefusal(scan, category));
    return;
  }
  for (const std::string& line : CappedClipLines(DamageLines(scan), kClipLinesShown, record_path)) {
    PrintFailure(line);
  }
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

// The options as given, for the record.
std::string OptionsText(const TOptions& options) {
  std::string text;
  auto add = [&text](bool given, const std::string& option) {
    if (!given) return;
    if (!text.empty()) text += ' ';
    text += option;
  };
  add(options.CategoryId.has_value(),
      "--category-id " + std::to_string(options.CategoryId.value_or(0)));
  add(options.Category.has_value(), "--category " + options.Category.value_or(""));
  add(options.SkipExisting, "--skip-existing");
  add(options.AllowDuplicates, "--allow-duplicates");
  add(options.KeepGoing, "--keep-going");
  add(options.DryRun, "--dry-run");
  add(options.Fast, "--fast");
  add(options.ReadOnly, "--read-only");
  add(options.Quiet, "--quiet");
  add(options.PasswordFile.has_value(), "--password-file " + options.PasswordFile.value_or(""));
  add(options.Record.has_value(), "--record " + options.Record.value_or(""));
  add(options.Undo.has_value(), "--undo " + options.Undo.value_or(""));
  return text;
}

// What every record of this program holds about the program and the run's start.
TRunRecord BaseRecord(const TCliView& view, const TOptions& options, const char* kind) {
  TRunRecord record;
  record.Kind = kind;
  record.Program = std::string(kProgram) + " " + kProgramVersion;
  record.Started = view.Started();
  record.V3Folder = options.V3.value_or("");
  record.V4Folder = options.V4.value_or("");
  record.Mode = options.Fast ? "fast" : "default";
  record.Options = OptionsText(options);
  return record;
}

// Writes the record where --record says or in the records folder; its full path, or "" (and a
// line on stderr saying why) when it could not be written. A record that cannot be kept does
// not change the run's outcome: what was written is in the database all the same.
std::string KeepRecord(TCliView& view, const TOptions& options, TRunRecord record) {
  std::string problem;
  const std::string& chosen =
      view.record_path.empty() ? options.Record.value_or("") : view.record_path;
  const std::string path = KeepRecord(std::move(record), chosen, problem);
  if (path.empty()) {
    view.Fail(problem + " Give --record FILE to keep the record where it can be written.");
  }
  if (!path.empty()) view.record_path = path;
  return path;
}

// The record of a transfer that got as far as writing; its path, or "" when none was kept.
std::string TransferRecord(TCliView& view, const TOptions& options, const TTransferReport& report,
                           int status) {
  if (!report.WritingBegan) return {};
  TRunRecord record = BaseRecord(view, options, "transfer");
  FillFromReport(record, report);
  record.ExitStatus = status;
  return KeepRecord(view, options, std::move(record));
}

// The dry run's record (only with --record): what the scan found, the damaged clips by key,
// and the outcome the run would have.
void DryRunRecord(TCliView& view, const TOptions& options, const TCategory& category,
                  const TScanSummary& summary, const std::string& outcome, int status) {
  if (!options.Record) return;
  TRunRecord record = BaseRecord(view, options, "dry run");
  record.Database = TargetDatabasePath(*options.V4);
  record.DatabaseIdentity = platform::FileIdentity(record.Database);
  record.Category = CategoryName(category);
  record.CatID = category.Id;
  record.Outcome = outcome;
  record.ExitStatus = status;
  record.Counts = {
      {"clips in the version-3 folder", summary.Clips},
      {"clips already there", summary.AlreadyThere},
      {"clips with damaged data", static_cast<std::int64_t>(summary.DamagedClips.size())}};
  const std::vector<std::string> lines = DamageLines(summary);
  const std::size_t first_clip = lines.size() - summary.DamagedClips.size();
  for (std::size_t i = 0; i < summary.DamagedClips.size(); ++i) {
    const std::string& line = lines[first_clip + i];
    const std::size_t after_key = line.find("':");
    record.Clips.push_back({"damaged", summary.DamagedClips[i].Key,
                            after_key == std::string::npos ? line : line.substr(after_key + 3)});
  }
  const std::string path = KeepRecord(view, options, std::move(record));
  if (!path.empty()) view.Out("The record of this dry run is " + path + ".");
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
  const std::string record = options.Record.value_or("");
  for (const std::string& line :
       CappedClipLines(ScanSummaryLines(summary, CategoryName(category), category.Id),
                       kClipLinesShown, record)) {
    view.Out(line);
  }
  const auto finish = [&](const char* outcome, int status) {
    DryRunRecord(view, options, category, summary, outcome, status);
    return status;
  };
  const char* const refused = "A run with these options would be refused:";
  if (summary.Encoding != kRequiredEncoding) {
    view.Fail(refused);
    PrintFailure(EncodingRefusal(TargetDatabasePath(*options.V4), summary.Encoding));
    return finish("would be refused", kExitFailure);
  }
  const bool keep_going = !summary.Damaged() || view.AskKeepGoing(summary);
  const bool declined = keep_going && summary.AlreadyThere > 0 &&
                        view.AskExisting(summary) == TExistingAnswer::kCancel;
  if (!keep_going || declined) {
    view.Fail(refused);
    PrintRefusal(summary, declined, CategoryName(category), record);
    return finish("would be refused", kExitFailure);
  }
  // What the run checks just before it writes: the free space, then its first clip, which the
  // dry run tries in a transaction rolled back at once.
  const bool skip_existing = summary.AlreadyThere > 0 && options.SkipExisting;
  const bool writes = std::any_of(scan.Clips.begin(), scan.Clips.end(), [&](const TClipPlan& clip) {
    return !clip.DetailsUnreadable && !(clip.AlreadyThere && skip_existing && !clip.CompleteRowId);
  });
  if (writes) {
    const std::string space = SpaceRefusal(summary, *options.V4);
    if (!space.empty()) {
      view.Fail(refused);
      PrintFailure(space);
      return finish("would be refused", kExitFailure);
    }
    const TTrialResult trial = TrialWrite(
        stores.Sources(), scan, TargetDatabasePath(*options.V4), category.Id, skip_existing,
        [&view](const TDatabaseWait& wait) { return view.WaitForDatabase(wait); });
    if (!trial.Ok()) {
      if (trial.Busy && platform::StopRequested()) {
        PrintFailure("Stopped: nothing was written.");
        return kExitStopped;
      }
      view.Fail("A run with these options would fail on its first clip (" + QuotedKey(trial.Key) +
                ", tried in a transaction that was rolled back at once):");
      PrintFailure(trial.Failure);
      PrintFailure(trial.Busy ? DatabaseBusyLine(false, TAdvice::kCommandLine)
                              : "The database " + TargetDatabasePath(*options.V4) +
                                    " does not take the rows the transfer writes. Nothing was "
                                    "written.");
      return finish("would fail", kExitFailure);
    }
  }
  if (summary.Damaged()) {
    view.Out(
        "A run with these options would write what can be read and end with exit status 3 "
        "(damaged data to look at).");
    return finish("would write what can be read", kExitPartial);
  }
  return finish("would go through", 0);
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
  wrote = WroteClips(report);
  view.EndLine();
  if (report.End == TTransferEnd::kCancelled) {
    PrintRefusal(report.Scan, report.Declined, report.Category);
    return kExitFailure;
  }
  TEndingFacts ending = EndingFacts(report);
  int status = ending.ToLookAt ? kExitPartial : 0;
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

// --undo RECORD: the transfer the record names taken back (app/run/undo_run.h), under the same
// lock as a transfer of its database, with a record of its own.
int UndoTransfer(const TOptions& options) {
  const std::string& record_path = *options.Undo;
  TRunRecord undone;
  try {
    undone = ReadRecord(record_path);
  } catch (const ERecordError& e) {
    PrintFailure(e.what());
    return kExitFailure;
  }
  const std::string refusal = UndoRefusal(undone, record_path);
  if (!refusal.empty()) {
    PrintFailure(refusal);
    return kExitFailure;
  }
  TRunLocks locks;
  const std::string locked = locks.Take(undone.V3Folder, undone.V4Folder, /*read_only=*/true);
  if (!locked.empty()) {
    PrintFailure(locked);
    return kExitFailure;
  }
  platform::InstallStopHandlers();
  TCliView view(options);
  TUndoReport report;
  try {
    report = RunUndo(view, undone, options.DryRun);
  } catch (const ETargetDatabaseError& e) {
    view.Fail(e.what());
    if (e.Busy() && platform::StopRequested()) return kExitStopped;
    if (e.Busy()) PrintFailure(DatabaseBusyLine(false, TAdvice::kCommandLine));
    return kExitFailure;
  }
  view.EndLine();
  int status = report.Kept.empty() ? 0 : kExitPartial;
  if (report.End == TUndoEnd::kStopped) status = kExitStopped;
  if (report.End == TUndoEnd::kFailed) status = kExitFailure;
  std::string own;
  if (!options.DryRun || options.Record) {
    TRunRecord record = BaseRecord(view, options, options.DryRun ? "dry run of an undo" : "undo");
    record.V3Folder = undone.V3Folder;
    record.V4Folder = undone.V4Folder;
    record.Mode = "default";
    FillUndoRecord(record, report, record_path);
    record.Outcome = report.End == TUndoEnd::kFailed    ? "failed"
                     : report.End == TUndoEnd::kStopped ? "stopped"
                                                        : "done";
    record.ExitStatus = status;
    own = KeepRecord(view, options, std::move(record));
  }
  for (const std::string& line : UndoEndingLines(report, record_path, own)) {
    if (status == kExitFailure || status == kExitStopped) {
      PrintFailure(line);
    } else {
      view.Out(line);
    }
  }
  return status;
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
    TEndingFacts ending = EndingFacts(e.Report());
    ending.Record = TransferRecord(view, options, e.Report(), kExitFailure);
    for (const std::string& line : EndingLines(ending)) {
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
    return options->Undo ? UndoTransfer(*options) : RunTransfer(*options);
  } catch (const std::exception& e) {
    PrintFailure(e.what());
    return kExitFailure;
  }
}
