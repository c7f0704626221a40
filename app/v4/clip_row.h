// One version-4 clip row: the ten values of a CLIPDATA row as the writers, the verification and
// the digests take them. Text values are the bytes as version 3 held them (single-byte text).
#pragma once

#include <cstdint>
#include <string>

// The ten values of one CLIPDATA row, in the order in which they are written.
struct TClipRow {
  std::int64_t CatID = 0;
  std::string Name;
  std::string Size;
  std::string Date;
  std::string Window;
  std::string Type;
  std::string URL;
  std::string HotkeyChars;
  int HotkeyAction = 0;
  std::string Notes;

  bool operator==(const TClipRow&) const = default;
};
