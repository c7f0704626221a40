// How the run writes its clips, each fact stated once: the size of a fast transfer's batches,
// how long a write waits for a database another program holds, and TWriteMode, the mode a
// front end chooses. The database access (app/target_database.h), the batch writer
// (app/batch_writer.h) and the command line's help all take their figures from here.
#pragma once

#include <chrono>
#include <string>

// Whole clips per transaction in fast mode. A commit shared by a thousand clips is already a
// small part of their cost (--fast stays within 1.3x of the bare statements on 20,000 clips).
// Ten thousand saved about a third on a million clips, but would hold the database ten times
// longer per commit and lose ten times more clips on a failure.
inline constexpr int kBatchClips = 1000;

// How long a statement waits for a database that another program (Brevillon 4) holds before
// it fails with "SQLite Error 5 - database is locked".
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// How the clips are written. The default writes each clip in a transaction of its own (one
// commit per clip, the database never held for longer than a clip). Fast writes whole clips in
// transactions of BatchClips clips on one connection (app/batch_writer.h): the same rows,
// values and row ids, a commit per batch. Both wait up to BusyTimeout for a database that
// another program is using, then fail with "SQLite Error 5 - database is locked".
struct TWriteMode {
  bool Fast = false;
  int BatchClips = kBatchClips;
  std::chrono::milliseconds BusyTimeout = kBusyTimeout;
};

// The two figures as the help says them: "1,000" and "5 seconds".
std::string BatchClipsText();
std::string BusyTimeoutText();
