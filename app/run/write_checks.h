// The checks made after the scan and before anything is written, shared by the run and the dry
// run so that a dry run ends as the run would:
//   SpaceRefusal  an estimate of the free space the run needs for the clips' rows and payloads
//                 on the drive of the version-4 folder; the run refuses to start when the drive
//                 has less, rather than stop half-way on a full drive (the version-3 files'
//                 rewrite at the end needs none of it: a file that cannot be rewritten keeps its
//                 content);
//   TrialWrite    (the dry run only) one trial of each statement the run writes with, on the
//                 first clip the run would write, inside a write transaction rolled back at
//                 once: a database whose tables refuse the run's rows (a constraint, a strict
//                 type, a trigger, a file that cannot be written) fails the trial with the
//                 engine's message, as the run would fail on its first clip. The transaction
//                 holds the write lock for one clip, less than one transaction of the run.
// A row refused only for its own values (a constraint that one clip in thousands breaks) shows
// only when the run writes it: the trial writes one clip.
#pragma once

#include <string>

#include "app/run/preflight_scan.h"
#include "app/run/transfer_report.h"
#include "app/v3/clip_source.h"
#include "app/v4/target_database.h"

// The bytes the run needs on the database's drive (an estimate).
std::int64_t DatabaseSpaceNeeded(const TScanSummary& scan);

// The empty text when the drive has room (or its free space cannot be told); otherwise the
// refusal: which folder, how much is free, about how much is needed, that nothing was written
// and what to do.
std::string SpaceRefusal(const TScanSummary& scan, const std::string& v4_folder);

// What the dry run's trial found: empty when the database took the first clip (and its payload
// and link); otherwise the engine's message, and the clip it tried (its key).
struct TTrialResult {
  std::string Failure;
  std::string Key;
  bool Busy = false;  // another program held the database all the time the trial waited
  bool Ok() const { return Failure.empty(); }
};

// The trial on the database at database_path, for the clips the scan says the run writes
// (skip_existing: not those already there). wait_hook is asked before each step of a wait for
// the database (TDatabasePacer::SetWaitHook). Nothing is left written: the transaction is rolled
// back.
TTrialResult TrialWrite(const TClipSources& sources, const TScan& scan,
                        const std::string& database_path, std::int64_t cat_id, bool skip_existing,
                        const TDatabasePacer::TWaitHook& wait_hook);
