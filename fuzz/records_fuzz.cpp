// Fuzz target of the record decoders: arbitrary bytes become a details item, a hotkey item and
// a note, each in its own heap block of exactly its size (so that a sanitizer reports any read
// past one of them), and go through BuildClipRow. Besides crashes it checks what every row must
// satisfy: each decoded field is empty or starts and ends with a byte above 0x20, fits its
// width and stands in its field's bytes; the hotkey action follows the two flag bytes; the note
// holds no zero byte, only CR LF pairs as line breaks, and the same other bytes as the item up
// to its first zero byte.
//
// Input: byte 0 holds the flags (bit 0: the clip has a hotkey item, bit 1: a note); bytes 1-2
// the details item's length (little-endian), byte 3 the hotkey item's length, both cut to what
// remains; the details bytes, the hotkey bytes, and the rest is the note.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/run/clip_mapping.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A copy of the bytes in a block of exactly their size.
struct TBlock {
  explicit TBlock(std::string_view bytes) : data(std::make_unique<char[]>(bytes.size())) {
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    view = std::string_view(data.get(), bytes.size());
  }
  std::unique_ptr<char[]> data;
  std::string_view view;
};

void CheckField(const std::string& value, std::string_view item, std::size_t offset,
                std::size_t width) {
  Check(value.size() <= width);
  if (value.empty()) return;
  Check(static_cast<unsigned char>(value.front()) > 0x20);
  Check(static_cast<unsigned char>(value.back()) > 0x20);
  Check(offset < item.size());
  Check(item.substr(offset, width).find(value) != std::string_view::npos);
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

void CheckNote(const std::string& value, std::string_view item) {
  Check(value.find('\0') == std::string::npos);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r') Check(i + 1 < value.size() && value[i + 1] == '\n');
    if (value[i] == '\n') Check(i > 0 && value[i - 1] == '\r');
  }
  const std::string_view text = item.substr(0, std::min(item.size(), item.find('\0')));
  Check(WithoutLineBreaks(value) == WithoutLineBreaks(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  const bool has_hotkey = data[0] & 1;
  const bool has_note = data[0] & 2;
  const std::size_t details_size = std::min<std::size_t>(data[1] | data[2] << 8, rest.size());
  const TBlock details(rest.substr(0, details_size));
  rest.remove_prefix(details_size);
  const std::size_t hotkey_size = std::min<std::size_t>(data[3], rest.size());
  const TBlock hotkey(rest.substr(0, hotkey_size));
  const TBlock note(rest.substr(hotkey_size));

  const TClipRow row =
      BuildClipRow(-7, details.view, has_hotkey ? std::optional(hotkey.view) : std::nullopt,
                   has_note ? std::optional(note.view) : std::nullopt);

  Check(row.CatID == -7);
  CheckField(row.Name, details.view, 50, 200);
  CheckField(row.Size, details.view, 250, 10);
  CheckField(row.Date, details.view, 260, 22);
  CheckField(row.Window, details.view, 282, 200);
  CheckField(row.Type, details.view, 482, 6);
  CheckField(row.URL, details.view, 488, 200);

  if (has_hotkey) {
    const std::string_view h = hotkey.view;
    CheckField(row.HotkeyChars, h, 0, 50);
    const bool first = h.size() > 50 && h[50] == '1';
    const bool second = h.size() > 51 && h[51] == '1';
    Check(row.HotkeyAction == (second ? 2 : first ? 1 : 0));
  } else {
    Check(row.HotkeyChars.empty() && row.HotkeyAction == 0);
  }

  if (has_note) {
    CheckNote(row.Notes, note.view);
  } else {
    Check(row.Notes.empty());
  }
  return 0;
}
