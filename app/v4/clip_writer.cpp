#include "app/v4/clip_writer.h"

#include <algorithm>
#include <thread>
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
  if (!database.InBatch() && pending > 0) {
    // The transaction ended with the clip: the clips before it are gone too, a failure.
    pending = 0;
    throw ETargetDatabaseError(refusal.what());
  }
  throw refusal;
}

TClipTransactionWriter::TClipTransactionWriter(TTargetDatabase& database, const TWriteMode& mode,
                                               TSleep sleep)
    : database_(database), mode_(mode), sleep_(std::move(sleep)) {
  database_.SetBusyTimeout(mode_.BusyTimeout);
  if (!sleep_) sleep_ = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  mode_.BatchClips = std::max(1, mode_.BatchClips);
}

void TClipTransactionWriter::LookForNeighbour(std::optional<std::int64_t> version) {
  bool seen = database_.BusyWaits() != busy_waits_;
  busy_waits_ = database_.BusyWaits();
  if (version) {
    seen = seen || (data_version_ && *data_version_ != *version);
    data_version_ = version;
  }
  if (seen) neighbour_seen_ = TClock::now();
}

void TClipTransactionWriter::Begin() {
  if (database_.InBatch()) return;
  pending_ = 0;
  const auto now = TClock::now();
  if (!looked_) looked_ = now;
  if (ended_) {
    // The database stays free from the last commit on; reading the next clip already took
    // part of the pause.
    const bool neighbour = neighbour_seen_ && now - *neighbour_seen_ < kNeighbourMemory;
    const bool look = neighbour || now - *looked_ >= mode_.AloneLookEvery;
    const auto pause = look ? mode_.NeighbourPause : mode_.AlonePause;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*ended_ + pause - now);
    if (left > std::chrono::milliseconds(0)) sleep_(left);
    if (look) looked_ = TClock::now();
  }
  database_.BeginBatch();
  began_ = TClock::now();
  LookForNeighbour(database_.DataVersion());
}

void TClipTransactionWriter::Commit() {
  if (!database_.InBatch()) {
    pending_ = 0;
    return;
  }
  try {
    database_.CommitBatch(kClipAttempts);  // rolled back when it cannot commit
  } catch (...) {
    pending_ = 0;
    ended_ = TClock::now();
    throw;
  }
  committed_ += pending_;
  pending_ = 0;
  ended_ = TClock::now();
  LookForNeighbour(std::nullopt);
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
      const bool lost = !database_.InBatch() && pending_ > 0;
      if (!database_.InBatch()) pending_ = 0;
      if (lost || !e.Busy() || attempt == kClipAttempts) {
        // The clips before this one stay if they can; the failure raised is this clip's.
        try {
          Commit();
        } catch (...) {
        }
        throw;
      }
      // Another program held the database past the wait: the clips before this one are
      // committed, and this one is tried again in a transaction of its own.
      Commit();
      continue;
    } catch (...) {
      database_.UndoClip();
      throw;
    }
    if (Wrote(*result)) ++pending_;  // a completion that found nothing to do is no clip
    if (pending_ >= mode_.BatchClips || TClock::now() - began_ >= mode_.TransactionTime) Commit();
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

void TClipTransactionWriter::Flush() { Commit(); }

std::optional<std::int64_t> TClipTransactionWriter::Abandon() noexcept {
  database_.RollbackBatch();
  pending_ = 0;
  return committed_;
}
