// The subcommands of qdb-tool. Each one is a function taking its own arguments (those after the
// subcommand's name) and the three standard streams, and returning the process exit status:
// 0 success, 1 a failure reported on err, 2 a usage error (its usage text written on err).
// To add a subcommand, write its function in a file of its own and list it in kCommands.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

namespace qdb_tool {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

using CommandFunction = int (*)(std::span<const std::string_view> args, const Streams& io);

struct Command {
  std::string_view name;
  std::string_view arguments;  // shown after the name in the usage text
  std::string_view summary;    // one line for --help
  CommandFunction run;
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Reads lines of two hex keys separated by a tab and prints the comparison of each pair.
int RunCollate(std::span<const std::string_view> args, const Streams& io);
// Read a QDB file (read-only, never created, never rewritten): the main items as a table, one
// item's bytes, or a check of the whole file.
int RunList(std::span<const std::string_view> args, const Streams& io);
int RunGet(std::span<const std::string_view> args, const Streams& io);
int RunCheck(std::span<const std::string_view> args, const Streams& io);

inline constexpr Command kCommands[] = {
    {"collate", "[--case-sensitive]",
     "compare pairs of hex keys (tab-separated, one pair a line) in the Windows key order",
     RunCollate},
    {"list", "[--password-file PATH] FILE",
     "list the main items in navigation order: key, stored length, flags, expanded length",
     RunList},
    {"get", "[--password-file PATH] FILE KEY", "write the bytes of the item KEY to stdout", RunGet},
    {"check", "[--password-file PATH] FILE",
     "check that every item reads and expands and that the keys are in order", RunCheck},
};

}  // namespace qdb_tool
