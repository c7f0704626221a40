#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

TEST(PasswordFile, FirstLineWithoutItsLineBreak) {
  TTestDir dir;
  const struct {
    const char* name;
    std::string content;
    std::string expected;
  } cases[] = {
      {"newline", "secret\nsecond line\n", "secret"},
      {"crlf", "secret\r\nsecond\r\n", "secret"},
      {"no line break", "secret", "secret"},
      {"carriage return at the end of the file stays", "secret\r", "secret\r"},
      {"empty file", "", ""},
      {"long line", std::string(1000, 'p') + "\n", std::string(1000, 'p')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("pw"), c.content);
    EXPECT_EQ(platform::ReadPasswordFile(dir.File("pw")), c.expected);
  }
}

TEST(PasswordFile, MissingFileSaysWhyInWords) {
  TTestDir dir;
  try {
    platform::ReadPasswordFile(dir.File("none"));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read the password file " + dir.File("none") + ": " + std::strerror(ENOENT));
  }
}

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
