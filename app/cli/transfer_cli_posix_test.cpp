// The command line's POSIX-only cases: the password file's permission bits, the prompt on a
// pseudo-terminal, and a signal in the middle of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/sample/sample_v4.h"
#include "app/target_database.h"
#include "tests/support/cli_samples.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_reader.h"

namespace {

// A password file that others can read works, with a warning that does not show the password.
TEST(TransferCli, ReadablePasswordFileIsWarnedAbout) {
  TTestDir dir;
  const TProtectedSample sample = MakeProtectedSample(dir, {{"notes.qdb", "Zq9"}});
  const std::string path = dir.File("password");
  WriteFileBytes(path, "Zq9\n");
  chmod(path.c_str(), 0644);
  const TProgramResult result = RunProgram(CliProgram(),
                                    {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1",
                                     "--quiet", "--password-file", path},
                                    dir.Path(), dir.File("config"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("other users can read the password file " + path), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Zq9"), std::string::npos);
}

// On a terminal: the prompt names the file and hides what is typed; one answer serves every
// file with that password; a wrong answer is asked again, three wrong ones end the run.
TEST(TransferCli, AsksOnTheTerminal) {
  const struct {
    const char* name;
    std::vector<std::string> answers;
    int prompts;
    int status;
  } cases[] = {
      {"asked once for four files", {"s3cret"}, 1, 0},
      {"a wrong answer, then the right one", {"nope", "s3cret"}, 2, 0},
      {"three wrong answers", {"nope", "nein", "non"}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    std::map<std::string, std::string> passwords;
    for (const char* name : kV3Files) passwords[name] = "s3cret";
    const TProtectedSample sample = MakeProtectedSample(dir, passwords);
    const std::string out = dir.File("terminal-stdout");
    int master = -1;
    const int pid = StartOnTerminal({CliProgram(), "--v3", sample.v3, "--v4", sample.v4,
                                     "--category-id", "1", "--quiet"},
                                    out, master);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
    const std::string prompt = "Password for " + sample.v3 + "/brevillon.qdb: ";
    std::string terminal;
    int prompts = 0;
    for (const std::string& answer : c.answers) {
      if (!ReadUntil(master, terminal, prompt, prompts + 1)) break;
      ++prompts;
      const std::string line = answer + "\n";
      EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    ReadUntil(master, terminal, "", 0);
    close(master);
    const int status = WaitForExit(pid);
    EXPECT_EQ(prompts, c.prompts) << terminal;
    EXPECT_EQ(status, c.status) << terminal;
    for (const std::string& answer : c.answers) {
      EXPECT_EQ(terminal.find(answer), std::string::npos) << "echoed: " << terminal;
    }
    EXPECT_EQ(ReadStoredClips(TargetDatabasePath(sample.v4)).size(),
              c.status == 0 ? static_cast<std::size_t>(kSampleClips) : 0u);
  }
}


// SIGTERM in the middle of a run: the run ends after a whole clip, says what it wrote and
// exits 130; the version-3 files are still closed as usual.
TEST(TransferCliSignal, StopsBetweenClipsAndSaysWhatItWrote) {
  TSample sample({"--clips", "400", "--payload-size", "64"});
  TTestDir out;
  const TStartedProgram run = StartProgram(
      CliProgram(), {"--v3", sample.v3, "--v4", sample.v4, "--category-id", "1", "--read-only"},
      out.Path(), sample.config);
  ASSERT_NE(run.Id(), 0);
  // Signalled once the database file has grown, that is once writing has begun (it ends on
  // its own otherwise). Only the file's size is looked at: a reader would take the database's
  // lock and make the run's next insert fail as busy.
  const auto initial_size = std::filesystem::file_size(sample.db);
  for (int i = 0; i < 20000; ++i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(sample.db, error);
    if (!error && size > initial_size) break;
    usleep(500);
  }
  kill(static_cast<pid_t>(run.Id()), SIGTERM);
  const TProgramResult result = FinishProgram(run);
  if (result.status == 0) GTEST_SKIP() << "the run ended before the signal arrived";
  ASSERT_EQ(result.status, 130) << result.err;
  const std::int64_t rows = CountRows(sample.db, "CLIPDATA");
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 400);
  // Whole clips only: every row has its payload.
  EXPECT_EQ(CountRows(sample.db, "Blobs WHERE CLIPID IS NOT NULL"), rows);
  EXPECT_EQ(CountRows(sample.db, "Blobs"), rows);
  const std::string n = std::to_string(rows);
  EXPECT_EQ(result.out, "Finished inserting: " + n + " items\nVerified: " + n + " clips and " + n +
                            " payloads read back identical\n");
  EXPECT_NE(result.err.find("Stopped after " + n + " of 400 clips: " + n +
                            " clips written into category \"General\" (id 1), CLIPDATA rows 1 "
                            "to " +
                            n +
                            "; no clip was left half-written.\nRun again with "
                            "--skip-existing to write the remaining clips.\n"),
            std::string::npos)
      << result.err;
}


}  // namespace
