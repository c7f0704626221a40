// TBatchWriter: the fast transfer's way of writing clips. Whole clips (a CLIPDATA row, its
// Blobs row and the link) are grouped in transactions of at most BatchClips clips on the
// database's one connection (TTargetDatabase in batched mode): a batch begins with the first
// row written after the previous one was committed, and is committed when it holds BatchClips
// whole clips or when Flush is called. A failure, or a stop before Flush, loses at most the
// open batch: Abandon (or closing the database) rolls it back, so no half clip and no clip of
// an uncommitted batch stays. Committed counts the clips of the batches committed so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/clip_record.h"
#include "app/clip_writer.h"
#include "app/write_mode.h"

class TTargetDatabase;

class TBatchWriter final : public IClipWriter {
 public:
  // The database is borrowed; it must be in batched mode (UseBatches) and open.
  explicit TBatchWriter(TTargetDatabase& database, int batch_clips = kBatchClips);

  // Writes the clip's row, beginning a batch when none is open; returns its row id.
  std::int64_t WriteRow(const TClipRow& row) override;
  // Writes the payload linked to the row clip_id, in the open batch; returns the Blobs row id.
  std::int64_t WritePayload(const std::uint8_t* data, std::size_t size,
                            std::int64_t clip_id) override;
  // The clip begun by the last WriteRow is whole; commits the batch when it is full.
  void EndClip() override;
  // Commits the open batch, if any.
  void Flush() override;
  // Rolls back the open batch, if any; returns Committed(). Never throws.
  std::optional<std::int64_t> Abandon() noexcept override;

  std::int64_t Committed() const { return committed_; }
  // Whole clips in the open batch (not committed yet).
  int Pending() const { return pending_; }
  int BatchClips() const { return batch_clips_; }

 private:
  TTargetDatabase& database_;
  int batch_clips_;
  int pending_ = 0;
  std::int64_t committed_ = 0;
};
