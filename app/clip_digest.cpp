#include "app/clip_digest.h"

#include <string>

namespace {

void AppendText(std::string& out, std::string_view text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

}  // namespace

TDigest RowDigest(const TClipRow& row) {
  std::string encoded;
  encoded.reserve(64 + row.Name.size() + row.Notes.size() + row.Window.size() + row.URL.size());
  AppendText(encoded, std::to_string(row.CatID));
  for (const std::string* text :
       {&row.Name, &row.Size, &row.Date, &row.Window, &row.Type, &row.URL, &row.HotkeyChars}) {
    AppendText(encoded, *text);
  }
  AppendText(encoded, std::to_string(row.HotkeyAction));
  AppendText(encoded, row.Notes);
  return StringDigest(encoded);
}

TDigest PayloadDigest(std::string_view bytes) { return StringDigest(bytes); }
