/*
 * Finds one key's text value in QSettings' INI format, reading the file line by line. ReadIniText
 * tracks whether the current [section] matches and hands the part after '=' of each matching key
 * line to UnescapeValue, which undoes quoting and escapes and turns down lists. TextValue then
 * decodes a leading '@'. A later matching line overwrites the result, so the last one wins, and a
 * later list or non-text value clears an earlier text. IniSettingsPath builds the file's location
 * from the environment, apart from the parsing.
 */
#include "platform/settings_ini.h"

#include <cstdint>
#include <cstdlib>

#include "platform/settings.h"
#include "platform/utf8.h"

namespace platform {
namespace {

// '\r' counts as a blank so that CRLF line endings are trimmed like trailing spaces.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Any other character gives -1, which ends a \x escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes QSettings' quoting and escapes of one value; nullopt for a list (an unquoted ',').
std::optional<std::string> UnescapeValue(std::string_view raw) {
  std::string out;
  bool quoted = false;
  // A first half of a surrogate pair, held back unwritten until the next \x escape joins with it;
  // zero when none.
  std::uint32_t high_surrogate = 0;
  std::size_t kept = 0;  // out's length up to its last character written inside quotes
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
      kept = out.size();
      continue;
    }
    if (!quoted && c == ',') return std::nullopt;
    if (!quoted && c == ';') break;  // the rest of the line is a comment
    // Blanks before anything has been written are skipped.
    if (!quoted && IsSpace(c) && out.size() == kept && out.empty()) continue;
    // A backslash that is the last character is kept as a literal.
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      // Unquoted blanks move kept only once a non-blank follows, so the final resize cuts trailing
      // ones. "/d ; old" writes "/d " with kept 2, stops at ';' and ends as "/d".
      if (quoted || !IsSpace(c)) kept = out.size();
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        std::uint32_t code = 0;
        // Takes every following hex digit but keeps only the low 16 bits, one UTF-16 code unit, so
        // \x65e5 gives U+65E5.
        while (i + 1 < raw.size() && HexValue(raw[i + 1]) >= 0) {
          code = (code << 4) | static_cast<std::uint32_t>(HexValue(raw[++i]));
          code &= 0xFFFF;
        }
        if (code >= 0xD800 && code < 0xDC00) {
          high_surrogate = code;
          break;
        }
        if (code >= 0xDC00 && code < 0xE000 && high_surrogate != 0) {
          // \xd83d\xde00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          code = 0x10000 + ((high_surrogate - 0xD800) << 10) + (code - 0xDC00);
        }
        high_surrogate = 0;
        AppendUtf8(out, static_cast<char32_t>(code));
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          std::uint32_t code = static_cast<std::uint32_t>(e - '0');
          while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7') {
            code = (code << 3) | static_cast<std::uint32_t>(raw[++i] - '0');
          }
          AppendUtf8(out, static_cast<char32_t>(code & 0xFFFF));
        } else {
          out += e;  // \" \' \? \\ and any other character stand for themselves
        }
    }
    kept = out.size();
  }
  out.resize(kept);
  return out;
}

// QSettings' reading of a text that starts with '@': "@@" for a literal '@', "@String(...)"
// for a text, other "@Type(...)" forms for values that are not texts.
std::optional<std::string> TextValue(std::string value) {
  if (!value.starts_with('@')) return value;
  if (value.starts_with("@@")) return value.substr(1);
  if (value.starts_with("@String(") && value.ends_with(')')) {
    return value.substr(8, value.size() - 9);
  }
  // Only these forms are non-text; any other '@' text, such as "@home", stays a text.
  for (const char* other :
       {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid("}) {
    if (value.starts_with(other)) return std::nullopt;
  }
  return value;
}

}  // namespace

std::string IniSettingsPath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    // With neither variable set, the empty path tells ReadSettingsFolder there is no file.
    return {};
  }
  return base + "/" + kSettingsOrganisation + "/" + kSettingsApplication + ".conf";
}

std::optional<std::string> ReadIniText(std::string_view ini, std::string_view section,
                                       std::string_view key) {
  std::optional<std::string> found;
  bool in_section = false;
  while (!ini.empty()) {
    const std::size_t end = ini.find('\n');
    std::string_view line = Trim(ini.substr(0, end));
    // A last line without '\n' is taken whole: npos then empties ini and ends the loop.
    ini.remove_prefix(end == std::string_view::npos ? ini.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Every header switches in_section, so a key counts only up to the next header. A '['
      // without ']' counts as another section, and names compare exactly, case included.
      in_section = close != std::string_view::npos && line.substr(1, close - 1) == section;
      continue;
    }
    if (!in_section) continue;
    const std::size_t eq = line.find('=');
    // The trimmed key must match exactly, case included; a line without '=' is skipped.
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != key) continue;
    std::optional<std::string> text = UnescapeValue(line.substr(eq + 1));
    found = text ? TextValue(std::move(*text)) : std::nullopt;
  }
  return found;
}

}  // namespace platform
