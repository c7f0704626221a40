/*
 * Walks the details store and reads each clip's parts from the four stores. When the caller
 * tolerates damage, a store failure becomes a recorded unreadable part. ReadCurrentClip has to run
 * while the walk holds the clip current, because it takes the key from the details store and looks
 * that key up in the others; ReadPayload then reuses parts.Key. TUnopenedSource throws on every
 * lookup, so each clip records that part as unreadable.
 */
#include "app/v3/clip_source.h"

#include <stdexcept>

#include "qdb/errors.h"

namespace {

// Reads the item of key (or the current item when key is null) into target; a failure is
// recorded when tolerated.
void ReadPart(IClipSource& source, const std::string* key, TClipPart part,
              std::optional<TMemoryStream>& target, TClipParts& parts, bool tolerate) {
  try {
    // A missing key is not an error: the part stays nullopt and nothing is recorded.
    if (key != nullptr && !source.Find(*key)) return;
    // emplace makes the empty stream Get expects before the read starts.
    source.Get(target.emplace());
  } catch (const std::runtime_error& e) {
    if (!tolerate) throw;
    // The stream is dropped, so a failed part is nullopt just like one that was never found.
    target.reset();
    parts.Unreadable.push_back({part, e.what(), source.SourceName()});
    return;
  }
  // Asked only after a successful read, so a part is never both unreadable and recovered.
  if (source.CurrentRecovered()) parts.Recovered.push_back(part);
}

}  // namespace

bool TUnopenedSource::Find(const std::string&) {
  throw std::runtime_error("the file " + file_ + " cannot be opened at all");
}

std::optional<std::string> TUnopenedSource::Damage() const {
  return "it cannot be opened at all (" + failure_ + ")";
}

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
  return "";
}

bool WalkClips(IClipSource& details, const std::function<void(std::size_t position)>& visit,
               const std::function<bool()>& stop) {
  try {
    // Only EQDBNoData from First is rewritten; every other failure propagates unchanged.
    details.First();
  } catch (const EQDBNoData& e) {
    // "File %s is empty" stays first; what it means and what to do follow.
    throw EQDBNoData(std::string(e.what()) +
                     ": it holds no clip, so there is nothing to transfer and nothing was "
                     "written. If Brevillon 3 shows clips, it keeps them in another folder: "
                     "choose the folder its DataDir setting names, then try again.");
  }
  // The visit comes before the Eof check, so a one-item store gets visit(0) and returns true
  // without calling Next.
  for (std::size_t position = 0;; ++position) {
    visit(position);
    if (details.Eof()) return true;
    // Asked only after the last-item check, so a stop request on the last item still returns true.
    if (stop && stop()) return false;
    details.Next();
  }
}

TClipParts ReadCurrentClip(const TClipSources& sources, bool tolerate) {
  TClipParts parts;
  ReadPart(sources.Details, nullptr, TClipPart::kDetails, parts.Details, parts, tolerate);
  // The key is taken even when the details read failed, so the hotkey and note are still looked
  // up.
  parts.Key = sources.Details.CurrentKey();
  ReadPart(sources.Hotkeys, &parts.Key, TClipPart::kHotkey, parts.Hotkey, parts, tolerate);
  ReadPart(sources.Notes, &parts.Key, TClipPart::kNote, parts.Note, parts, tolerate);
  return parts;
}

void ReadPayload(const TClipSources& sources, TClipParts& parts, bool tolerate) {
  ReadPart(sources.Items, &parts.Key, TClipPart::kPayload, parts.Payload, parts, tolerate);
}
