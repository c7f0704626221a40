// qdb-tool: command-line access to pieces of the QDB store for scripts and checks.
// Usage: qdb-tool <command> [arguments], qdb-tool --help, qdb-tool --version.
// The command line is parsed with CLI11, each subcommand declaring its own options and
// operands (commands.h). A usage error prints one line naming the problem and the usage on
// stderr, and exits 2, before any file is opened.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/cleanup_on_signal.h"
#include "platform/program_arguments.h"
#include "qdb_tool/commands.h"
#include "qdb_tool/store_arguments.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "usage: qdb-tool <command> [arguments]\n"
         "       qdb-tool --help | --version\n"
         "commands:\n";
  for (const qdb_tool::Command& command : qdb_tool::kCommands) {
    out << "  " << command.name << ' ' << command.arguments << "\n      " << command.summary
        << '\n';
  }
}

// The problem in the words this tool has always used, for the errors users meet most.
std::string Reason(const CLI::ParseError& error, CLI::App& tool, CLI::App* command) {
  if (command == nullptr && !tool.remaining().empty()) {
    return "unknown command '" + tool.remaining().front() + "'";
  }
  CLI::App& where = command != nullptr ? *command : tool;
  for (const CLI::Option* option : where.get_options()) {
    if (option->count() > 1) return option->get_name() + " may be given only once";
  }
  std::vector<std::string> extra = where.remaining();
  if (extra.empty()) extra = tool.remaining();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extra.empty()) {
    if (extra.front().starts_with('-')) return "unknown option '" + extra.front() + "'";
    return "too many operands";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    return command == nullptr ? "no command given" : "missing operand";
  }
  const std::string text = error.what();
  if (text.find("--password-file") != std::string::npos) return qdb_tool::kPasswordFileNeedsName;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  platform::TProgramArguments arguments(argc, argv);
  platform::StartWorkFileCleanup();
  std::ios::sync_with_stdio(false);
  CLI::App tool("Command-line access to pieces of the QDB store.", "qdb-tool");
  tool.set_version_flag("--version", std::string("qdb-tool ") + QDB_TOOL_VERSION);
  tool.require_subcommand(1, 1);
  std::vector<std::pair<CLI::App*, qdb_tool::Runner>> commands;
  for (const qdb_tool::Command& command : qdb_tool::kCommands) {
    CLI::App* sub = tool.add_subcommand(std::string(command.name), std::string(command.summary));
    commands.emplace_back(sub, command.define(*sub));
  }

  try {
    tool.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::Success& answered) {
    if (tool.get_subcommands().empty() && dynamic_cast<const CLI::CallForHelp*>(&answered)) {
      PrintUsage(std::cout);
      return qdb_tool::kExitOk;
    }
    return tool.exit(answered);  // a subcommand's --help, or --version, on stdout
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = tool.get_subcommands();
    CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    const std::string reason = Reason(error, tool, command);
    if (command == nullptr) {
      std::cerr << "qdb-tool: " << reason << '\n';
      PrintUsage(std::cerr);
    } else {
      for (const qdb_tool::Command& entry : qdb_tool::kCommands) {
        if (entry.name != command->get_name()) continue;
        std::cerr << "qdb-tool " << entry.name << ": " << reason << "\nusage: qdb-tool "
                  << entry.name << ' ' << entry.arguments << '\n';
      }
    }
    return qdb_tool::kExitUsage;
  }

  const qdb_tool::Streams io{std::cin, std::cout, std::cerr};
  for (auto& [sub, run] : commands) {
    if (sub->parsed()) return run(io);
  }
  return qdb_tool::kExitUsage;
}
