#include "app/v4/batch_writer.h"

#include <algorithm>

#include "app/v4/target_database.h"

TBatchWriter::TBatchWriter(TTargetDatabase& database, int batch_clips)
    : database_(database), batch_clips_(std::max(1, batch_clips)) {}

void TBatchWriter::BeginIfNone() {
  if (database_.InBatch()) return;
  pending_ = 0;
  database_.BeginBatch();
}

TClipIds TBatchWriter::WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) {
  BeginIfNone();
  const TClipIds ids = InsertWholeClip(database_, row, payload);
  EndClip();
  return ids;
}

std::optional<std::int64_t> TBatchWriter::CompleteClip(std::int64_t row_id,
                                                       const TPayloadBytes& payload,
                                                       std::optional<std::int64_t> unlinked_blob) {
  BeginIfNone();
  const std::optional<std::int64_t> blob_id =
      CompleteWithPayload(database_, row_id, payload, unlinked_blob);
  if (blob_id) EndClip();  // nothing written is no clip of the batch
  return blob_id;
}

void TBatchWriter::EndClip() {
  if (++pending_ >= batch_clips_) Flush();
}

void TBatchWriter::Flush() {
  if (!database_.InBatch()) return;
  database_.CommitBatch();  // a failed commit rolls the batch back and raises
  committed_ += pending_;
  pending_ = 0;
}

std::optional<std::int64_t> TBatchWriter::Abandon() noexcept {
  database_.RollbackBatch();
  pending_ = 0;
  return committed_;
}
