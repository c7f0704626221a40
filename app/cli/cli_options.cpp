/*
 * Builds the CLI11 parser, turns its errors into this program's own usage messages and settles the
 * parsed values. ParseOptions registers every option on one TOptions, parses, then reads the
 * category id strictly and expands file names to full paths. An --undo run is then checked against
 * the transfer options. Any other run must list categories or name one, and it takes its folders
 * from the DataDir setting when they are not given. OptionsText turns the settled options back
 * into one line for a run's record.
 */
#include "app/cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <limits>
#include <memory>

#include "app/run/program_version.h"
#include "app/v4/write_mode.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace {

constexpr const char* kDescription =
    "Moves the clips of Brevillon 3 (brevillon.qdb, clipdata.qdb, hotkeys.qdb and notes.qdb in\n"
    "the version-3 folder) into the Brevillon 4 database (brevillon.db3 in the version-4\n"
    "folder): one CLIPDATA row per clip and one Blobs row per payload, in the chosen category.\n";

// The help's closing text; the write mode's figures come from app/v4/write_mode.h.
std::string Footer() {
  // BREVILLON_BUSY_BOUND sits between string literals with no operator, so it must itself be a
  // string literal that the compiler joins to its neighbours. BatchClipsText is a std::string, so
  // it is joined with +.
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

// Options shown with their value's name only (CLI11 would add the exclusions there too; the
// help's footer and the usage lines say which options go together).
class THelpFormatter final : public CLI::Formatter {
 public:
  // Flags have an empty type name, so nothing follows their name. An option that takes a value
  // shows only " NAME", replacing CLI11's default text.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_name().empty() ? std::string() : " " + option->get_type_name();
  }
};

// The problem of a command line CLI11 refused, in the words this program has always used.
std::string UsageProblem(const CLI::ParseError& error, CLI::App& app) {
  // A repeated option is looked for before the kind of error, so its message is the one shown,
  // whatever CLI11 raised for it.
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 1) return option->get_name() + " may be given only once";
  }
  // ExtrasError leaves the unparsed arguments in remaining(), and only the first is named. For
  // example, "--foo x" gives "unknown option --foo", and a bare "x" gives "unexpected argument x".
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !app.remaining().empty()) {
    const std::string first = app.remaining().front();
    return (first.starts_with('-') ? "unknown option " : "unexpected argument ") + first;
  }
  // Three exclusions are set up: skip/duplicates, list against id and name, and id/name. The
  // message is searched for option names, so one naming neither --skip-existing nor
  // --list-categories can only be id against name.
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
  // The --password-file check is the only validator added here, so any other conversion or
  // validation error is reported as the category id's.
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
      dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    if (std::string(error.what()).find("--password-file") != std::string::npos) {
      return "--password-file needs a file name";
    }
    return "--category-id needs a decimal integer";
  }
  // A value-taking option given without its value is found by the "NAME:" prefix of CLI11's
  // message. Flags, which have no type name, are passed over.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    for (const CLI::Option* option : app.get_options()) {
      if (option->get_type_name().empty()) continue;
      if (std::string(error.what()).starts_with(option->get_name() + ":")) {
        return option->get_name() + " needs a value";
      }
    }
  }
  // Any other error keeps CLI11's own text.
  return error.what();
}

