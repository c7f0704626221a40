// The command line of brevillon-transfer-cli: its options (TOptions), how they are read and
// checked (ParseOptions; a command line that cannot be used raises TUsageError), the usage lines
// a usage error shows, and the options as a run's record names them (OptionsText).
// Every option may be given once. The folders default to the DataDir setting, and every folder
// and file the options name is a full path once parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kProgram = "brevillon-transfer-cli";

inline constexpr const char* kUsage =
    "Usage: brevillon-transfer-cli [--v3 DIR] [--v4 DIR] --list-categories\n"
    "       brevillon-transfer-cli [--v3 DIR] [--v4 DIR] (--category-id N | --category NAME)\n"
    "                              [--skip-existing | --allow-duplicates] [--keep-going]\n"
    "                              [--dry-run] [--fast] [--read-only] [--quiet]\n"
    "                              [--password-file PATH] [--record FILE]\n"
    "       brevillon-transfer-cli --undo RECORD [--dry-run] [--quiet] [--record FILE]\n";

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

// Raised for a command line that cannot be used.
struct TUsageError {
  std::string Text;
};

// The options read from the command line; nullopt when --help or --version was answered (on
// stdout).
std::optional<TOptions> ParseOptions(int argc, char** argv);

// The options as given, for the record.
std::string OptionsText(const TOptions& options);
