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
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A typed password that no version-3 password can be: it holds a character that Windows-1252
// lacks. A refusal, not a wrong password; its message (kPasswordCharacterRefusal) does not name
// the character, which is part of a password.
class EPasswordText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPasswordCharacterRefusal =
    "The password contains a character that Windows-1252 lacks; version 3 keeps passwords as "
    "Windows-1252 text, so no version-3 password contains it.";

// The bytes version 3 digests for a typed password: version 3 keeps passwords as single-byte
// Windows-1252 text, so each character of UTF-8 text becomes its Windows-1252 byte. This is
// the one conversion of every front end (the window's views hand over UTF-8, the terminal and
// password files give UTF-8, the sample maker takes its argument in UTF-8). Text that is not
// UTF-8 (a password file written in Windows-1252, a terminal in a single-byte locale) already is
// such bytes and is returned unchanged. Throws EPasswordText when a character has no
// Windows-1252 byte: version 3 could not have been given it, so trying it would only waste a
// try.
std::string PasswordBytes(std::string_view typed);
// PasswordBytes of typed, which is wiped whether the text is taken or refused.
std::string TakePasswordBytes(std::string& typed);

// Above a question about a file when the last password given for it did not open it.
inline constexpr const char* kWrongPasswordNotice = "The last password did not open this file.";

// Counts the questions about one file in a row, for the notice that goes before the next one:
// nothing at the first question about a file, then kWrongPasswordNotice and "N tries left."
// (what kAskLimit leaves). Both front ends ask through one.
class TPasswordRetries {
 public:
  std::string Notice(const std::string& file_name);
  // "N tries left." after a wrong password for the file of the last Notice, else nothing: what
  // stays beside a refusal of a text that is no password at all.
  std::string TriesLeft() const;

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
