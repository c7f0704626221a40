// The version-3 record layouts of a clip: its details item, its hotkey item and its note.
// Everything here is a pure function over byte blocks: no file, store or database is touched.
// Items shorter than their layout are read only as far as they go: the missing bytes count as
// filler, so a missing field decodes to the empty text and a missing flag counts as not set.
// Bytes pass through unconverted (single-byte text in, the same bytes out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/clip/clip_fields.h"

// The six decoded fields of a details item (688 bytes; the first 50 are not used): the clip's
// texts.
using TDetailsRecord = TClipFields;

// The decoded hotkey item (52 bytes: 50 characters and two action flags).
struct THotkeyRecord {
  std::string HotkeyChars;
  int HotkeyAction = 0;  // 0, 1 or 2
};

inline constexpr std::size_t kDetailsRecordSize = 688;
inline constexpr std::size_t kHotkeyRecordSize = 52;

// Removes every byte of value 0x00 to 0x20 from both ends; the bytes between stay unchanged.
std::string DecodeField(std::string_view bytes);

// Decodes a details item; bytes after the first 688 are ignored.
TDetailsRecord DecodeDetails(std::string_view item);

// Decodes a hotkey item; the flag at offset 51 wins over the one at offset 50, and only the
// byte '1' (0x31) sets a flag. Bytes after the first 52 are ignored.
THotkeyRecord DecodeHotkey(std::string_view item);

// The note's text: cut at its first zero byte, every CR LF, lone CR and lone LF written as
// CR LF, nothing trimmed.
std::string DecodeNote(std::string_view item);
