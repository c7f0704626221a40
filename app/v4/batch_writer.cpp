/*
 * Writes clips in batched transactions on a borrowed database, each clip in a savepoint. Clip
 * begins a transaction when none is open and calls Flush once pending_ reaches the batch size.
 * Flush adds pending_ to committed_, which RollBackAndCountKept returns after dropping the open
 * batch.
 */
#include "app/v4/batch_writer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/v4/target_database.h"

TBatchWriter::TBatchWriter(TTargetDatabase& database, int batch_clips)
    : database_(database), batch_clips_(std::max(1, batch_clips)) {}

template <class TBody>
auto TBatchWriter::Clip(const TBody& body) {
  if (!database_.InTransaction()) {
    // A transaction that ended outside Flush took its clips with it, so the count starts over.
    pending_ = 0;
    database_.BeginTransaction();
  }
  database_.BeginClip();
  std::optional<decltype(body())> result;
  try {
    result = body();
  } catch (const ERowNotTaken& refusal) {
    UndoClipNotTaken(database_, pending_, refusal);
  }
  // Any other failure leaves the savepoint to RollBackAndCountKept, which rolls back the whole
  // batch.
  database_.EndClip();
  // UndoClipNotTaken always throws, so result holds a value here. With a size of 3, the third clip
  // that wrote commits the batch.
  if (WroteAClip(*result) && ++pending_ >= batch_clips_) Flush();
  return *std::move(result);
}

TClipIds TBatchWriter::WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) {
  return Clip([&] { return InsertWholeClip(database_, row, payload); });
}

std::optional<std::int64_t> TBatchWriter::CompleteClip(std::int64_t row_id, const TClipRow& row,
                                                       const TPayloadBytes& payload,
                                                       std::optional<std::int64_t> unlinked_blob) {
  return Clip([&] { return CompleteWithPayload(database_, row_id, row, payload, unlinked_blob); });
}

void TBatchWriter::Flush() {
  if (!database_.InTransaction()) return;
  database_.CommitTransaction();  // a failed commit rolls the batch back and raises
  committed_ += pending_;
  pending_ = 0;
}

std::optional<std::int64_t> TBatchWriter::RollBackAndCountKept() noexcept {
  database_.RollbackTransaction();
  pending_ = 0;
  return committed_;
}
