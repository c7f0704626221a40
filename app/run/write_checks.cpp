#include "app/run/write_checks.h"

#include <algorithm>
#include <optional>

#include "app/run/clip_mapping.h"
#include "app/v3/data_files.h"
#include "app/v4/clip_writer.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/temp_folder.h"

namespace {

// A CLIPDATA row's texts and the engine's cells, pages and indexes: a generous average.
constexpr std::int64_t kRowBytes = 1024;

std::string SizeInWords(std::int64_t bytes) {
  constexpr std::int64_t kMiB = 1024 * 1024;
  if (bytes < kMiB) return std::to_string((bytes + 1023) / 1024) + " KiB";
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

std::string FolderOf(const std::string& folder) {
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

TSpaceNeeds SpaceNeeds(const TScanSummary& scan, const std::string& v3_folder, bool rewrites_v3) {
  TSpaceNeeds needs;
  // The payloads, the rows, and a tenth more for pages not full and the journal.
  const std::int64_t data = scan.PayloadBytes + scan.Clips * kRowBytes;
  needs.Database = data + data / 10;
  if (rewrites_v3) {
    for (const char* name : {"brevillon.qdb", "clipdata.qdb", "hotkeys.qdb", "notes.qdb"}) {
      needs.V3Rewrite =
          std::max(needs.V3Rewrite, platform::FileSize(DataFilePath(v3_folder, name)));
    }
  }
  return needs;
}

std::string SpaceRefusal(const TScanSummary& scan, const std::string& v3_folder,
                         const std::string& v4_folder, bool rewrites_v3, TAdvice advice) {
  const TSpaceNeeds needs = SpaceNeeds(scan, v3_folder, rewrites_v3);
  const std::int64_t v4_free = platform::FreeSpace(FolderOf(v4_folder));
  const std::int64_t v3_free = platform::FreeSpace(FolderOf(v3_folder));
  // One drive for both: the two needs add up.
  const bool same_drive = v4_free >= 0 && v4_free == v3_free;
  const std::int64_t v4_need = needs.Database + (same_drive ? needs.V3Rewrite : 0);
  auto refusal = [&](const std::string& what, const std::string& folder, std::int64_t free,
                     std::int64_t need) {
    return "The drive of the " + what + " " + folder + " has " + SizeInWords(free) +
           " free; the transfer needs about " + SizeInWords(need) +
           " there (an estimate: the clips' rows and payloads" +
           (rewrites_v3 ? std::string(", and the version-3 files rewritten when it ends") : "") +
           "). Nothing was written. Free some space on that drive and try again" +
           (rewrites_v3 && advice == TAdvice::kCommandLine
                ? std::string(" (--read-only leaves the version-3 files as they are)")
                : std::string()) +
           ".";
  };
  if (v4_free >= 0 && v4_free < v4_need) {
    return refusal("version-4 folder", v4_folder, v4_free, v4_need);
  }
  if (!same_drive && v3_free >= 0 && v3_free < needs.V3Rewrite) {
    return refusal("version-3 folder", v3_folder, v3_free, needs.V3Rewrite);
  }
  // A version-3 file is packed anew in the temporary folder before it replaces the old one.
  const std::string temp = platform::TempFolder();
  const std::int64_t temp_free = temp.empty() ? -1 : platform::FreeSpace(temp);
  if (needs.V3Rewrite > 0 && temp_free >= 0 && temp_free < needs.V3Rewrite) {
    return refusal("temporary folder", temp, temp_free, needs.V3Rewrite);
  }
  return {};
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
    if (clip.DetailsUnreadable || (clip.AlreadyThere && skip_existing)) return;
    TClipParts parts = ReadCurrentClip(sources, /*tolerate=*/true);
    if (!parts.Details) return;
    if (!row) {
      row = BuildClipRow(cat_id, parts);
      key = parts.Key;
    }
    ReadPayload(sources, parts, /*tolerate=*/true);
    if (parts.Payload) payload = std::move(parts.Payload);
  };
  WalkClips(sources.Details, visit, [&] { return row.has_value() && payload.has_value(); });

  TTrialResult result;
  if (!row) return result;
  result.Key = key;
  TTargetDatabase database;
  database.Pacer().SetWaitHook(wait_hook);
  try {
    database.OpenMain(database_path);
    database.BeginBatch();
    std::optional<TPayloadBytes> bytes;
    if (payload) bytes = TPayloadBytes{payload->Data(), static_cast<std::size_t>(payload->Size())};
    InsertWholeClip(database, *row, bytes);
    database.RollbackBatch();
  } catch (const ETargetDatabaseError& e) {
    result.Failure = e.what();
    result.Busy = e.Busy();
  }
  database.CloseAll();
  return result;
}
