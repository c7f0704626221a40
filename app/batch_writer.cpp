/*
 * Groups whole clips into transactions: WriteRow opens a batch when none is open, EndClip commits
 * once the count of whole clips reaches the batch size, and Abandon rolls the open batch back and
 * reports the clips committed before it.
 */
#include "app/batch_writer.h"

#include <algorithm>

#include "app/target_database.h"

// A batch size of zero or below becomes one, which commits after every clip.
TBatchWriter::TBatchWriter(TTargetDatabase& database, int batch_clips)
    : database_(database), batch_clips_(std::max(1, batch_clips)) {}

std::int64_t TBatchWriter::WriteRow(const TClipRow& row) {
  if (!database_.InBatch()) {
    pending_ = 0;
    database_.BeginBatch();
  }
  return database_.InsertClip(row);
}

std::int64_t TBatchWriter::WritePayload(const std::uint8_t* data, std::size_t size,
                                        std::int64_t clip_id) {
  return database_.InsertPayload(data, size, clip_id);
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
