// TBatchWriter: the fast transfer's IClipWriter (app/v4/clip_writer.h, whose contract it keeps).
// What it adds: whole clips are grouped in transactions of at most BatchClips clips on the
// database's one connection: a batch begins with the first clip written after the previous one
// was committed, and is committed when it holds BatchClips whole clips or when Flush is called.
// A failure, or a stop before Flush, loses at most the open batch: RollBackAndCountKept (or
// closing the database) rolls it back, so no clip of an uncommitted batch stays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/v4/clip_row.h"
#include "app/v4/clip_writer.h"
#include "app/v4/write_mode.h"

class TTargetDatabase;

class TBatchWriter final : public IClipWriter {
 public:
  // The database is borrowed and must be open for writing.
  explicit TBatchWriter(TTargetDatabase& database, int batch_clips = kBatchClips);

  // Both in the open batch (beginning one when none is open), committing the batch when it is
  // full.
  TClipIds WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) override;
  std::optional<std::int64_t> CompleteClip(std::int64_t row_id, const TClipRow& row,
                                           const TPayloadBytes& payload,
                                           std::optional<std::int64_t> unlinked_blob) override;
  // Commits the open batch, if any.
  void Flush() override;
  // Rolls back the open batch, if any: what stays are the batches committed so far.
  std::optional<std::int64_t> RollBackAndCountKept() noexcept override;

 private:
  // Runs one clip's statements in a savepoint of the open batch (beginning one when none is
  // open); counts it when it wrote a clip (WroteAClip).
  template <class TBody>
  auto Clip(const TBody& body);

  TTargetDatabase& database_;
  int batch_clips_;
  int pending_ = 0;  // whole clips (written or completed) in the open batch
  std::int64_t committed_ = 0;
};
