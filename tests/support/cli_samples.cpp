/*
 * Builds and runs the sample data sets for the CLI tests. Each program path is resolved once and
 * kept in a function-local static. TSample makes a fresh sample with brevillon-make-sample and
 * runs the CLI on its version-3 and version-4 folders. MakeProtectedSample copies a sample aside,
 * then rewrites chosen version-3 files with passwords. The record-line helpers pick apart the
 * CLI's closing output.
 */
#include "tests/support/cli_samples.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/sample/sample_v4.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/store_items.h"

const std::string& CliProgram() {
  static const std::string program = BuiltProgram("brevillon-transfer-cli");
  return program;
}

const std::string& MakeSampleProgram() {
  static const std::string program = BuiltProgram("brevillon-make-sample");
  return program;
}

TSample::TSample(std::vector<std::string> make_args) {
  // The sample folder path is always the last argument, after any make_args.
  make_args.push_back(dir.File("sample"));
  if (RunProgram(MakeSampleProgram(), make_args, dir.Path(), config).status != 0) {
    ADD_FAILURE() << "no sample";
  }
}

TProgramResult TSample::Run(std::vector<std::string> args) {
  // For example, args {"a"} become {"--v3", v3, "--v4", v4, "a"}.
  args.insert(args.begin(), {"--v3", v3, "--v4", v4});
  return RunProgram(CliProgram(), args, dir.Path(), config);
}

TProtectedSample MakeProtectedSample(const TTestDir& dir,
                                     const std::map<std::string, std::string>& passwords) {
  TProtectedSample s;
  const std::string sample = dir.File("sample"), plain = dir.File("plain");
  EXPECT_EQ(RunProgram(MakeSampleProgram(), {sample}, dir.Path(), dir.File("config")).status, 0);
  // The copy is taken before any file is protected, so plain_v3 and plain_v4 keep the unprotected
  // originals.
  std::filesystem::copy(sample, plain, std::filesystem::copy_options::recursive);
  s = {SampleV3Folder(sample), SampleV4Folder(sample), SampleV3Folder(plain),
       SampleV4Folder(plain)};
  for (const auto& [name, password] : passwords) {
    std::vector<TBuildItem> items;
    // Each named file's items are read from the still-unprotected file, then written back to the
    // same path protected with its password; files not in the map are left as they were.
    for (const auto& [key, bytes] : ReadAllItems(DataFilePath(s.v3, name))) {
      items.push_back({key, bytes});
    }
    TBuildOptions options;
    options.Password = password;
    options.Protect = true;
    WriteQdb(DataFilePath(s.v3, name), items, options);
  }
  return s;
}

std::int64_t CountRows(const std::string& db, const std::string& what) {
  return QuerySampleInt(db, "SELECT count(*) FROM " + what);
}

namespace {
constexpr const char* kRecordLine =
    "The record of this run, with every clip it wrote, skipped or could not read, is ";
}  // namespace

std::string RecordNamed(const std::string& output) {
  const std::size_t at = output.find(kRecordLine);
  if (at == std::string::npos) return {};
  const std::size_t start = at + std::string(kRecordLine).size();
  // For example, "...is /t/r.txt.\nDone" gives start just after the fixed text and end at ".\n",
  // so "/t/r.txt" is returned.
  std::size_t end = output.find(".\n", start);
  // The last sentence of a box ends the text.
  if (end == std::string::npos && output.ends_with(".")) end = output.size() - 1;
  // With neither ".\n" nor a final ".", the rest of the output is returned.
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string WithoutRecordLine(const std::string& output) {
  const std::size_t at = output.find(kRecordLine);
  if (at == std::string::npos) return output;
  const std::size_t end = output.find('\n', at);
  // The line's own newline is dropped too; if the line has no newline, everything from it on is
  // cut.
  return output.substr(0, at) + (end == std::string::npos ? "" : output.substr(end + 1));
}
