/*
 * Tests ReadPasswordFile only. Each table case writes raw bytes to a temporary file and expects
 * the first line back. A missing file must raise std::runtime_error whose message starts with the
 * path and ends with a worded reason.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    // Every case rewrites the same file, so no earlier content can leak into the next case.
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
    const std::string message = e.what();
    const std::string start = "cannot read the password file " + dir.File("none") + ": ";
    ASSERT_EQ(message.substr(0, start.size()), start);
    // The system's reason in words ("No such file or directory"), not a bare number.
    const std::string reason = message.substr(start.size());
    // More than five letters tells a reason in words apart from a bare error number.
    EXPECT_GT(std::count_if(reason.begin(), reason.end(),
                            [](unsigned char c) { return std::isalpha(c); }),
              5)
        << reason;
  }
}
