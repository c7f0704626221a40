// IClipWriter: how a run writes its clips into the version-4 database, one whole clip per call:
// its CLIPDATA row and, when it has one, its payload as a Blobs row linked to the row. A clip
// is never left half-written: its statements commit together or not at all. Flush makes every
// clip written so far durable before the run reports it written.
//
// TClipTransactionWriter is the writer of the default mode: each clip is one transaction of its
// own on the database's one connection (three statements, one commit), so the database is
// held for the milliseconds of one clip and no failure, signal, kill or power cut can leave a
// row without its payload or a payload without its link. A clip whose transaction finds the
// database held by another program, after the connection's own wait, is rolled back and tried
// again as a whole, up to kClipAttempts times. TBatchWriter (app/batch_writer.h) groups whole
// clips in larger transactions; after a failure its Abandon rolls back the open one, so only
// the clips it committed stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/clip_record.h"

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
  // transaction that first checks the row is still there without a payload: links the Blobs
  // row unlinked_blob (found at scan time with no CLIPID and exactly these bytes) when given
  // and still so, otherwise writes the payload linked to the row. Returns the Blobs row id, or
  // nullopt when the row was completed or removed meanwhile (by another program) and nothing
  // was written.
  virtual std::optional<std::int64_t> CompleteClip(std::int64_t row_id,
                                                   const TPayloadBytes& payload,
                                                   std::optional<std::int64_t> unlinked_blob) = 0;
  // Every clip written so far is durable when this returns.
  virtual void Flush() = 0;
  // After a failure: undoes what is not durable yet. nullopt when nothing needs undoing (every
  // call that returned stands); otherwise the number of calls (clips written or completed),
  // counted from the first, that stay: everything after them is gone. Never throws.
  virtual std::optional<std::int64_t> Abandon() noexcept { return std::nullopt; }
};

class TClipTransactionWriter final : public IClipWriter {
 public:
  static constexpr int kClipAttempts = 3;

  // The database is borrowed and must be open for writing; it is switched to batched writing
  // (one connection) if it is not yet.
  explicit TClipTransactionWriter(TTargetDatabase& database);
  TClipIds WriteClip(const TClipRow& row, const std::optional<TPayloadBytes>& payload) override;
  std::optional<std::int64_t> CompleteClip(std::int64_t row_id, const TPayloadBytes& payload,
                                           std::optional<std::int64_t> unlinked_blob) override;
  void Flush() override {}
  // Every clip is committed when its call returns; rolls back the transaction of a clip whose
  // call failed (if still open) and returns the number of calls that committed.
  std::optional<std::int64_t> Abandon() noexcept override;

 private:
  template <class TBody>
  auto InTransaction(const TBody& body);

  TTargetDatabase& database_;
  std::int64_t committed_ = 0;
};

// The statements of one clip on a database in batched mode, inside the caller's transaction
// (shared by both writers).
TClipIds InsertWholeClip(TTargetDatabase& database, const TClipRow& row,
                         const std::optional<TPayloadBytes>& payload);
std::optional<std::int64_t> CompleteWithPayload(TTargetDatabase& database, std::int64_t row_id,
                                                const TPayloadBytes& payload,
                                                std::optional<std::int64_t> unlinked_blob);
