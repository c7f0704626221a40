// The pre-flight scan: before anything is written, read every clip the run would write
// (details, hotkey, note, payload) and every store's damage report, and compare the clips with
// the rows already in the chosen category.
//
// A clip is already there when a CLIPDATA row of the category has the ten values the run would
// write and, when the clip has a payload, a linked Blobs row with the same bytes (one among
// several will do: version 4, or a trigger of its schema, may link rows of its own to a clip);
// rows are counted as a multiset, so two identical clips need two rows, and a row is taken by
// one clip at most. A row of the category with the
// ten values of a clip that has a payload, but with no payload linked (an earlier run stopped
// between the two), is the clip half-written: it counts as already there, and the plan names
// the row to complete and, when there is one, a Blobs row linked to no clip that holds exactly
// the clip's payload, to be linked instead of writing the payload again. Other Blobs rows linked
// to no clip are only counted (they may be version 4's own).
//
// Memory stays bounded by the number of clips, not their size: payloads and rows are compared
// by 128-bit digest (app/run/clip_digest.h), one item in memory at a time. A category that holds no
// row has nothing to compare with: the scan then still reads every part of every clip (so that
// damage shows before writing) but digests none, and the writing digests each clip it writes.
// Otherwise the scan keeps each clip's digests, and the writing and the verification use those
// instead of digesting again: a clip read differently by the writing than by the scan then
// fails the verification. A part that cannot be read is recorded (the scan goes on); a failure
// to walk the details store propagates.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/run/clip_digest.h"
#include "app/v3/clip_source.h"
#include "app/v4/target_database.h"

// What the scan found about one clip, by its position in the details store's walk.
struct TClipPlan {
  bool AlreadyThere = false;
  bool DetailsUnreadable = false;  // the clip cannot be written at all
  // Already there but half-written: the CLIPDATA row that lacks the clip's payload, and a
  // Blobs row with no CLIPID holding exactly that payload, if any.
  std::optional<std::int64_t> CompleteRowId;
  std::optional<std::int64_t> UnlinkedBlobId;
};

// A clip with a part that cannot be read.
struct TDamagedClip {
  std::size_t Position = 0;
  std::string Key;
  std::vector<TUnreadablePart> Unreadable;
  // A clip an earlier run left half-written whose payload could not be read when it was to be
  // completed: its row is left as it is, without a payload (never written a second time).
  bool LeftHalfWritten = false;
};

// A clip with a part read from beyond a damaged entry count: it is whole, but only a store
// opened for recovery finds it.
struct TRecoveredClip {
  std::size_t Position = 0;
  std::string Key;
  std::vector<TClipPart> Parts;
};

// A store whose file is damaged: the file and, in plain words, what is wrong with it.
struct TDamagedStore {
  std::string File;
  std::string Reason;
};

// A damaged file that could not be opened at all, and the part of every clip it holds.
struct TUnopenedFile {
  std::string File;
  TClipPart Part = TClipPart::kPayload;
};

struct TScanSummary {
  std::string Encoding;  // the database's text encoding, as the engine names it
  std::int64_t Clips = 0;
  std::int64_t Payloads = 0;
  std::int64_t PayloadBytes = 0;
  std::int64_t Notes = 0;
  std::int64_t Hotkeys = 0;
  std::int64_t AlreadyThere = 0;        // half-written ones included
  std::int64_t HalfWritten = 0;         // clips already there whose row lacks the payload
  std::int64_t RowsMissingPayload = 0;  // rows of the category, their clip's payload not linked
  std::int64_t UnlinkedPayloads = 0;    // Blobs rows with no CLIPID, in the whole database
  std::int64_t UnlinkedOfClips = 0;     // of them, payloads that complete a half-written clip
  std::vector<TDamagedStore> DamagedStores;
  std::vector<TDamagedClip> DamagedClips;
  std::vector<TUnopenedFile> UnopenedFiles;  // also among DamagedStores
  std::vector<TRecoveredClip> RecoveredClips;

  bool Damaged() const { return !DamagedStores.empty() || !DamagedClips.empty(); }
  std::int64_t Incomplete() const { return RowsMissingPayload + UnlinkedPayloads; }
};

struct TScan {
  TScanSummary Summary;
  std::vector<TClipPlan> Clips;  // one per details item, in walk order
  // When the scan compared clips with rows: one per details item, in walk order (a clip whose
  // details cannot be read, or without payload, has zero digests where it lacks the part).
  // Empty when the category held no row to compare with.
  std::vector<TClipDigests> Digests;
  // The scan ended early on a stop request: it is incomplete and must not be written from.
  bool Stopped = false;
};

// Scans the four stores against the category's rows of the open database. Calls progress
// (when given) now and then with the number of clips read so far. Asks stop (when given) after
// each clip: true ends the scan there, Stopped set.
TScan ScanClips(const TClipSources& sources, TTargetDatabase& database, std::int64_t cat_id,
                const std::function<void(std::int64_t scanned)>& progress = {},
                const std::function<bool()>& stop = {});

// The same on the database at database_path opened read-only (a dry run): nothing can be
// written, and the database file is left as it was.
TScan ScanReadOnly(const TClipSources& sources, const std::string& database_path,
                   std::int64_t cat_id, const std::function<bool()>& stop = {},
                   const TTargetDatabase::TBusyHook& busy = {});
