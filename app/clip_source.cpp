/*
 * Reads one clip's parts from four sources keyed by the details source's current item. Hotkey,
 * note and payload are looked up by that key. With tolerate set, a runtime_error empties only that
 * part and is recorded with its part.
 */
#include "app/clip_source.h"

#include <stdexcept>

namespace {

// Reads the item of key (or the current item when key is null) into target; a failure is
// recorded when tolerated.
void ReadPart(IClipSource& source, const std::string* key, TClipPart part,
              std::optional<TMemoryStream>& target, std::vector<TUnreadablePart>& unreadable,
              bool tolerate) {
  try {
    // A key the source lacks leaves target empty and records nothing.
    if (key != nullptr && !source.Find(*key)) return;
    source.Get(target.emplace());
  } catch (const std::runtime_error& e) {
    if (!tolerate) throw;
    // Drops the stream emplace made, so a part that failed midway is never passed on.
    target.reset();
    unreadable.push_back({part, e.what()});
  }
}

}  // namespace

const char* ClipPartName(TClipPart part) {
  switch (part) {
    case TClipPart::kDetails:
      return "details";
    case TClipPart::kHotkey:
      return "hotkey";
    case TClipPart::kNote:
      return "note";
    case TClipPart::kPayload:
      return "payload";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

bool WalkClips(IClipSource& details, const std::function<void(std::size_t position)>& visit,
               const std::function<bool()>& stop) {
  details.First();
  // visit runs before the Eof test, so it is called at least once. Returning false means stop
  // ended the walk.
  for (std::size_t position = 0;; ++position) {
    visit(position);
    if (details.Eof()) return true;
    if (stop && stop()) return false;
    details.Next();
  }
}

TClipParts ReadCurrentClip(const TClipSources& sources, bool tolerate) {
  TClipParts parts;
  ReadPart(sources.Details, nullptr, TClipPart::kDetails, parts.Details, parts.Unreadable,
           tolerate);
  // Taken even if the details read failed, so the other parts still have a key.
  parts.Key = sources.Details.CurrentKey();
  ReadPart(sources.Hotkeys, &parts.Key, TClipPart::kHotkey, parts.Hotkey, parts.Unreadable,
           tolerate);
  ReadPart(sources.Notes, &parts.Key, TClipPart::kNote, parts.Note, parts.Unreadable, tolerate);
  return parts;
}

void ReadPayload(const TClipSources& sources, TClipParts& parts, bool tolerate) {
  ReadPart(sources.Items, &parts.Key, TClipPart::kPayload, parts.Payload, parts.Unreadable,
           tolerate);
}
