/*
 * Reads back every row a run wrote and compares it by digest with what the run meant to write, in
 * two passes: first all CLIPDATA rows by row id, then the Blobs rows of the clips that have one.
 * Each pass asks the database for at most kChunkClips ids at a time. Each pass relies on the
 * database's callback arriving once per requested id, in the order asked, because the clip for
 * each answer is found by position. Differences collect as one line each, and matches are counted.
 */
#include "app/run/verification.h"

#include <algorithm>

#include "app/run/clip_digest.h"
#include "app/v4/target_database.h"

namespace {

// The rows are read back this many at a time: the ids of one chunk are all the verification
// holds beside what the run wrote, however many clips it wrote.
constexpr std::size_t kChunkClips = 4096;

std::string RowName(const TWrittenClip& clip) {
  return "CLIPDATA row " + std::to_string(clip.RowId) + " (clip '" + clip.Key + "')";
}

std::string PayloadName(const TWrittenClip& clip) {
  return "Blobs row " + std::to_string(*clip.BlobId) + " (payload of clip '" + clip.Key + "')";
}

}  // namespace

TVerification VerifyWritten(TTargetDatabase& database, const std::vector<TWrittenClip>& written) {
  TVerification result;
  std::vector<std::int64_t> ids;
  std::vector<const TWrittenClip*> clips;
  ids.reserve(kChunkClips);
  clips.reserve(kChunkClips);

  // Every row first, then every payload, each in the order written.
  for (std::size_t from = 0; from < written.size(); from += kChunkClips) {
    const std::size_t to = std::min(written.size(), from + kChunkClips);
    ids.clear();
    for (std::size_t i = from; i < to; ++i) ids.push_back(written[i].RowId);
    std::size_t at = from;
    // The id the callback passes is ignored: `at` walks the same slice of written that filled ids,
    // so the answers must come back one per id, in order.
    database.ReadClipRows(ids, [&](std::int64_t, const TClipRow* row) {
      const TWrittenClip& clip = written[at++];
      if (row == nullptr) {
        result.Differences.push_back(RowName(clip) + " is missing");
      } else if (RowDigest(*row) != clip.Row) {
        result.Differences.push_back(RowName(clip) + " does not read back as written");
      } else {
        ++result.Clips;
      }
    });
  }
  for (std::size_t from = 0; from < written.size();) {
    ids.clear();
    clips.clear();
    // A chunk is filled to kChunkClips payload ids, skipping clips without a BlobId. If every
    // third clip has none, 4096 payloads span about 6144 clips.
    for (; from < written.size() && ids.size() < kChunkClips; ++from) {
      if (!written[from].BlobId) continue;
      ids.push_back(*written[from].BlobId);
      clips.push_back(&written[from]);
    }
    // No clips with a payload remain, so the second pass ends here, even before `from` reaches the
    // end.
    if (ids.empty()) break;
    std::size_t at = 0;
    database.ReadPayloadRows(ids, [&](std::int64_t, bool found, std::optional<std::int64_t> clip_id,
                                      std::optional<std::string_view> item) {
      const TWrittenClip& clip = *clips[at++];
      if (!found) {
        result.Differences.push_back(PayloadName(clip) + " is missing");
      } else if (clip_id != clip.RowId) {
        result.Differences.push_back(PayloadName(clip) + " is no longer linked to CLIPDATA row " +
                                     std::to_string(clip.RowId));
      } else if (PayloadDigest(item.value_or(std::string_view())) != clip.Payload) {
        result.Differences.push_back(PayloadName(clip) + " does not read back as written");
      } else {
        ++result.Payloads;
      }
    });
  }
  return result;
}
