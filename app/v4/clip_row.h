// One version-4 clip row: the ten values of a CLIPDATA row as the writers, the verification and
// the digests take them. Text values are the bytes as version 3 held them (single-byte text).
#pragma once

#include <cstdint>
#include <string>

#include "app/clip/clip_fields.h"

// The ten values of one CLIPDATA row. They are written in the order CatID, the six texts
// (TClipFields: Name, Size, Date, Window, Type, URL), HotkeyChars, HotkeyAction, Notes.
struct TClipRow : TClipFields {
  std::int64_t CatID = 0;
  std::string HotkeyChars;
  int HotkeyAction = 0;
  std::string Notes;

  bool operator==(const TClipRow&) const = default;
};
