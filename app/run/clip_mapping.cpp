/*
 * Builds one version-4 CLIPDATA row from a clip's version-3 records: the details record fills the
 * six texts, and hotkey and note records fill their fields only when given; the second overload
 * just turns read streams into views.
 */
#include "app/run/clip_mapping.h"

#include <utility>

#include "app/v3/clip_record.h"

TClipRow BuildClipRow(std::int64_t cat_id, std::string_view details,
                      std::optional<std::string_view> hotkey,
                      std::optional<std::string_view> note) {
  TClipRow row;
  row.CatID = cat_id;
  // The details record is the row's six texts as they stand.
  static_cast<TClipFields&>(row) = DecodeDetails(details);
  if (hotkey) {
    THotkeyRecord keys = DecodeHotkey(*hotkey);
    row.HotkeyChars = std::move(keys.HotkeyChars);
    row.HotkeyAction = keys.HotkeyAction;
  }
  if (note) row.Notes = DecodeNote(*note);
  return row;
}

TClipRow BuildClipRow(std::int64_t cat_id, const TClipParts& parts) {
  // A stream that was not read becomes nullopt, leaving those fields as a default-built row has
  // them.
  const auto view = [](const std::optional<TMemoryStream>& stream) {
    return stream ? std::optional<std::string_view>(stream->View()) : std::nullopt;
  };
  return BuildClipRow(cat_id, parts.Details->View(), view(parts.Hotkey), view(parts.Note));
}
