#include "app/clip_writer.h"

#include "app/target_database.h"

TClipIds InsertWholeClip(TTargetDatabase& database, const TClipRow& row,
                         const std::optional<TPayloadBytes>& payload) {
  TClipIds ids;
  ids.RowId = database.InsertClip(row);
  if (payload) ids.BlobId = database.InsertPayload(payload->Data, payload->Size, ids.RowId);
  return ids;
}

std::optional<std::int64_t> CompleteWithPayload(TTargetDatabase& database, std::int64_t row_id,
                                                const TPayloadBytes& payload,
                                                std::optional<std::int64_t> unlinked_blob) {
  // The scan may lie long behind: only what is still as it found it is taken, so that no row
  // gets a second payload and no payload of another program's is taken.
  if (!database.ClipLacksPayload(row_id)) return std::nullopt;
  if (unlinked_blob &&
      database.ClaimUnlinkedPayload(*unlinked_blob, row_id, payload.Data, payload.Size)) {
    return *unlinked_blob;
  }
  return database.InsertPayload(payload.Data, payload.Size, row_id);
}

TClipTransactionWriter::TClipTransactionWriter(TTargetDatabase& database) : database_(database) {
  if (!database_.Batched()) database_.UseBatches();
}

template <class TBody>
auto TClipTransactionWriter::InTransaction(const TBody& body) {
  for (int attempt = 1;; ++attempt) {
    try {
      database_.BeginBatch();
      auto result = body();
      database_.CommitBatch();
      ++committed_;
      return result;
    } catch (const ETargetDatabaseError& e) {
      // Nothing of the clip stays; another program holding the database may let go of it.
      database_.RollbackBatch();
      if (!e.Busy() || attempt == kClipAttempts) throw;
    } catch (...) {
      database_.RollbackBatch();
      throw;
    }
  }
}

TClipIds TClipTransactionWriter::WriteClip(const TClipRow& row,
                                           const std::optional<TPayloadBytes>& payload) {
  return InTransaction([&] { return InsertWholeClip(database_, row, payload); });
}

std::optional<std::int64_t> TClipTransactionWriter::CompleteClip(
    std::int64_t row_id, const TPayloadBytes& payload, std::optional<std::int64_t> unlinked_blob) {
  const std::optional<std::int64_t> blob_id =
      InTransaction([&] { return CompleteWithPayload(database_, row_id, payload, unlinked_blob); });
  if (!blob_id) --committed_;  // nothing was written: not a clip that counts
  return blob_id;
}

std::optional<std::int64_t> TClipTransactionWriter::Abandon() noexcept {
  database_.RollbackBatch();
  return committed_;
}
