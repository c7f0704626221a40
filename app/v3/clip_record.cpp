/*
 * Decodes fixed-width version-3 clip items into text by cutting each field at its offset and width
 * and trimming filler bytes from both ends. Hotkeys are read the same way, plus two flag bytes.
 * Notes are handled differently: they are cut at their first zero byte and their line breaks are
 * rewritten. Slice clamps every window to the item, so a short item never reads out of range.
 */
#include "app/v3/clip_record.h"

#include <algorithm>

namespace {

// NUL and control bytes count as filler too. The unsigned cast keeps bytes 0x80 to 0xFF, which are
// negative as char, from counting as filler.
bool IsFiller(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The part of [offset, offset + width) that the item holds; nothing past its end.
std::string_view Slice(std::string_view item, std::size_t offset, std::size_t width) {
  // An offset at or past the end gives empty text; substr clamps the width itself, so a 52-byte
  // item gives Name just its bytes 50 and 51.
  if (offset >= item.size()) return {};
  return item.substr(offset, width);
}

bool FlagSet(std::string_view item, std::size_t offset) {
  return offset < item.size() && item[offset] == '1';
}

}  // namespace

std::string DecodeField(std::string_view bytes) {
  std::size_t begin = 0;
  std::size_t end = bytes.size();
  while (begin < end && IsFiller(bytes[begin])) ++begin;
  while (end > begin && IsFiller(bytes[end - 1])) --end;
  return std::string(bytes.substr(begin, end - begin));
}

TDetailsRecord DecodeDetails(std::string_view item) {
  TDetailsRecord record;
  record.Name = DecodeField(Slice(item, 50, 200));
  record.Size = DecodeField(Slice(item, 250, 10));
  record.Date = DecodeField(Slice(item, 260, 22));
  record.Window = DecodeField(Slice(item, 282, 200));
  record.Type = DecodeField(Slice(item, 482, 6));
  record.URL = DecodeField(Slice(item, 488, 200));
  return record;
}

THotkeyRecord DecodeHotkey(std::string_view item) {
  THotkeyRecord record;
  record.HotkeyChars = DecodeField(Slice(item, 0, 50));
  if (FlagSet(item, 50)) record.HotkeyAction = 1;
  // Checked after offset 50, so it overwrites: flags "11" give 2.
  if (FlagSet(item, 51)) record.HotkeyAction = 2;
  return record;
}

std::string DecodeNote(std::string_view item) {
  // find returns npos when there is no zero byte, and min then keeps the whole item.
  item = item.substr(0, std::min(item.size(), item.find('\0')));
  std::string note;
  note.reserve(item.size() + item.size() / 16);
  for (std::size_t i = 0; i < item.size(); ++i) {
    const char c = item[i];
    if (c == '\r') {
      // A CR directly followed by LF is consumed as one break, so "\r\n" is not doubled.
      if (i + 1 < item.size() && item[i + 1] == '\n') ++i;
      note += "\r\n";
    } else if (c == '\n') {
      note += "\r\n";
    } else {
      note += c;
    }
  }
  return note;
}
