#include "app/v4/clip_writer.h"

#include <algorithm>
#include <utility>

#include "app/v4/target_database.h"

TClipIds InsertWholeClip(TTargetDatabase& database, const TClipRow& row,
                         const std::optional<TPayloadBytes>& payload) {
  TClipIds ids;
  ids.RowId = database.InsertClip(row);
  if (payload) ids.BlobId = database.InsertPayload(payload->Data, payload->Size, ids.RowId);
  return ids;
}

std::optional<std::int64_t> CompleteWithPayload(TTargetDatabase& database, std::int64_t row_id,
                                                const TClipRow& row, const TPayloadBytes& payload,
                                                std::optional<std::int64_t> unlinked_blob) {
  // The scan may lie long behind: only what is still as it found it is taken, so that no row
  // gets a second payload, no payload of another program's is taken, and a row id that another
  // program has since reused for a clip of its own (CLIPDATA need not be AUTOINCREMENT) gets
  // nothing.
  if (!database.ClipRowIs(row_id, row)) throw ERowNotTaken(target_msg::kRowGone);
  if (!database.ClipLacksPayload(row_id)) return std::nullopt;
  if (unlinked_blob &&
      database.ClaimUnlinkedPayload(*unlinked_blob, row_id, payload.Data, payload.Size)) {
    return *unlinked_blob;
  }
  return database.InsertPayload(payload.Data, payload.Size, row_id);
}

void UndoClipNotTaken(TTargetDatabase& database, int& pending, const ERowNotTaken& refusal) {
  database.UndoClip();
  if (!database.InTransaction() && pending > 0) {
    // The transaction ended with the clip: the clips before it are gone too, a failure.
    pending = 0;
    throw ETargetDatabaseError(refusal.what());
  }
  throw refusal;
}

TClipTransactionWriter::TClipTransactionWriter(TTargetDatabase& database, const TWriteMode& mode)
    : database_(database), pacer_(database.Pacer()) {
  TWriteMode paced = mode;
  paced.BatchClips = std::max(1, mode.BatchClips);
  pacer_.SetMode(paced);
}

void TClipTransactionWriter::Begin() {
  if (database_.InTransaction()) return;
  pending_ = 0;
  pacer_.BeforeTransaction(TDatabasePacer::TUse::kWrite);
  database_.BeginTransaction();
  pacer_.NoteDataVersion(database_.DataVersion());
}

void TClipTransactionWriter::Commit() {
  if (!database_.InTransaction()) {
    pending_ = 0;
    return;
  }
  try {
    database_.CommitTransaction();  // rolled back when it cannot commit
  } catch (...) {
    pending_ = 0;
    throw;
  }
  committed_ += pending_;
  pending_ = 0;
}

template <class TBody>
auto TClipTransactionWriter::Clip(const TBody& body) {
  for (int attempt = 1;; ++attempt) {
    std::optional<decltype(body())> result;
    try {
      Begin();
      database_.BeginClip();
      result = body();
      database_.EndClip();
    } catch (const ERowNotTaken& refusal) {
      UndoClipNotTaken(database_, pending_, refusal);
    } catch (const ETargetDatabaseError& e) {
      // Nothing of this clip stays. The engine may have rolled back the whole transaction
      // itself (a full disk): then the clips before it are gone too.
      database_.UndoClip();
      // When the transaction ended with the clip (the engine rolled it back, or the clip could
      // not be taken out alone), the clips before it are gone too: the failure is raised, so
      // that the run counts them as rolled back rather than retrying as if they stood.
      const bool lost = !database_.InTransaction() && pending_ > 0;
      if (!database_.InTransaction()) pending_ = 0;
      // Asked at once, while the pacer still knows how long the refused clip waited.
      const bool again = !lost && e.Busy() && pacer_.TryAgain(attempt);
      if (!again) {
        // The clips before this one stay if they can; the failure raised is this clip's.
        try {
          Commit();
        } catch (...) {
        }
        throw;
      }
      // The database refused the clip before the wait's bound was used up: the clips before
      // this one are committed, and this one is tried again in a transaction of its own.
      Commit();
      continue;
    } catch (...) {
      database_.UndoClip();
      throw;
    }
    if (WroteAClip(*result)) ++pending_;  // a completion that found nothing to do is no clip
    if (pending_ >= pacer_.Mode().BatchClips || pacer_.TransactionDone()) Commit();
    return *std::move(result);
  }
}

TClipIds TClipTransactionWriter::WriteClip(const TClipRow& row,
                                           const std::optional<TPayloadBytes>& payload) {
  return Clip([&] { return InsertWholeClip(database_, row, payload); });
}

std::optional<std::int64_t> TClipTransactionWriter::CompleteClip(
    std::int64_t row_id, const TClipRow& row, const TPayloadBytes& payload,
    std::optional<std::int64_t> unlinked_blob) {
  return Clip([&] { return CompleteWithPayload(database_, row_id, row, payload, unlinked_blob); });
}

void TClipTransactionWriter::Unit(const std::function<void()>& body) {
  Clip([&] {
    body();
    return TClipIds{};  // counted as one clip
  });
}

void TClipTransactionWriter::Flush() { Commit(); }

void TClipTransactionWriter::KeepWritten() noexcept {
  try {
    Commit();
  } catch (...) {
    // Rolled back: RollBackAndCountKept counts what stands.
  }
}

std::optional<std::int64_t> TClipTransactionWriter::RollBackAndCountKept() noexcept {
  database_.RollbackTransaction();
  pending_ = 0;
  return committed_;
}
