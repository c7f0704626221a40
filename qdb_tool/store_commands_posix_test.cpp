// qdb-tool's password prompt on a pseudo-terminal, and a salvage killed on its way (POSIX only).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qdb/testing/qdb_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminal_reader.h"

namespace {

constexpr const char* kPassword = "s3cr3t-pw";

TEST(StoreCommandsPosixTest, AsksForThePasswordOnTheTerminalWithoutEcho) {
  TTestDir dir;
  TBuildOptions options;
  options.Password = kPassword;
  const std::string prot = dir.File("prot.qdb");
  WriteQdb(prot, {{"one", "protected bytes"}}, options);
  const std::string out = dir.File("stdout");

  int master = -1;
  const int pid = StartOnTerminal({BuiltProgram("qdb-tool"), "get", prot, "one"}, out, master);
  if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
  std::string terminal;
  const bool prompted = ReadUntil(master, terminal, "Password for " + prot + ": ");
  if (prompted) {
    const std::string line = std::string(kPassword) + "\n";
    EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ReadUntil(master, terminal, "");
  }
  close(master);
  const int status = WaitForExit(pid);
  ASSERT_TRUE(prompted) << terminal;
  EXPECT_EQ(status, 0) << terminal;
  EXPECT_EQ(ReadFileBytes(out), "protected bytes");
  EXPECT_EQ(terminal.find(kPassword), std::string::npos) << "the password was echoed";
}

// A salvage killed on its way leaves nothing at OUT that reads as a copy (OUT is missing, or
// it is the whole copy), and the next start of a program of ours removes what the salvage had
// begun beside OUT.
TEST(StoreCommandsPosixTest, AKilledSalvageLeavesNoCopyThatLooksFinished) {
  TTestDir dir;
  constexpr int kItems = 600;
  std::vector<TBuildItem> items;
  for (int i = 0; i < kItems; ++i) {
    items.push_back({"key" + std::to_string(100000 + i), std::string(32768, 'a' + i % 26)});
  }
  TBuildOptions options;
  options.EntryCount = kItems - 1;  // damaged: the one beyond the count is recovered
  const std::string damaged = dir.File("damaged.qdb");
  WriteQdb(damaged, items, options);
  const std::string out = dir.File("copy.qdb");

  const TStartedProgram started = StartProgram(BuiltProgram("qdb-tool"), {"salvage", damaged, out},
                                               dir.Path(), dir.File("config"));
  ASSERT_NE(started.Id(), 0);
  const auto pid = static_cast<pid_t>(started.Id());
  bool begun = false;
  for (int i = 0; i < 30000 && !begun; ++i) {
    begun = std::filesystem::exists(out + ".partial");
    if (!begun) usleep(1000);
  }
  kill(pid, SIGKILL);
  FinishProgram(started);
  ASSERT_TRUE(begun) << "the salvage never began its copy";

  if (std::filesystem::exists(out)) {
    const TProgramResult check =
        RunProgram(BuiltProgram("qdb-tool"), {"check", out}, dir.Path(), dir.File("config"));
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("ok, " + std::to_string(kItems) + " items"), std::string::npos)
        << check.out;
  }
  // Any start of a program of ours sweeps what the killed one left.
  RunProgram(BuiltProgram("qdb-tool"), {"list", damaged}, dir.Path(), dir.File("config"));
  EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
}

}  // namespace
