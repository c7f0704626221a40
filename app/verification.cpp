/*
 * Reads back what a run wrote and compares each CLIPDATA row and each Blobs payload with the
 * digest taken when it was written. Matches are counted, and each difference becomes one sentence
 * naming the row and its clip's key. Rows are read in one batched call, then payloads in another.
 */
#include "app/verification.h"

#include <unordered_map>

#include "app/clip_digest.h"
#include "app/target_database.h"

TVerification VerifyWritten(TTargetDatabase& database, const std::vector<TWrittenClip>& written) {
  TVerification result;
  std::vector<std::int64_t> row_ids, blob_ids;
  std::unordered_map<std::int64_t, const TWrittenClip*> by_blob;
  row_ids.reserve(written.size());
  for (const TWrittenClip& clip : written) {
    row_ids.push_back(clip.RowId);
    // A clip without a payload adds only its row to the checks.
    if (!clip.BlobId) continue;
    blob_ids.push_back(*clip.BlobId);
    // emplace keeps the first clip when two share a blob id.
    by_blob.emplace(*clip.BlobId, &clip);
  }

  std::size_t at = 0;
  database.ReadClipRows(row_ids, [&](std::int64_t row_id, const TClipRow* row) {
    // Each answer is paired with written[at] by position, so this relies on ReadClipRows answering
    // once per row id, in the order the ids were passed.
    const TWrittenClip& clip = written[at++];
    const std::string which =
        "CLIPDATA row " + std::to_string(row_id) + " (clip '" + clip.Key + "')";
    if (row == nullptr) {
      result.Differences.push_back(which + " is missing");
    } else if (RowDigest(*row) != clip.Row) {
      result.Differences.push_back(which + " does not read back as written");
    } else {
      ++result.Clips;
    }
  });
  database.ReadPayloadRows(
      blob_ids, [&](std::int64_t blob_id, bool found, std::optional<std::int64_t> clip_id,
                    std::optional<std::string_view> item) {
        // at() throws std::out_of_range for a blob id that was never asked for.
        const TWrittenClip& clip = *by_blob.at(blob_id);
        const std::string which =
            "Blobs row " + std::to_string(blob_id) + " (payload of clip '" + clip.Key + "')";
        if (!found) {
          result.Differences.push_back(which + " is missing");
        } else if (clip_id != clip.RowId) {
          result.Differences.push_back(which + " is no longer linked to CLIPDATA row " +
                                       std::to_string(clip.RowId));
        } else if (PayloadDigest(item.value_or(std::string_view())) != clip.Payload) {
          result.Differences.push_back(which + " does not read back as written");
        } else {
          ++result.Payloads;
        }
      });
  return result;
}
