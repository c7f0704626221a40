// How the run writes its clips, each fact stated once: the size of a fast transfer's batches,
// the default mode's pacing (how long a transaction writes, how long the database is left free
// between two), how long a write waits for a database another program holds, and TWriteMode,
// the mode a front end chooses. The database access (app/v4/target_database.h), the batch writer
// (app/v4/batch_writer.h) and the command line's help all take their figures from here.
#pragma once

#include <chrono>
#include <string>

// Whole clips per transaction in fast mode. A commit shared by a thousand clips is already a
// small part of their cost (--fast stays within 1.3x of the bare statements on 20,000 clips).
// Ten thousand saved about a third on a million clips, but would hold the database ten times
// longer per commit and lose ten times more clips on a failure.
inline constexpr int kBatchClips = 1000;

// How long a statement waits for a database that another program (Brevillon 4) holds before
// it fails with "SQLite Error 5 - database is locked". The wait goes in steps of kBusyStep, each
// of which looks at the stop request (app/v4/target_database.h).
// That bound holds for the whole wait: a clip or a commit that the database refused before it
// was over is tried again within it, never after it (app/v4/database_pacer.h).
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};
inline constexpr std::chrono::milliseconds kBusyStep{10};
// The bound as every text says it (the help, the window's waiting label, the README and the
// manual pages): a run waits "up to 5 seconds" for a database another program is using.
#define BREVILLON_BUSY_BOUND "up to 5 seconds"
static_assert(kBusyTimeout == std::chrono::seconds(5), "BREVILLON_BUSY_BOUND says the bound");

// The default mode's pacing (app/v4/clip_writer.h). A transaction takes whole clips until it has
// written for kTransactionTime (at most kBatchClips clips), then commits. Before the next one
// the database is left free for a while: for kNeighbourPause while the run has seen another
// program within the last kNeighbourMemory (a wait of its own for the database, or a commit of
// someone else's between two of its transactions), otherwise for kAlonePause, but for
// kNeighbourPause again once kAloneLookEvery has passed since the last long pause. A program
// that waits with SQLite's usual busy handler looks again 25 to 50 ms apart during its first
// quarter of a second: a pause of kNeighbourPause always holds one of its looks. So a program
// that begins to wait while the run is alone gets in within about kAloneLookEvery, and from
// then on within a transaction; a run alone writes about two thirds of the time, one beside
// Brevillon 4 about a third (figures in bench/README.md).
inline constexpr std::chrono::milliseconds kTransactionTime{25};
inline constexpr std::chrono::milliseconds kAlonePause{2};
inline constexpr std::chrono::milliseconds kAloneLookEvery{100};
inline constexpr std::chrono::milliseconds kNeighbourPause{60};
inline constexpr std::chrono::milliseconds kNeighbourMemory{3000};

// How the clips are written. The default writes whole clips in short transactions paced as
// above (app/v4/clip_writer.h). Fast writes whole clips in transactions of BatchClips clips on one
// connection (app/v4/batch_writer.h), with no pause: the same rows, values and row ids, a commit
// per batch. Both wait up to BusyTimeout for a database that another program is using, then
// fail with "SQLite Error 5 - database is locked".
struct TWriteMode {
  bool Fast = false;
  int BatchClips = kBatchClips;
  std::chrono::milliseconds BusyTimeout = kBusyTimeout;
  std::chrono::milliseconds TransactionTime = kTransactionTime;
  std::chrono::milliseconds AlonePause = kAlonePause;
  std::chrono::milliseconds AloneLookEvery = kAloneLookEvery;
  std::chrono::milliseconds NeighbourPause = kNeighbourPause;
};

// The batch size as the help says it: "1,000".
std::string BatchClipsText();
