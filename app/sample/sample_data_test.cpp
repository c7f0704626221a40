#include "app/sample/sample_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdb/testing/qdb_builder.h"
#include "tests/support/cli_samples.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

// The clip-by-clip writer of large samples gives the very files of the general one.
TEST(SampleData, GeneratedSampleIsWrittenAsTheGeneralWriterWritesIt) {
  for (const int count : {7, 300}) {
    SCOPED_TRACE(count);
    TTestDir dir;
    WriteSample(dir.File("whole"), GeneratedClips(count, 100));
    WriteGeneratedSample(dir.File("streamed"), count, 100);
    for (const char* name : {kDetailsFileName, kItemsFileName, kHotkeysFileName, kNotesFileName}) {
      SCOPED_TRACE(name);
      const std::string whole = ReadFileBytes(DataFilePath(dir.File("whole/v3"), name));
      EXPECT_GT(whole.size(), 20u);  // more than an empty container
      EXPECT_EQ(ReadFileBytes(DataFilePath(dir.File("streamed/v3"), name)), whole);
    }
  }
}

TEST(SampleData, GeneratedSampleRefusesAnExistingDataSet) {
  TTestDir dir;
  WriteGeneratedSample(dir.Path(), 3, 10);
  const std::string before = ReadFileBytes(DataFilePath(dir.File("v3"), kItemsFileName));
  EXPECT_THROW(WriteGeneratedSample(dir.Path(), 5, 10), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(DataFilePath(dir.File("v3"), kItemsFileName)), before);
}

// With a password the four files hold the same items, protected by it.
TEST(SampleData, PasswordProtectsEveryVersion3File) {
  TTestDir dir;
  WriteSample(dir.File("plain"), SampleClips());
  WriteSample(dir.File("locked"), SampleClips(), "secret");
  for (const char* name : {kDetailsFileName, kItemsFileName, kHotkeysFileName, kNotesFileName}) {
    SCOPED_TRACE(name);
    const TParsedQdb plain = ParseQdb(ReadFileBytes(DataFilePath(dir.File("plain/v3"), name)));
    const std::string locked_bytes = ReadFileBytes(DataFilePath(dir.File("locked/v3"), name));
    EXPECT_NE(ParseQdb(locked_bytes).Data, plain.Data);  // enciphered on the disk
    const TParsedQdb locked = ParseQdb(locked_bytes, "secret");
    EXPECT_FALSE(plain.Protected);
    EXPECT_TRUE(locked.Protected);
    EXPECT_EQ(locked.Data, plain.Data);
    EXPECT_EQ(locked.Index, plain.Index);
  }
}

// brevillon-make-sample says what went wrong in its own words: the option or value it did not
// take, and for a folder it cannot write, the folder, the system's reason and what to do;
// never a library's bare "filesystem error".
TEST(SampleData, TheSampleMakerNamesWhatWentWrong) {
  TTestDir dir;
  const std::string file = dir.File("a-file");
  WriteFileBytes(file, "not a folder");
  const std::string under_file = file + platform::kPathSeparator + "sample";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string starts;
  } cases[] = {
      {{"--bogus", "x"}, 2, "brevillon-make-sample: unknown option --bogus\nUsage: "},
      {{"x", "--clips"}, 2, "brevillon-make-sample: --clips needs a value\n"},
      {{"--clips", "0", "x"},
       2,
       "brevillon-make-sample: --clips expects a count from 1 to 1000000, not \"0\"\n"},
      {{"one", "two"},
       2,
       "brevillon-make-sample: give only one folder (\"one\" and \"two\" were given)\n"},
      {{under_file},
       1,
       "brevillon-make-sample: cannot write the sample into " + under_file + " (at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const TProgramResult result = RunProgram(MakeSampleProgram(), c.args, dir.Path(), dir.Path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.rfind(c.starts, 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("filesystem error"), std::string::npos) << result.err;
  }
}

}  // namespace
