// Verification of a run: every CLIPDATA row and Blobs row the run wrote is read back by row id
// and compared, by digest, with what the run meant to write; a payload must also still be
// linked to its clip's row. Differences are returned as one line each, naming the row and the
// clip's key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run/clip_digest.h"

class TTargetDatabase;

// One clip as the run wrote it.
struct TWrittenClip {
  std::string Key;
  std::int64_t RowId = 0;
  TClipDigest Row{};
  std::optional<std::int64_t> BlobId;
  TClipDigest Payload{};
  bool Completed = false;  // an earlier run's row, completed with its payload by this run
  // Completed by linking a Blobs row that was there unlinked (not written by this run).
  bool Claimed = false;
};

struct TVerification {
  std::int64_t Clips = 0;     // rows read back identical
  std::int64_t Payloads = 0;  // payloads read back identical and linked
  std::vector<std::string> Differences;
  bool Identical() const { return Differences.empty(); }
};

TVerification VerifyWritten(TTargetDatabase& database, const std::vector<TWrittenClip>& written);
