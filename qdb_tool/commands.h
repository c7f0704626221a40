// The subcommands of qdb-tool. qdb_tool.cpp parses the command line with CLI11: each subcommand
// declares its options and operands on its own CLI11 command (Define...) and hands back the
// function that runs it once they are parsed, with the three standard streams, returning the
// process exit status: 0 success, 1 a failure reported on err. Usage errors (2) are reported
// by qdb_tool.cpp with the subcommand's usage line, before anything runs.
// To add a subcommand, write its Define function in a file of its own and list it in kCommands.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

namespace CLI {
class App;
}

namespace qdb_tool {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Runs a subcommand with the options and operands its Define function declared.
using Runner = std::function<int(const Streams& io)>;
using DefineFunction = Runner (*)(CLI::App& command);

struct Command {
  std::string_view name;
  std::string_view arguments;  // shown after the name in the usage text
  std::string_view summary;    // one line for --help
  DefineFunction define;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Reads lines of two hex keys separated by a tab and prints the comparison of each pair.
Runner DefineCollate(CLI::App& command);
// Read a QDB file (read-only, never created, never rewritten): the main items as a table, one
// item's bytes, or a check of the whole file.
Runner DefineList(CLI::App& command);
Runner DefineGet(CLI::App& command);
Runner DefineCheck(CLI::App& command);
// Writes a new whole QDB file with every entry of a damaged one that can be read.
Runner DefineSalvage(CLI::App& command);

inline constexpr Command kCommands[] = {
    {"collate", "[--case-sensitive]",
     "compare pairs of hex keys (tab-separated, one pair a line) in the Windows key order",
     DefineCollate},
    {"list", "[--password-file PATH] FILE",
     "list the main items in navigation order: key, stored length, flags, expanded length",
     DefineList},
    {"get", "[--password-file PATH] FILE KEY", "write the bytes of the item KEY to stdout",
     DefineGet},
    {"check", "[--password-file PATH] FILE",
     "check that every item reads and expands and that the keys are in order", DefineCheck},
    {"salvage", "[--password-file PATH] DAMAGED OUT",
     "write OUT, a new whole QDB file with every entry of DAMAGED that can be read", DefineSalvage},
};

}  // namespace qdb_tool
