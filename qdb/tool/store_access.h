// What the qdb-tool subcommands that read a QDB file share: their argument parsing
// ([--password-file PATH] [--] then a fixed number of operands), opening a file read-only
// without ever creating or rewriting it, the password of a protected file, and printing keys.
//
// OpenStore refuses a missing file (the store would create one), sets ReadOnly before the name
// is assigned (so closing never packs the file again) and asks for a password only when the
// file turns out to be protected: from the --password-file contents when given, otherwise on
// the controlling terminal with echo switched off. Failures are std::runtime_error (the
// store's own EQDBError family included) carrying a message fit for stderr; no message ever
// contains the password.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qdb/qdb.h"

namespace qdb_tool {

struct StoreArguments {
  std::optional<std::string> password_file;
  std::vector<std::string> operands;
};

// Parses the options and exactly operand_count operands. Returns false with a one-line reason
// in error when the arguments do not fit. "--help" is reported through help.
bool ParseStoreArguments(std::span<const std::string_view> args, std::size_t operand_count,
                         StoreArguments& parsed, bool& help, std::string& error);

// The first line of the file at path, without its line break ("\n" or "\r\n")
// (platform::ReadPasswordFile).
std::string ReadPasswordFile(const std::string& path);

// Asks for the password of file_name on the controlling terminal with echo off
// (platform::ReadSecretLine). Throws when there is no terminal, telling the user to use
// --password-file.
std::string AskPasswordOnTerminal(const std::string& file_name);

// The name the store opens for file: ".QDB" appended when the name has no extension.
std::string StoreFileName(const std::string& file);

// Opens file read-only. Throws when the file does not exist, cannot be opened, is damaged or
// its password is wrong.
std::unique_ptr<TQDB> OpenStore(const std::string& file,
                                const std::optional<std::string>& password_file);

// Closes the store (reporting a failure by throwing); owners call it before destruction.
void CloseStore(TQDB& store);

// A key printable on one line: printable ASCII as is, '\\' doubled, every other byte as \xHH
// (the form bash's $'...' turns back into the key's bytes).
std::string EscapeKey(std::string_view key);

}  // namespace qdb_tool
