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

// The category's rows as the scan compares each clip with them.
class TCategoryMatch {
 public:
  // Reads the category's rows, and the number of Blobs rows linked to no clip into
  // unlinked_count.
  TCategoryMatch(TTargetDatabase& database, std::int64_t cat_id, std::int64_t& unlinked_count)
      : rows_(CategoryRows(database, cat_id, unlinked_count, unlinked_)) {
    for (const auto& [key, ids] : rows_.ByKey) {
      if (!key.second) rows_without_payload_.insert(key.first);
    }
  }

  // Nothing to compare with: no clip is already there, and no clip needs digesting now.
  bool Comparing() const { return !rows_.Empty(); }

  // Finds the clip's row among the category's rows: already there (taken whole), or a row an
  // earlier run left without this payload, to complete.
  void Match(const TClipDigest& digest, const std::optional<TClipDigest>& payload, TClipPlan& plan,
             TScanSummary& summary) {
    if (payload && rows_without_payload_.count(digest) > 0) rows_with_payload_.insert(digest);
    if (TakeRow(rows_, rows_.ByKey, TRowKey{digest, payload})) {
      plan.AlreadyThere = true;
    } else if (!payload) {
      // A clip without a payload is its ten values: a row that has them is the clip, also
      // when version 4 (or a trigger of its) linked Blobs rows of its own to it.
      plan.AlreadyThere = TakeRow(rows_, rows_.ByValues, digest).has_value();
    } else {
      MatchHalfWritten(digest, *payload, plan, summary);
    }
    if (plan.AlreadyThere) ++summary.AlreadyThere;
  }

  // Rows without a payload, not taken by a clip, although a clip of theirs has one.
  std::int64_t RowsLeftWithoutPayload() const {
    std::int64_t left = 0;
    for (const auto& [key, ids] : rows_.ByKey) {
      if (!key.second && rows_with_payload_.count(key.first) > 0) left += rows_.Left(ids);
    }
    return left;
  }

 private:
  // A row with the clip's values and no payload: the clip is completed with its payload, by
  // claiming a Blobs row linked to no clip that holds exactly these bytes when there is one.
  void MatchHalfWritten(const TClipDigest& digest, const TClipDigest& payload, TClipPlan& plan,
                        TScanSummary& summary) {
    plan.CompleteRowId = TakeRow(rows_, rows_.ByKey, TRowKey{digest, std::nullopt});
    if (!plan.CompleteRowId) return;
    plan.AlreadyThere = true;
    ++summary.HalfWritten;
    const auto bytes = unlinked_.find(payload);
    if (bytes != unlinked_.end() && !bytes->second.empty()) {
      plan.UnlinkedBlobId = bytes->second.front();
      bytes->second.pop_front();
      ++summary.UnlinkedOfClips;
    }
  }

  TUnlinked unlinked_;
  TCategoryRows rows_;
  // Row digests of the category's rows without a payload, and of them those that a clip with
  // a payload has (bounded by the category's rows, not by the clips).
  std::set<TClipDigest> rows_without_payload_, rows_with_payload_;
};

// The damaged and the unopened version-3 files.
void NoteDamagedFiles(const TClipSources& sources, TScanSummary& summary) {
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
}

// Reads one clip whole, counts its parts, compares it with the category's rows and notes what
// could not be read or was recovered.
void ScanOneClip(const TClipSources& sources, std::int64_t cat_id, TCategoryMatch& match,
                 std::size_t position, TScan& scan) {
  TScanSummary& summary = scan.Summary;
  TClipParts parts = ReadCurrentClip(sources, true);
  ReadPayload(sources, parts, true);
  TClipPlan& plan = scan.Clips.emplace_back();
  if (parts.Hotkey) ++summary.Hotkeys;
  if (parts.Note) ++summary.Notes;
  TClipDigests* digests = match.Comparing() ? &scan.Digests.emplace_back() : nullptr;
  std::optional<TClipDigest> payload;
  if (parts.Payload) {
    ++summary.Payloads;
    summary.PayloadBytes += parts.Payload->Size();
    if (digests) payload = digests->Payload = PayloadDigest(parts.Payload->View());
  }
  if (!parts.Details) {
    plan.DetailsUnreadable = true;
  } else if (digests) {
    digests->Row = RowDigest(BuildClipRow(cat_id, parts));
    match.Match(digests->Row, payload, plan, summary);
  }
  if (!parts.Recovered.empty()) {
    summary.RecoveredClips.push_back({scan.Clips.size() - 1, parts.Key, parts.Recovered});
  }
  if (!parts.Unreadable.empty()) {
    summary.DamagedClips.push_back({position, parts.Key, std::move(parts.Unreadable)});
  }
  ++summary.Clips;
}

}  // namespace

TScan ScanClips(const TClipSources& sources, TTargetDatabase& database, std::int64_t cat_id,
                const std::function<void(std::int64_t)>& progress,
                const std::function<bool()>& stop) {
  TScan scan;
  TScanSummary& summary = scan.Summary;
  summary.Encoding = database.TextEncoding();
  NoteDamagedFiles(sources, summary);
  TCategoryMatch match(database, cat_id, summary.UnlinkedPayloads);
  const auto visit = [&](std::size_t position) {
    ScanOneClip(sources, cat_id, match, position, scan);
    if (progress && summary.Clips % 256 == 0) progress(summary.Clips);
  };
  scan.Stopped = !WalkClips(sources.Details, visit, stop);
  if (scan.Stopped) return scan;
  // Rows without a payload although a clip of theirs has one: those a clip completes, and
  // any left over.
  summary.RowsMissingPayload = summary.HalfWritten + match.RowsLeftWithoutPayload();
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
