// The six texts of a clip that its version-3 details item holds and its version-4 CLIPDATA row
// takes: declared once here, below both sides, for the version-3 record layout
// (app/v3/clip_record.h) and the version-4 row (app/v4/clip_row.h). Bytes as version 3 held
// them (single-byte text), never converted.
#pragma once

#include <string>

struct TClipFields {
  std::string Name;
  std::string Size;
  std::string Date;
  std::string Window;
  std::string Type;
  std::string URL;

  bool operator==(const TClipFields&) const = default;
};
