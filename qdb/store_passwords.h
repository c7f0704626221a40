// TStorePasswords: answers the password requests of the version-3 stores of one setup, so that
// a user who protected their files is asked as little as possible, and never about a file that
// is not protected.
//
// Open assigns a file to a store and, when the file turns out to be protected, tries in turn:
// the empty password, silently (a file protected with the empty password opens as it always
// did); the passwords that the user gave for earlier files of this setup, latest first and
// silently (the four files of one installation usually share their password); then the
// user's answers, up to kAskLimit of them for that file. A file that is not protected never causes
// a question.
//
// The ask function names the file (its full path) and returns the user's answer, or nullopt
// when the user declines; it may also throw to end the step (no way to ask at all). A decline
// ends with EQDBInvalidPW and the store's own message, unchanged; kAskLimit wrong answers end
// with the same message followed by the file's name. Every other failure of the store passes
// through as it is.
//
// Secrecy: passwords are never part of a message; every copy made here is wiped once it has
// been handed to the store, and the remembered ones when this object is destroyed, which the
// owner does when the stores close.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes version 3 digests for a password typed as UTF-8: version 3 keeps passwords as
// single-byte Windows-1252 text, so text whose every character exists there is converted to
// it; anything else (not UTF-8, or a character Windows-1252 lacks) is returned unchanged.
std::string PasswordBytes(std::string_view utf8);

// Above a question about a file when the last password given for it did not open it.
inline constexpr const char* kWrongPasswordNotice = "The last password did not open this file.";

// Counts the questions about one file in a row, for the notice that goes before the next one:
// nothing at the first question about a file, then kWrongPasswordNotice and "N tries left."
// (what kAskLimit leaves). Both front ends ask through one.
class TPasswordRetries {
 public:
  std::string Notice(const std::string& file_name);

 private:
  std::string file_;
  int asked_ = 0;
};

class TStorePasswords {
 public:
  using TAsk = std::function<std::optional<std::string>(const std::string& file_name)>;
  // What a store calls when it needs the password of the file it is opening: the handler
  // leaves the password in its argument (TQDB's OnDemandPassword, without the sender).
  using TAnswer = std::function<void(std::string& password)>;
  // Installs answer as the store's password handler and assigns file_name to the store.
  using TAssign = std::function<void(const TAnswer& answer)>;

  static constexpr int kAskLimit = 3;

  explicit TStorePasswords(TAsk ask);
  ~TStorePasswords();
  TStorePasswords(const TStorePasswords&) = delete;
  TStorePasswords& operator=(const TStorePasswords&) = delete;

  // Opens the store through assign, retrying a wrong password as described above.
  void Open(const std::string& file_name, const TAssign& assign);

  // How many times the user was asked so far, over all files.
  int Questions() const { return questions_; }

 private:
  TAsk ask_;
  std::vector<std::string> remembered_;
  int questions_ = 0;
};
