#include "qdb/store_passwords.h"

#include <utility>

#include "platform/utf8.h"
#include "platform/wipe.h"
#include "qdb/errors.h"
#include "text/counted.h"
#include "text/windows_1252.h"

std::string PasswordBytes(std::string_view typed) {
  if (!IsUtf8(typed)) return std::string(typed);
  std::string converted;
  for (std::size_t at = 0; at < typed.size();) {
    const std::optional<char32_t> c = DecodeUtf8(typed, at);
    const std::optional<unsigned char> b = Windows1252Byte(*c);
    if (!b) {
      // The character itself is not named: it is part of a password.
      platform::Wipe(converted);
      throw EPasswordText(kPasswordCharacterRefusal);
    }
    converted.push_back(static_cast<char>(*b));
  }
  return converted;
}

std::string TakePasswordBytes(std::string& typed) {
  try {
    std::string bytes = PasswordBytes(typed);
    platform::Wipe(typed);
    return bytes;
  } catch (...) {
    platform::Wipe(typed);
    throw;
  }
}

TStorePasswords::TStorePasswords(TAsk ask) : ask_(std::move(ask)) {}

TStorePasswords::~TStorePasswords() {
  for (std::string& password : remembered_) platform::Wipe(password);
}

void TStorePasswords::Open(const std::string& file_name, const TAssign& assign) {
  // Tries in order: the empty password (try 0), each remembered password (tries 1..R), then the
  // user's answers.
  const std::size_t silent_tries = 1 + remembered_.size();
  std::size_t attempt = 0;
  int answers = 0;
  for (;; ++attempt) {
    bool asked = false;
    bool declined = false;
    std::string answer;  // the user's answer in this attempt, remembered when it fits
    const TAnswer respond = [&](std::string& password) {
      asked = true;
      password.clear();
      if (attempt == 0) return;
      if (attempt < silent_tries) {
        password = remembered_[attempt - 1];
        return;
      }
      ++answers;
      ++questions_;
      std::optional<std::string> reply;
      try {
        reply = ask_(file_name);
      } catch (...) {
        declined = true;  // the asker ended the step: its failure stands as it is
        throw;
      }
      if (!reply) {
        declined = true;
        throw EQDBInvalidPW(qdb_msg::kInvalidPassword);
      }
      answer = std::move(*reply);
      platform::Wipe(*reply);
      password = answer;
    };
    try {
      assign(respond);
    } catch (const EQDBInvalidPW&) {
      platform::Wipe(answer);
      // A file that never asked, or a user who declined, ends with the store's own message.
      if (!asked || declined) throw;
      if (answers >= kAskLimit) {
        throw EQDBInvalidPW(std::string(qdb_msg::kInvalidPassword) + ": " + file_name + ". " +
                            std::to_string(kAskLimit) +
                            " passwords did not open it, and nothing was written. Check the "
                            "password (version 3's for this file; Caps Lock and the keyboard "
                            "layout matter), then try again.");
      }
      continue;
    }
    if (attempt >= silent_tries && asked) {
      remembered_.insert(remembered_.begin(), std::move(answer));
    }
    platform::Wipe(answer);
    return;
  }
}

std::string TPasswordRetries::Notice(const std::string& file_name) {
  if (file_name != file_) {
    file_ = file_name;
    asked_ = 0;
  }
  ++asked_;
  if (asked_ == 1) return {};
  return std::string(kWrongPasswordNotice) + " " + TriesLeft();
}

std::string TPasswordRetries::TriesLeft() const {
  if (asked_ <= 1) return {};
  const int left = TStorePasswords::kAskLimit - asked_ + 1;
  return Counted(left, "try left.", "tries left.");
}
