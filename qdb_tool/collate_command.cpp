// qdb-tool collate [--case-sensitive]: compares pairs of keys in the order the store uses.
// Each input line holds two hex-encoded keys separated by a tab (an empty field is the empty
// key); each well-formed line prints -1, 0 or 1, the first key against the second. A malformed
// line prints nothing on stdout, is reported on stderr with its line number, and makes the exit
// status 1 once every line has been read.
#include <CLI/CLI.hpp>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/collation.h"
#include "qdb_tool/commands.h"

namespace qdb_tool {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

int Collate(bool case_sensitive, const Streams& io) {
  int status = kExitOk;
  std::string line;
  for (long line_number = 1; std::getline(io.in, line); ++line_number) {
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const std::size_t tab = text.find('\t');
    std::optional<std::string> a, b;
    if (tab != std::string_view::npos && text.find('\t', tab + 1) == std::string_view::npos) {
      a = DecodeHex(text.substr(0, tab));
      b = DecodeHex(text.substr(tab + 1));
    }
    if (!a || !b) {
      io.err << "qdb-tool collate: line " << line_number
             << ": expected two hex keys separated by a tab\n";
      status = kExitFailure;
      continue;
    }
    io.out << platform::CompareKeys(*a, *b, case_sensitive) << '\n';
  }
  return status;
}

}  // namespace

Runner DefineCollate(CLI::App& command) {
  auto case_sensitive = std::make_shared<bool>(false);
  command
      .add_flag("--case-sensitive", *case_sensitive, "compare with case (the default ignores it)")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  return [case_sensitive](const Streams& io) { return Collate(*case_sensitive, io); };
}

}  // namespace qdb_tool
