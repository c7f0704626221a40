// IClipWriter: how a run writes its clips into the version-4 database, one whole clip at a
// time: its CLIPDATA row, then (when it has one) its payload as a Blobs row linked to the row,
// then EndClip. A stop or a failure between two clips never leaves one half-written by the run
// itself; Flush makes every whole clip durable before the run reports it written.
//
// TStatementWriter is the writer of the default mode: every statement commits by itself
// (three commits per clip with a payload), through TTargetDatabase. TBatchWriter
// (app/batch_writer.h) groups whole clips in transactions; after a failure its Abandon rolls
// back the open one, so only the clips it committed stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/clip_record.h"

class TTargetDatabase;

class IClipWriter {
 public:
  virtual ~IClipWriter() = default;
  // Writes the clip's row; returns its row id.
  virtual std::int64_t WriteRow(const TClipRow& row) = 0;
  // Writes the payload (zero bytes become NULL) linked to the row clip_id; returns the Blobs
  // row id.
  virtual std::int64_t WritePayload(const std::uint8_t* data, std::size_t size,
                                    std::int64_t clip_id) = 0;
  // The clip begun by the last WriteRow is whole.
  virtual void EndClip() = 0;
  // Every whole clip written so far is durable when this returns.
  virtual void Flush() = 0;
  // After a failure: undoes what is not durable yet, if this writer can. nullopt when nothing
  // is undone (every statement already stands, a clip begun stays half-written); otherwise the
  // number of whole clips that stay, counted from the first one written: everything after
  // them, a clip begun included, is gone. Never throws.
  virtual std::optional<std::int64_t> Abandon() noexcept { return std::nullopt; }
};

class TStatementWriter final : public IClipWriter {
 public:
  // The database is borrowed and must be open for writing.
  explicit TStatementWriter(TTargetDatabase& database) : database_(database) {}
  std::int64_t WriteRow(const TClipRow& row) override;
  std::int64_t WritePayload(const std::uint8_t* data, std::size_t size,
                            std::int64_t clip_id) override;
  void EndClip() override {}
  void Flush() override {}

 private:
  TTargetDatabase& database_;
};