// A category id as --list-categories shows it: decimal digits, perhaps after a minus sign, that
// fit a 64-bit integer. Anything else ("0x1", "1x", " 1", a 20-digit number) is nullopt: a
// clamped or guessed id could put the clips into another category.
std::optional<std::int64_t> ParseCategoryId(const std::string& text) {
  // At most 19 digits pass. The largest 64-bit value, 9223372036854775807, has 19 digits, so a
  // 20-digit string is refused before any arithmetic, and so is a lone "-" or an empty string.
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
  // A positive number that builds the minimum has no 64-bit negation. For example,
  // "9223372036854775808" gets this far and is refused here.
  if (digits_at == 0) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

// A flag; given twice it is refused like any other option (CLI11's flags keep the last use).
CLI::Option* AddFlag(CLI::App& app, const std::string& name, bool& value,
                     const std::string& description) {
  // The Throw policy makes a second use a parse error, and UsageProblem names that error through
  // the option's count.
  return app.add_flag(name, value, description)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

// The help: the description, the version, the footer, each option with its value's name.
void DescribeProgram(CLI::App& app) {
  // This is set before any option is added, so every option added afterwards inherits the
  // throw-on-repeat policy, not only the flags.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.set_version_flag("--version", ProgramAndVersion(kProgram));
  app.footer(Footer());
  app.formatter(std::make_shared<THelpFormatter>());
  app.get_formatter()->column_width(22);
}

// The folders and the category: --list-categories, or one of --category-id and --category.
void AddFolderAndCategoryOptions(CLI::App& app, TOptions& options) {
  app.add_option("--v3", options.V3, "the Brevillon 3.x data folder")->type_name("DIR");
  app.add_option("--v4", options.V4, "the Brevillon 4.x data folder")->type_name("DIR");
  CLI::Option* list = AddFlag(
      app, "--list-categories", options.ListCategories,
      "print the version-4 categories, one per line (\"NAME - InternalID:ID\"), and leave the "
      "version-3 folder as it is");
  // The id is kept as text so that ParseCategoryId, not CLI11's conversion, decides which ids are
  // valid.
  CLI::Option* id = app.add_option("--category-id", options.CategoryIdText,
                                   "import into the category whose id is N (a decimal integer)")
                        ->type_name("N");
  CLI::Option* name =
      app.add_option("--category", options.Category, "import into the one category named NAME")
          ->type_name("NAME");
  // These exclusions make CLI11 raise the ExcludesError that UsageProblem words as a pair.
  id->excludes(name);
  list->excludes(id)->excludes(name);
}

// How the transfer writes and what it does with clips already there and with damaged data.
void AddTransferOptions(CLI::App& app, TOptions& options) {
  AddFlag(app, "--read-only", options.ReadOnly, "leave the version-3 folder exactly as it is");
  AddFlag(app, "--fast", options.Fast,
          "write whole clips in transactions of " + BatchClipsText() +
              " with no pause (use it with Brevillon 4 closed, see below)");
  AddFlag(app, "--quiet", options.Quiet, "print no progress");
  app.add_option("--password-file", options.PasswordFile,
                 "read the password of protected version-3 files from the first line of PATH "
                 "(instead of asking on the terminal); keep the file private")
      ->type_name("PATH")
      ->check([](const std::string& path) {
        // CLI11 takes an empty string as success. A non-empty one becomes the ValidationError that
        // UsageProblem recognises by the option's name.
        return path.empty() ? std::string("--password-file needs a file name") : std::string();
      });
  CLI::Option* skip =
      AddFlag(app, "--skip-existing", options.SkipExisting,
              "write only the clips not already in the category (an earlier run wrote the others)");
  CLI::Option* duplicates = AddFlag(app, "--allow-duplicates", options.AllowDuplicates,
                                    "write every clip, even those already in the category");
  // This is the third exclusion, reported as "give either --skip-existing or --allow-duplicates".
  skip->excludes(duplicates);
  AddFlag(app, "--keep-going", options.KeepGoing,
          "with damaged data, write what can be read and list the clips skipped, written in "
          "part or recovered");
  AddFlag(app, "--dry-run", options.DryRun,
          "open everything read-only, check and scan, print what a run would write; write "
          "nothing");
}

// The run's record, and the undo of an earlier run.
void AddRecordOptions(CLI::App& app, TOptions& options) {
  app.add_option("--record", options.Record,
                 "keep the record of the run in FILE (by default every run that writes keeps one "
                 "in the records folder, see below; a dry run keeps one only with this option)")
      ->type_name("FILE");
  app.add_option("--undo", options.Undo,
                 "take back the transfer that RECORD is the record of: remove the rows it wrote "
                 "that are unchanged since (with --dry-run: say what would be removed)")
      ->type_name("RECORD");
}

// --category-id read strictly; --record and --undo made full paths.
void ReadValues(TOptions& options) {
  // A failed strict read is a usage error that quotes the text as it was typed, including spaces
  // or a "0x" prefix.
  if (options.CategoryIdText) {
    options.CategoryId = ParseCategoryId(*options.CategoryIdText);
    if (!options.CategoryId) {
      throw TUsageError{
          "--category-id needs a decimal integer such as 12 (as --list-categories "
          "shows it), not \"" +
          *options.CategoryIdText + "\""};
    }
  }
  // An empty file name is refused before expansion. An accepted one becomes a full path, so later
  // messages and the record name where the file really is.
  for (std::optional<std::string>* file : {&options.Record, &options.Undo}) {
    if (*file && (*file)->empty()) throw TUsageError{"--record and --undo need a file name"};
    if (*file) **file = platform::ExpandFileName(**file);
  }
}

// An undo run takes no folder, category or transfer option. --dry-run, --quiet and --record are
// the ones not checked here, so they may go with it.
void CheckUndoOptions(const TOptions& options) {
  if (options.ListCategories || options.CategoryId || options.Category || options.V3 ||
      options.V4 || options.SkipExisting || options.AllowDuplicates || options.KeepGoing ||
      options.Fast || options.ReadOnly || options.PasswordFile) {
    throw TUsageError{"--undo takes only --dry-run, --quiet and --record"};
  }
}

void CheckTransferOptions(const TOptions& options) {
  // Parsing's exclusions already keep id, name and listing apart, so this only demands that at
  // least one is given.
  if (!options.ListCategories && !options.CategoryId && !options.Category) {
    throw TUsageError{"give --list-categories, --category-id, --category or --undo"};
  }
  // Only options about what a transfer writes or records are refused beside --list-categories.
  // --read-only, --fast, --quiet and --password-file pass this check.
  if (options.ListCategories && (options.SkipExisting || options.AllowDuplicates ||
                                 options.KeepGoing || options.DryRun || options.Record)) {
    throw TUsageError{"--list-categories writes nothing: it takes no transfer option"};
  }
}

// A folder not given is the DataDir setting's; every message names the full path, whatever
// was typed.
void SettleFolders(TOptions& options) {
  // The setting is read only when a folder is missing. The FromDataDir flags are set before the
  // folders are filled in, so they still tell which folders came from the setting.
  if (!options.V3 || !options.V4) {
    const std::string data_dir = platform::ReadSettingsFolder("DataDir");
    options.V3FromDataDir = !options.V3;
    options.V4FromDataDir = !options.V4;
    if (!options.V3) options.V3 = data_dir;
    if (!options.V4) options.V4 = data_dir;
  }
  // An empty folder (the setting not set) stays empty rather than being expanded, so later code
  // can tell that no folder is known.
  for (std::string* folder : {&*options.V3, &*options.V4}) {
    if (!folder->empty()) *folder = platform::ExpandFileName(*folder);
  }
}

}  // namespace

std::optional<TOptions> ParseOptions(int argc, char** argv) {
  TOptions options;
  CLI::App app(kDescription, kProgram);
  DescribeProgram(app);
  AddFolderAndCategoryOptions(app, options);
  AddTransferOptions(app, options);
  AddRecordOptions(app, options);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& answered) {
    // CLI::Success is raised for --help and --version. app.exit prints the answer, and nullopt
    // tells the caller there is nothing left to run.
    app.exit(answered);  // --help or --version, on stdout
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    // Every other parse error becomes a TUsageError in this program's words, raised rather than
    // printed here.
    throw TUsageError{UsageProblem(error, app)};
  }
  // The strict id read comes before the undo check, so "--undo R --category-id x" reports the bad
  // id rather than the undo rule.
  ReadValues(options);
  if (options.Undo) {
    CheckUndoOptions(options);
  } else {
    CheckTransferOptions(options);
    // Folders are settled only for runs other than undo. An undo run takes no folder option, and
    // CheckUndoOptions refuses one.
    SettleFolders(options);
  }
  return options;
}

// The options as given, for the record.
std::string OptionsText(const TOptions& options) {
  std::string text;
  // Adds an option's text only when it was given, with one space between options and none at the
  // start.
  auto add = [&text](bool given, const std::string& option) {
    if (!given) return;
    if (!text.empty()) text += ' ';
    text += option;
  };
  // The id is written as parsed, not as typed. For example, "007" shows as 7 and "-0" as 0.
  // value_or keeps the unused text valid when the option is absent.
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
  // Only the password file's path goes into the line. --v3 and --v4 are not added, because
  // BaseRecord keeps the folders in fields of their own.
  add(options.PasswordFile.has_value(), "--password-file " + options.PasswordFile.value_or(""));
  add(options.Record.has_value(), "--record " + options.Record.value_or(""));
  add(options.Undo.has_value(), "--undo " + options.Undo.value_or(""));
  return text;
}
