// TConsolePasswords: where the command-line programs (brevillon-transfer-cli, qdb-tool) get the
// password of a protected version-3 file, for TStorePasswords (qdb/store_passwords.h). The
// store only asks its handler; this is the question a person answers, its wording the
// programs' own, the no-echo read the platform's (platform/terminal.h).
//
// With a password file (--password-file PATH) the answer is the file's first line, its line end
// excluded, read when a protected file first needs it; a second question about the same file
// means that line did not fit, and ends with the store's invalid-password message naming the
// file. Without one, the question "Password for FILE: " (its full path) is asked on the
// controlling terminal with echo off, after a wrong password preceded by "The last password did
// not open this file. N tries left." on a line of its own; with no terminal, the step ends with
// a message that names the file and both ways to give the password; a stop request (Ctrl-C) at
// the question ends it with EPasswordStopped. A password file that other users can read gets
// one warning through warn. Typed text becomes the single-byte text version 3 digests
// (PasswordBytes); a text with a character that no version-3 password can hold is refused with
// that reason, and asked again on the terminal (it costs no try) or, read from the password
// file, ends the step. Passwords are never part of a message, and the copy read from the file
// is wiped when this object goes.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "qdb/store_passwords.h"

// The question was interrupted by a stop request: nothing was asked of the store yet.
class EPasswordStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TConsolePasswords {
 public:
  using TWarn = std::function<void(const std::string& text)>;

  TConsolePasswords(std::optional<std::string> password_file, TWarn warn);
  ~TConsolePasswords();
  TConsolePasswords(const TConsolePasswords&) = delete;
  TConsolePasswords& operator=(const TConsolePasswords&) = delete;

  // The answer for file_name (a TStorePasswords::TAsk).
  std::optional<std::string> Ask(const std::string& file_name);

 private:
  std::optional<std::string> password_file_;
  TWarn warn_;
  std::optional<std::string> file_password_;
  std::set<std::string> answered_;  // files the password file was given for
  TPasswordRetries retries_;
};
