// Sample data sets for tests that run brevillon-transfer-cli as a user would (through
// program_run.h): a fresh folder made by brevillon-make-sample, or one whose version-3 files
// are rewritten password-protected.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/run/setup_checks.h"
#include "app/sample/sample_data.h"
#include "app/v4/target_database.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

inline constexpr int kSampleClips = 12;
inline const char* const kV3Files[] = {"brevillon.qdb", "clipdata.qdb", "hotkeys.qdb", "notes.qdb"};

const std::string& CliProgram();
const std::string& MakeSampleProgram();

// A fresh sample data set (the twelve clips) in a test folder.
struct TSample {
  TTestDir dir;
  const std::string config = dir.File("config");
  const std::string v3 = SampleV3Folder(dir.File("sample"));
  const std::string v4 = SampleV4Folder(dir.File("sample"));
  const std::string db = TargetDatabasePath(v4);
  explicit TSample(std::vector<std::string> make_args = {});
  // Runs the CLI with "--v3 v3 --v4 v4" before args.
  TProgramResult Run(std::vector<std::string> args);
};

// A sample folder whose version-3 files are rewritten with the given passwords, beside an
// unprotected copy of the same folder.
struct TProtectedSample {
  std::string v3, v4, plain_v3, plain_v4;
};
TProtectedSample MakeProtectedSample(const TTestDir& dir,
                                     const std::map<std::string, std::string>& passwords);

// The record a run's ending names ("The record of this run, ... is PATH." on a line of its
// own), or "" when it names none.
std::string RecordNamed(const std::string& output);
// The output without that line.
std::string WithoutRecordLine(const std::string& output);

// count(*) of what (a table, with a WHERE clause if needed) in the database.
std::int64_t CountRows(const std::string& db, const std::string& what);
