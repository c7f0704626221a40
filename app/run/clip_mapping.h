// The mapping of one clip's version-3 records to its version-4 CLIPDATA row: the fields of the
// details item, the hotkey and the note, decoded as the record layouts say. A pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/v3/clip_source.h"
#include "app/v4/clip_row.h"

// One clip's row from its details item and, when the clip has them, its hotkey item and note.
TClipRow BuildClipRow(std::int64_t cat_id, std::string_view details,
                      std::optional<std::string_view> hotkey, std::optional<std::string_view> note);

// The same from the parts read of a clip (its details must have been read).
TClipRow BuildClipRow(std::int64_t cat_id, const TClipParts& parts);
