#include "app/store_passwords.h"

#include <utility>

#include "qdb/errors.h"

namespace {

void WipeText(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

}  // namespace

TStorePasswords::TStorePasswords(TAsk ask) : ask_(std::move(ask)) {}

TStorePasswords::~TStorePasswords() {
  for (std::string& password : remembered_) WipeText(password);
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
      std::optional<std::string> reply = ask_(file_name);
      if (!reply) {
        declined = true;
        throw EQDBInvalidPW(qdb_msg::kInvalidPassword);
      }
      answer = std::move(*reply);
      WipeText(*reply);
      password = answer;
    };
    try {
      assign(respond);
    } catch (const EQDBInvalidPW&) {
      WipeText(answer);
      // A file that never asked, or a user who declined, ends with the store's own message.
      if (!asked || declined) throw;
      if (answers >= kAskLimit) {
        throw EQDBInvalidPW(std::string(qdb_msg::kInvalidPassword) + ": " + file_name);
      }
      continue;
    }
    if (attempt >= silent_tries && asked) {
      remembered_.insert(remembered_.begin(), std::move(answer));
    }
    WipeText(answer);
    return;
  }
}
