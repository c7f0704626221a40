/*
 * Escapes a key one byte at a time, so each byte becomes one, two or four output bytes.
 */
#include "qdb/key_text.h"

std::string EscapeKey(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f && c != '\'') {
      out.push_back(c);
    } else {
      out += "\\x";
      // The high nibble comes first, so byte 0x0a is written as \x0a.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

std::string QuotedKey(std::string_view key) { return "'" + EscapeKey(key) + "'"; }
