// qdb-tool's password prompt on a pseudo-terminal (POSIX only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/sample/qdb_builder.h"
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
  // Runs the tool with the pseudo-terminal as its controlling terminal and its stdout in out; a
  // negative pid means no pseudo-terminal could be had.
  const int pid = StartOnTerminal({BuiltProgram("qdb-tool"), "get", prot, "one"}, out, master);
  if (pid < 0) GTEST_SKIP() << "no pseudo-terminal available";
  std::string terminal;
  const bool prompted = ReadUntil(master, terminal, "Password for " + prot + ": ");
  if (prompted) {
    const std::string line = std::string(kPassword) + "\n";
    EXPECT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Collects what the terminal shows after the answer, for the echo check.
    ReadUntil(master, terminal, "");
  }
  close(master);
  const int status = WaitForExit(pid);
  // Asserted only after the child has been waited for, so a missing prompt still leaves it reaped.
  ASSERT_TRUE(prompted) << terminal;
  EXPECT_EQ(status, 0) << terminal;
  EXPECT_EQ(ReadFileBytes(out), "protected bytes");
  // A terminal echoes input unless the tool switches echo off.
  EXPECT_EQ(terminal.find(kPassword), std::string::npos) << "the password was echoed";
}

}  // namespace
