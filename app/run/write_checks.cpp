/*
 * Runs the checks made before anything is written. The space check compares an estimate of the
 * bytes the clips need with the free space on the drive; unknown free space passes. The trial
 * reads the first clip the run would write and its first payload the way the run reads them. It
 * then inserts them into the real database inside a transaction that is rolled back at once, and
 * returns the engine's message if the insert is refused.
 */
#include "app/run/write_checks.h"

#include <algorithm>
#include <optional>

#include "app/run/clip_mapping.h"
#include "app/v4/clip_writer.h"
#include "platform/file_identity.h"
#include "platform/files.h"

namespace {

// A CLIPDATA row's texts and the engine's cells, pages and indexes: a generous average.
constexpr std::int64_t kRowBytes = 1024;

std::string SizeInWords(std::int64_t bytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  // Both units round up: 1 byte shows as "1 KiB", and 1 MiB plus one byte shows as "2 MiB".
  if (bytes < kMiB) return std::to_string((bytes + 1023) / 1024) + " KiB";
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

std::string FolderOf(const std::string& folder) {
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

std::int64_t DatabaseSpaceNeeded(const TScanSummary& scan) {
  // The payloads, the rows, and a tenth more for pages not full and the journal.
  const std::int64_t data = scan.PayloadBytes + scan.Clips * kRowBytes;
  // For example, 1,000 clips with 10,485,760 payload bytes give 10,485,760 + 1,024,000 =
  // 11,509,760 bytes. Adding a tenth gives 12,660,736.
  return data + data / 10;
}

std::string SpaceRefusal(const TScanSummary& scan, const std::string& v4_folder) {
  const std::int64_t need = DatabaseSpaceNeeded(scan);
  const std::int64_t free = platform::FreeSpace(FolderOf(v4_folder));
  // A negative free space means it could not be told, so the run is not refused.
  if (free < 0 || free >= need) return {};
  return "The drive of the version-4 folder " + v4_folder + " has " + SizeInWords(free) +
         " free; the transfer needs about " + SizeInWords(need) +
         " there (an estimate: the clips' rows and payloads). Nothing was written. Free some "
         "space on that drive and try again.";
}

TTrialResult TrialWrite(const TClipSources& sources, const TScan& scan,
                        const std::string& database_path, std::int64_t cat_id, bool skip_existing,
                        const TDatabasePacer::TWaitHook& wait_hook) {
  // The first clip the run writes, and the first one with a payload, read as the run reads them.
  std::optional<TClipRow> row;
  std::string key;
  std::optional<TMemoryStream> payload;
  const auto visit = [&](std::size_t position) {
    const TClipPlan& clip = scan.Clips.at(position);
    // These are the clips the run would not write: unreadable details, or clips already there when
    // existing ones are skipped.
    if (clip.DetailsUnreadable || (clip.AlreadyThere && skip_existing)) return;
    TClipParts parts = ReadCurrentClip(sources, /*tolerate=*/true);
    if (!parts.Details) return;
    if (!row) {
      row = BuildClipRow(cat_id, parts);
      key = parts.Key;
    }
    ReadPayload(sources, parts, /*tolerate=*/true);
    // The payload may come from a later clip than the row. The trial only needs each statement
    // tried once.
    if (parts.Payload) payload = std::move(parts.Payload);
  };
  // The second function reports true once both a row and a payload have been found.
  WalkClips(sources.Details, visit, [&] { return row.has_value() && payload.has_value(); });

  TTrialResult result;
  // No clip would be written, so the result is Ok() and the database is never opened.
  if (!row) return result;
  result.Key = key;
  TTargetDatabase database;
  database.Pacer().SetWaitHook(wait_hook);
  try {
    database.OpenMain(database_path);
    database.BeginTransaction();
    std::optional<TPayloadBytes> bytes;
    if (payload) bytes = TPayloadBytes{payload->Data(), static_cast<std::size_t>(payload->Size())};
    InsertWholeClip(database, *row, bytes);
    database.RollbackTransaction();
  } catch (const ETargetDatabaseError& e) {
    result.Failure = e.what();
    result.Busy = e.Busy();
  }
  // The catch does not rethrow, so a refused trial also reaches CloseAll.
  database.CloseAll();
  return result;
}
