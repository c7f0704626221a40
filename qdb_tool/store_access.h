// What the qdb-tool subcommands that read a QDB file share (their arguments are declared by
// store_arguments.h): opening a file read-only without ever creating or rewriting it, the
// password of a protected file, and printing keys.
//
// OpenStore refuses a missing file (the store would create one), sets ReadOnly before the name
// is assigned (so closing never packs the file again) and asks for a password only when the
// file turns out to be protected, as the transfer does (qdb/store_passwords.h; the question is
// terminal/console_password.h): the empty password first, then the --password-file contents
// when given, otherwise the controlling terminal with echo switched off (three tries).
// Failures are std::runtime_error (the store's own EQDBError family included) carrying a
// message fit for stderr; no message ever contains the password.
#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qdb/key_text.h"
#include "qdb/qdb.h"

namespace qdb_tool {

// The name the store opens for file: the name as given when such a file exists or the name has
// an extension, otherwise ".QDB" appended (OpenStore then says so on warnings).
std::string StoreFileName(const std::string& file);

// Opens file read-only. Throws when the file does not exist, cannot be opened or its password
// is wrong. Warnings (a password file others can read) go to warnings. With recover, the store
// is opened for recovery (it also reads the whole entries beyond a count that is too small).
std::unique_ptr<TQDB> OpenStore(const std::string& file,
                                const std::optional<std::string>& password_file,
                                std::ostream& warnings, bool recover = false);

// Closes the store (reporting a failure by throwing); owners call it before destruction.
void CloseStore(TQDB& store);

// The message for a failure to open or read file: a file that cannot be opened because it is
// corrupt gets the corrupt-file sentence, what it means, and that nothing can be recovered from
// it (qdb/corrupt_file.h); a file that opened (opened) but whose item cannot be read, the
// sentence and what salvage recovers; any other failure its own message.
std::string FailureText(const std::exception& failure, const std::string& file,
                        bool opened = false);

// The note on a store whose index is damaged (list and get): the corrupt-file sentence and
// what it means, what is wrong, that only the entries within the count were read, how many
// further entries qdb-tool check finds, and what salvage recovers.
std::string DamageNote(const TQDB& store);

// The exit status of list and get on a damaged file: done, with something to look at.
inline constexpr int kExitDamaged = 3;

}  // namespace qdb_tool
