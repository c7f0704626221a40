#include "terminal/console_password.h"

#include <stdexcept>
#include <utility>

#include "platform/files.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "platform/wipe.h"
#include "qdb/errors.h"
#include "qdb/store_passwords.h"

TConsolePasswords::TConsolePasswords(std::optional<std::string> password_file, TWarn warn)
    : password_file_(std::move(password_file)), warn_(std::move(warn)) {
  // Every message names the file by its full path, whatever was typed.
  if (password_file_ && !password_file_->empty()) {
    password_file_ = platform::ExpandFileName(*password_file_);
  }
}

TConsolePasswords::~TConsolePasswords() {
  if (file_password_) platform::Wipe(*file_password_);
}

std::optional<std::string> TConsolePasswords::Ask(const std::string& name) {
  const std::string file_name = platform::ExpandFileName(name);
  if (password_file_) {
    if (!answered_.insert(file_name).second) {
      throw EQDBInvalidPW(std::string(qdb_msg::kInvalidPassword) + ": " + file_name +
                          " (the password in " + *password_file_ +
                          " does not open it). Nothing was written. Put the file's password on "
                          "the first line of " +
                          *password_file_ + ", then try again.");
    }
    if (!file_password_) {
      std::string line;
      try {
        line = platform::ReadPasswordFile(*password_file_);
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " (for " + file_name +
                                 "). Nothing was written. Check the file given with "
                                 "--password-file, then try again.");
      }
      try {
        file_password_ = TakePasswordBytes(line);
      } catch (const EPasswordText& refusal) {
        throw std::runtime_error(std::string(refusal.what()) + " (the first line of " +
                                 *password_file_ + ", for " + file_name + ")");
      }
      if (platform::FileReadableByOthers(*password_file_) && warn_) {
        warn_("warning: other users can read the password file " + *password_file_ +
              "; make it private (chmod 600)");
      }
    }
    return *file_password_;
  }
  // After a wrong password the question says so, as the window does, on a line of its own. A
  // text that no version-3 password can be is refused on the spot and asked again: it is not a
  // wrong password, so it costs no try.
  const std::string notice = retries_.Notice(file_name);
  std::string before = notice.empty() ? "" : notice + "\n";
  for (;;) {
    bool ended = false;
    std::optional<std::string> typed =
        platform::ReadSecretLine(before + "Password for " + file_name + ": ", &ended);
    if (ended) {
      // Ctrl+D: the user gave no answer, which is a cancel, not a wrong (empty) password.
      throw std::runtime_error("Cancelled: no password was given for " + file_name +
                               " (the input ended, Ctrl+D). Nothing was written. Type the "
                               "password when asked, or give it with --password-file PATH.");
    }
    if (!typed && platform::StopRequested()) {
      throw EPasswordStopped("Stopped at the password question for " + file_name +
                             ": nothing was written.");
    }
    if (!typed) {
      throw std::runtime_error(file_name +
                               " is password-protected and there is no terminal to ask for its "
                               "password; run the program in a terminal, or give it with "
                               "--password-file PATH (the file's first line is the password)");
    }
    try {
      return TakePasswordBytes(*typed);
    } catch (const EPasswordText& e) {
      const std::string left = retries_.TriesLeft();
      before = std::string(e.what()) + "\n" + (left.empty() ? "" : left + "\n");
    }
  }
}
