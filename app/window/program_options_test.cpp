#include "app/window/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The window program's own options: the answer given before a window opens, or none.
TEST(WindowProgramOptions, HelpAndVersionAreAnsweredOtherArgumentsOpenTheWindow) {
  struct TCase {
    std::vector<std::string> arguments;
    const char* starts;  // nullptr: no answer, the window opens
  };
  const TCase cases[] = {
      {{"brevillon-transfer"}, nullptr},
      {{"brevillon-transfer", "--help"}, "Usage: brevillon-transfer [--help] [--version]\n"},
      {{"brevillon-transfer", "-h"}, "Usage: brevillon-transfer"},
      {{"brevillon-transfer", "--version"}, "brevillon-transfer 1.0.0\n"},
      {{"brevillon-transfer", "-platform", "offscreen", "--version"}, "brevillon-transfer 1.0.0"},
      {{"brevillon-transfer", "-platform", "offscreen"}, nullptr},
      // The program's own name is never read as an option.
      {{"--help"}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto answer = WindowProgramAnswer(c.arguments);
    if (c.starts == nullptr) {
      EXPECT_FALSE(answer.has_value());
    } else {
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->rfind(c.starts, 0), 0u) << *answer;
    }
  }
  // The help names the command-line twin for a machine without a display.
  EXPECT_NE(WindowProgramAnswer({"x", "--help"})->find("brevillon-transfer-cli"),
            std::string::npos);
}
