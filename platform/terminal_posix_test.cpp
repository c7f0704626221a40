// The terminal on POSIX: a stream on a file is no terminal, and a process without a
// controlling terminal gets no prompt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal.h"

TEST(Terminal, StreamOnAFileIsNoTerminal) {
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const int null = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);
  ASSERT_EQ(::dup2(null, STDIN_FILENO), STDIN_FILENO);
  const bool terminal = platform::IsTerminal(platform::StandardStream::kInput);
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(null);
  EXPECT_FALSE(terminal);
}

// A process without a controlling terminal (a new session) gets no prompt.
TEST(Terminal, NoControllingTerminalGivesNoSecret) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    _exit(platform::ReadSecretLine("Password: ").has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
