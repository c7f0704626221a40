// IClipWriter: how a run writes its clips into the version-4 database, one whole clip per call:
// its CLIPDATA row and, when it has one, its payload as a Blobs row linked to the row. Every
// writer keeps the same contract, stated here once:
// - A clip is never left half-written: its statements commit together or not at all (each clip
//   is a savepoint of the writer's open transaction). No failure, signal, kill or power cut can
//   leave a row without its payload or a payload without its link.
// - Flush makes every clip written so far durable before the run reports it written.
// - A clip the database did not take as written (ERowNotTaken, app/v4/target_database.h: a rule
//   of version 4's schema skipped or changed a row, or a row to complete is no longer the one
//   planned) is taken out alone: its savepoint is undone, the clips before it stay in the open
//   transaction, and ERowNotTaken is raised for the caller to list the clip and go on or stop.
//   Should undoing the clip take the clips before it along, a plain ETargetDatabaseError is
//   raised instead, so that the caller fails and RollBackAndCountKept says what stands.
// - After any other failure the caller calls KeepWritten (when the failure is not the
//   database's) and then RollBackAndCountKept, which says how many clips stand.
//
// Two writers keep it: TClipTransactionWriter below (the default mode) and TBatchWriter
// (app/v4/batch_writer.h, the fast transfer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/v4/clip_row.h"
#include "app/v4/database_pacer.h"
#include "app/v4/write_mode.h"

class ERowNotTaken;
class TTargetDatabase;

// A payload's bytes, read in place (zero bytes are written as NULL).
struct TPayloadBytes {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
};

// The rows a clip went into.
struct TClipIds {
  std::int64_t RowId = 0;
  std::optional<std::int64_t> BlobId;
};

class IClipWriter {
 public:
  virtual ~IClipWriter() = default;
  // Writes the clip's row and its payload (when given) linked to it.
  virtual TClipIds WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) = 0;
  // Completes the CLIPDATA row row_id that an earlier run left without its payload, in one
  // transaction that first checks the row still holds the ten values of row (the clip it was
  // matched with) and no payload: links the Blobs row unlinked_blob (found at scan time with no
  // CLIPID and exactly these bytes) when given and still so, otherwise writes the payload
  // linked to the row. Returns the Blobs row id, or nullopt when the row was completed
  // meanwhile (by another program) and nothing was written. A row that is gone or holds other
  // values now (its row id reused by another program) raises ERowNotTaken (kRowGone), nothing
  // written.
  virtual std::optional<std::int64_t> CompleteClip(std::int64_t row_id, const TClipRow& row,
                                                   const TPayloadBytes& payload,
                                                   std::optional<std::int64_t> unlinked_blob) = 0;
  // Every clip written so far is durable when this returns.
  virtual void Flush() = 0;
  // After a failure that is not the database's (a version-3 part could not be read), before
  // RollBackAndCountKept: makes the whole clips written so far durable where the writer's
  // transactions are short, so that they stay. Never throws; by default nothing (a fast batch
  // goes whole).
  virtual void KeepWritten() noexcept {}
  // After a failure: rolls back what is not durable yet and returns how many clips stay: the
  // number of calls that wrote a clip (written or completed; a completion that found nothing to
  // do is none), counted from the first; everything after them is gone. nullopt when nothing
  // needed rolling back (every call that returned stands). Never throws.
  virtual std::optional<std::int64_t> RollBackAndCountKept() noexcept { return std::nullopt; }
};

// The writer of the default mode: whole clips in short transactions on the database's one
// connection, paced by the connection's pacer (app/v4/database_pacer.h, figures in
// app/v4/write_mode.h: a transaction writes for TransactionTime, then commits; the database is
// then left free for a pause, a long one while another program has been seen and now and then
// when not), so that Brevillon 4 gets in between two transactions while a run alone stays close
// to the fast transfer. A clip that fails is taken out whole, and the clips before it are
// committed before the failure is raised. A clip that the database refused is tried again as a
// whole in a transaction of its own, and a refused commit again with the transaction kept, as
// long as the pacer allows: never past the one bound of a wait.
class TClipTransactionWriter final : public IClipWriter {
 public:
  // The database is borrowed and must be open for writing; its pacer takes the mode from now
  // on (the bound of a wait, the pacing and the largest transaction, BatchClips).
  explicit TClipTransactionWriter(TTargetDatabase& database, const TWriteMode& mode = {});
  TClipIds WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) override;
  std::optional<std::int64_t> CompleteClip(std::int64_t row_id, const TClipRow& row,
                                           const TPayloadBytes& payload,
                                           std::optional<std::int64_t> unlinked_blob) override;
  // One whole unit of another kind (an undo taking a clip back): body runs as a clip is written,
  // a savepoint in the paced transactions, tried again as a whole (body called afresh) when
  // another program held the database. RollBackAndCountKept counts it as a clip.
  void Unit(const std::function<void()>& body);
  // Commits the open transaction, if any.
  void Flush() override;
  // Commits the open transaction, if it can.
  void KeepWritten() noexcept override;
  // Rolls back the open transaction, if any.
  std::optional<std::int64_t> RollBackAndCountKept() noexcept override;

 private:
  // Runs one clip's statements in a savepoint of the paced transaction, tried again as above;
  // counts it when it wrote a clip (WroteAClip).
  template <class TBody>
  auto Clip(const TBody& body);
  // Opens a transaction unless one is open, after the pause due since the last commit.
  void Begin();
  void Commit();

  TTargetDatabase& database_;
  TDatabasePacer& pacer_;
  int pending_ = 0;  // whole clips in the open transaction
  std::int64_t committed_ = 0;
};

// Whether one clip's statements wrote a clip (shared by both writers, which count the clips of
// their open transaction): a write does, and so does a completion that wrote its payload; a
// completion that found the row completed meanwhile (nullopt) does not.
inline bool WroteAClip(const TClipIds&) { return true; }
inline bool WroteAClip(const std::optional<std::int64_t>& blob_id) { return blob_id.has_value(); }

// The statements of one clip, inside the caller's transaction (shared by both writers).
TClipIds InsertWholeClip(TTargetDatabase& database, const TClipRow& row,
                         const std::optional<TPayloadBytes>& payload);
std::optional<std::int64_t> CompleteWithPayload(TTargetDatabase& database, std::int64_t row_id,
                                                const TClipRow& row, const TPayloadBytes& payload,
                                                std::optional<std::int64_t> unlinked_blob);
// After ERowNotTaken inside the savepoint of a clip: undoes the clip and raises again, or raises
// ETargetDatabaseError when the clips before it went too (see above); pending is the number of
// clips before it in the open transaction.
[[noreturn]] void UndoClipNotTaken(TTargetDatabase& database, int& pending,
                                   const ERowNotTaken& refusal);
