/*
 * Answers --help, -h and --version from the argument list alone, before any window or toolkit
 * starts; the help text is fixed here and the version line comes from ProgramAndVersion.
 */
#include "app/window/program_options.h"

#include "app/run/program_version.h"

namespace {

constexpr const char* kHelp =
    "Usage: brevillon-transfer [--help] [--version]\n"
    "Moves the clips of Brevillon 3 (the four QDB files of its data folder) into the Brevillon 4\n"
    "database (brevillon.db3 in its data folder), in a window: name both folders, press\n"
    "\"Next>>\", choose a category and press \"Start Transfer\". The folders start as the\n"
    "DataDir setting. The window needs a graphical display; without one, use\n"
    "brevillon-transfer-cli, the same transfer on the command line (brevillon-transfer-cli "
    "--help).\n";

}  // namespace

std::optional<std::string> WindowProgramAnswer(const std::vector<std::string>& arguments) {
  // Starts at 1 so argv[0] is never read as an option; the first match wins, so "--version --help"
  // gives the version.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--help" || arguments[i] == "-h") return std::string(kHelp);
    if (arguments[i] == "--version") {
      return ProgramAndVersion(kWindowProgram) + "\n";
    }
  }
  return std::nullopt;
}
