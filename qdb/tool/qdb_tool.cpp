// qdb-tool: command-line access to pieces of the QDB store for scripts and checks.
// Usage: qdb-tool <command> [arguments], qdb-tool --help, qdb-tool --version.
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/cleanup_on_signal.h"
#include "qdb/tool/commands.h"

namespace {

// Each command of kCommands appears with its argument synopsis and, indented below it, its
// summary.
void PrintUsage(std::ostream& out) {
  out << "usage: qdb-tool <command> [arguments]\n"
         "       qdb-tool --help | --version\n"
         "commands:\n";
  for (const qdb_tool::Command& command : qdb_tool::kCommands) {
    out << "  " << command.name << ' ' << command.arguments << "\n      " << command.summary
        << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Called before any command runs and so before any store is opened.
  platform::StartWorkFileCleanup();
  std::ios::sync_with_stdio(false);
  // Skips argv[0] when present; an argc of 0 leaves no arguments.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    PrintUsage(std::cerr);
    return qdb_tool::kExitUsage;
  }
  // Help goes to stdout with status 0; a missing or unknown command prints the same text on stderr
  // with status 2.
  if (args[0] == "--help" || args[0] == "-h") {
    PrintUsage(std::cout);
    return qdb_tool::kExitOk;
  }
  if (args[0] == "--version") {
    std::cout << "qdb-tool " << QDB_TOOL_VERSION << '\n';
    return qdb_tool::kExitOk;
  }
  // Commands are matched by exact name in kCommands order.
  for (const qdb_tool::Command& command : qdb_tool::kCommands) {
    if (command.name == args[0]) {
      const qdb_tool::Streams io{std::cin, std::cout, std::cerr};
      // The command receives only the arguments after its name.
      return command.run(std::span(args).subspan(1), io);
    }
  }
  std::cerr << "qdb-tool: unknown command '" << args[0] << "'\n";
  PrintUsage(std::cerr);
  return qdb_tool::kExitUsage;
}
