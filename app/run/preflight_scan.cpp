#include "app/run/preflight_scan.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "app/run/clip_digest.h"
#include "app/run/clip_mapping.h"
#include "app/v4/target_database.h"

namespace {

// A row as the comparison sees it: its values, and a payload linked to it (none: no Blobs row
// is linked to it).
using TRowKey = std::pair<TClipDigest, std::optional<TClipDigest>>;

// The category's rows. A row with several linked Blobs rows (formats of version 4's, a
// placeholder a trigger added, the payload a run linked) stands under each of its payloads, so
// that a clip finds it by the one that holds its payload; each row is taken once, whichever way
// it is found. Row ids are taken from the front (lowest row id first).
struct TCategoryRows {
  std::map<TRowKey, std::deque<std::int64_t>> ByKey;
  std::map<TClipDigest, std::deque<std::int64_t>> ByValues;  // every row, by its values
  std::set<std::int64_t> Taken;

  bool Empty() const { return ByValues.empty(); }
  // Row ids not taken yet in ids.
  std::int64_t Left(const std::deque<std::int64_t>& ids) const {
    std::int64_t left = 0;
    for (const std::int64_t id : ids) left += Taken.count(id) == 0 ? 1 : 0;
    return left;
  }
};

template <class TKey>
std::optional<std::int64_t> TakeRow(TCategoryRows& rows,
                                    std::map<TKey, std::deque<std::int64_t>>& index,
                                    const TKey& key) {
  const auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  std::deque<std::int64_t>& ids = found->second;
  while (!ids.empty()) {
    const std::int64_t id = ids.front();
    ids.pop_front();
    if (rows.Taken.insert(id).second) return id;
  }
  return std::nullopt;
}

// The Blobs rows linked to no clip, by payload digest.
using TUnlinked = std::map<TClipDigest, std::deque<std::int64_t>>;

// The category's rows; from the same walk of Blobs, the number of Blobs rows linked to no clip
// and, when the category has rows to compare with (only a row that lacks its payload can use
// one), those rows by payload digest.
TCategoryRows CategoryRows(TTargetDatabase& database, std::int64_t cat_id,
                           std::int64_t& unlinked_count, TUnlinked& unlinked) {
  std::map<std::int64_t, TClipDigest> rows;
  database.ReadCategoryClips(cat_id, [&rows](std::int64_t row_id, const TClipRow& row) {
    rows.emplace(row_id, RowDigest(row));
  });
  std::map<std::int64_t, std::set<TClipDigest>> payloads;
  const auto take_unlinked = [&unlinked](std::int64_t blob_id,
                                         std::optional<std::string_view> item) {
    unlinked[PayloadDigest(item.value_or(std::string_view()))].push_back(blob_id);
  };
  unlinked_count = database.ReadCategoryPayloads(
      cat_id,
      [&payloads](std::int64_t clip_id, std::optional<std::string_view> item) {
        payloads[clip_id].insert(PayloadDigest(item.value_or(std::string_view())));
      },
      rows.empty() ? std::function<void(std::int64_t, std::optional<std::string_view>)>()
                   : take_unlinked);
  TCategoryRows keys;
  for (const auto& [row_id, digest] : rows) {
    keys.ByValues[digest].push_back(row_id);
    const auto linked = payloads.find(row_id);
    if (linked == payloads.end()) {
      keys.ByKey[{digest, std::nullopt}].push_back(row_id);
      continue;
    }
    for (const TClipDigest& payload : linked->second)
      keys.ByKey[{digest, payload}].push_back(row_id);
  }
  return keys;
}

}  // namespace

