#include "qdb/store_passwords.h"

#include <utility>

#include "platform/wipe.h"
#include "qdb/errors.h"

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 where undefined).
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a character, or -1 when it has none.
int Windows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == c) return 0x80 + i;
  }
  return -1;
}

// Decodes one UTF-8 sequence at text[at]; -1 when it is not well-formed.
long DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    return -1;
  }
  if (at + static_cast<std::size_t>(length) > text.size()) return -1;
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(at + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) return -1;
    c = (c << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  at += static_cast<std::size_t>(length);
  return static_cast<long>(c);
}

}  // namespace

std::string PasswordBytes(std::string_view utf8) {
  std::string converted;
  for (std::size_t at = 0; at < utf8.size();) {
    const long c = DecodeUtf8(utf8, at);
    const int b = c < 0 ? -1 : Windows1252Byte(static_cast<char32_t>(c));
    if (b < 0) {
      platform::Wipe(converted);
      return std::string(utf8);
    }
    converted.push_back(static_cast<char>(b));
  }
  return converted;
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
        throw EQDBInvalidPW(std::string(qdb_msg::kInvalidPassword) + ": " + file_name);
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