TScan ScanClips(const TClipSources& sources, TTargetDatabase& database, std::int64_t cat_id,
                const std::function<void(std::int64_t)>& progress,
                const std::function<bool()>& stop) {
  TScan scan;
  TScanSummary& summary = scan.Summary;
  summary.Encoding = database.TextEncoding();
  for (const auto& [source, part] :
       {std::pair<const IClipSource*, TClipPart>{&sources.Details, TClipPart::kDetails},
        {&sources.Items, TClipPart::kPayload},
        {&sources.Hotkeys, TClipPart::kHotkey},
        {&sources.Notes, TClipPart::kNote}}) {
    if (const std::optional<std::string> damage = source->Damage()) {
      summary.DamagedStores.push_back({source->SourceName(), *damage});
    }
    if (source->Unopened()) summary.UnopenedFiles.push_back({source->SourceName(), part});
  }
  TUnlinked unlinked;
  TCategoryRows rows = CategoryRows(database, cat_id, summary.UnlinkedPayloads, unlinked);
  // Nothing to compare with: no clip is already there, and no clip needs digesting now.
  const bool compare = !rows.Empty();
  // Row digests of the category's rows without a payload, and of them those that a clip with
  // a payload has (bounded by the category's rows, not by the clips).
  std::set<TClipDigest> rows_without_payload, rows_with_payload;
  for (const auto& [key, ids] : rows.ByKey) {
    if (!key.second) rows_without_payload.insert(key.first);
  }

  const auto visit = [&](std::size_t position) {
    TClipParts parts = ReadCurrentClip(sources, true);
    ReadPayload(sources, parts, true);
    TClipPlan& plan = scan.Clips.emplace_back();
    if (parts.Hotkey) ++summary.Hotkeys;
    if (parts.Note) ++summary.Notes;
    TClipDigests* digests = compare ? &scan.Digests.emplace_back() : nullptr;
    std::optional<TClipDigest> payload;
    if (parts.Payload) {
      ++summary.Payloads;
      summary.PayloadBytes += parts.Payload->Size();
      if (compare) payload = digests->Payload = PayloadDigest(parts.Payload->View());
    }
    if (!parts.Details) {
      plan.DetailsUnreadable = true;
    } else if (compare) {
      const TClipRow row = BuildClipRow(cat_id, parts);
      const TClipDigest digest = digests->Row = RowDigest(row);
      if (payload && rows_without_payload.count(digest) > 0) rows_with_payload.insert(digest);
      if (TakeRow(rows, rows.ByKey, TRowKey{digest, payload})) {
        plan.AlreadyThere = true;
      } else if (!payload) {
        // A clip without a payload is its ten values: a row that has them is the clip, also
        // when version 4 (or a trigger of its) linked Blobs rows of its own to it.
        plan.AlreadyThere = TakeRow(rows, rows.ByValues, digest).has_value();
      } else {
        plan.CompleteRowId = TakeRow(rows, rows.ByKey, TRowKey{digest, std::nullopt});
        if (plan.CompleteRowId) {
          plan.AlreadyThere = true;
          ++summary.HalfWritten;
          const auto bytes = unlinked.find(*payload);
          if (bytes != unlinked.end() && !bytes->second.empty()) {
            plan.UnlinkedBlobId = bytes->second.front();
            bytes->second.pop_front();
            ++summary.UnlinkedOfClips;
          }
        }
      }
      if (plan.AlreadyThere) ++summary.AlreadyThere;
    }
    if (!parts.Recovered.empty()) {
      summary.RecoveredClips.push_back({scan.Clips.size() - 1, parts.Key, parts.Recovered});
    }
    if (!parts.Unreadable.empty()) {
      summary.DamagedClips.push_back({position, parts.Key, std::move(parts.Unreadable)});
    }
    ++summary.Clips;
    if (progress && summary.Clips % 256 == 0) progress(summary.Clips);
  };
  scan.Stopped = !WalkClips(sources.Details, visit, stop);
  if (scan.Stopped) return scan;

  // Rows without a payload although a clip of theirs has one: those a clip completes, and
  // any left over.
  summary.RowsMissingPayload = summary.HalfWritten;
  for (const auto& [key, ids] : rows.ByKey) {
    if (!key.second && rows_with_payload.count(key.first) > 0) {
      summary.RowsMissingPayload += rows.Left(ids);
    }
  }
  return scan;
}

TScan ScanReadOnly(const TClipSources& sources, const std::string& database_path,
                   std::int64_t cat_id, const std::function<bool()>& stop,
                   const TTargetDatabase::TBusyHook& busy) {
  TTargetDatabase database;
  if (busy) database.SetBusyHook(busy);
  database.OpenMainReadOnly(database_path);
  TScan scan = ScanClips(sources, database, cat_id, {}, stop);
  database.CloseAll();
  return scan;
}
