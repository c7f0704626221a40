// TDatabasePacer: the one place that decides how a run shares the version-4 database with
// another program (Brevillon 4), for its reads and its writes alike. The database access
// (app/v4/target_database.h) asks it, the clip writers (app/v4/clip_writer.h) follow it, and it
// tells the front end through the wait hook. It decides:
// - How long a wait for a busy database lasts: steps of kBusyStep, the hook asked before each
//   one (a window passes over its messages there; false gives up at once, on a stop), at most
//   BusyTimeout from the first refusal until the database lets the run in. A clip or a commit
//   tried again after a refusal goes on with the same wait, never with a new one, so that no
//   wait lasts longer than the bound the help states.
// - Whether to try again after a refusal: only while that bound is not used up, no stop asked
//   for it, and at most kAttempts times.
// - How long one transaction lasts, a write transaction or a read slice: TransactionTime.
// - How long the database is left free before the next one: NeighbourPause while another
//   program has been seen within kNeighbourMemory (a wait of the run's own, or a commit of
//   someone else's between two of the run's transactions), otherwise AlonePause; before a write
//   transaction also NeighbourPause once AloneLookEvery has passed since the last long pause.
//   A read slice needs no such look: a program that waits to commit while the run reads holds
//   the database's PENDING lock, so the run's next slice waits for it, not the other way round.
//   The fast mode makes no pause at all.
// A read in slices also ends between two of them once the stop check says so.
// The hook is told whether the run holds the write lock while it waits (a commit waiting for a
// reader to let go): a front end must then show no box, since the other program could neither
// read nor write while a person reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/v4/write_mode.h"

// One step of a wait for a busy database, as the hook sees it.
struct TDatabaseWait {
  std::chrono::milliseconds Waited{0};  // so far in this wait (0 at its start)
  bool HoldsWriteLock = false;          // the run's transaction holds the write lock meanwhile
};

class TDatabasePacer {
 public:
  using TClock = std::chrono::steady_clock;
  using TSleep = std::function<void(std::chrono::milliseconds)>;
  // Asked before each step of a wait; false gives up at once.
  using TWaitHook = std::function<bool(const TDatabaseWait&)>;
  enum class TUse { kRead, kWrite };
  // Tries of one clip or one commit that the database refused (busy or locked).
  static constexpr int kAttempts = 3;

  // sleep makes the steps of a wait and the pauses (std::this_thread::sleep_for when empty).
  explicit TDatabasePacer(TSleep sleep = {});

  // The figures of the mode: the bound of a wait, the length of a transaction, the pauses.
  void SetMode(const TWriteMode& mode);
  const TWriteMode& Mode() const { return mode_; }
  void SetBusyTimeout(std::chrono::milliseconds timeout) { mode_.BusyTimeout = timeout; }
  void SetWaitHook(TWaitHook hook) { hook_ = std::move(hook); }
  // Whether a stop has been asked for, looked at between two read slices.
  void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
  // Whether the run's connection holds the write lock in the wait under way (set by the
  // connection before each step).
  void SetHoldsWriteLock(bool holds) { holds_write_lock_ = holds; }

  // One call of the engine's busy handler (count: its calls in this statement's wait, from 0):
  // true after one step of waiting, false to give up.
  bool WaitStep(int count);
  // Between two read slices: false once a stop has been asked for (the stop check, when set).
  bool MayGoOn();
  // How many waits the connection has begun so far.
  std::int64_t Waits() const { return waits_; }
  // Right after a refusal, before anything else is run: whether the clip (or the commit) is
  // tried again, as attempt + 1. The next wait then goes on from the time this one used.
  bool TryAgain(int attempt);

  // Before a transaction (a read slice or a write transaction) begins: sleeps the pause due
  // since the last one ended.
  void BeforeTransaction(TUse use);
  // The open transaction has worked for its time.
  bool TransactionDone() const { return TClock::now() - began_ >= mode_.TransactionTime; }
  // A transaction has ended (committed or rolled back); the database is free from now on.
  void AfterTransaction();
  // The database's data version at the start of a transaction: a change since the last one
  // is another program's commit.
  void NoteDataVersion(std::int64_t version);

 private:
  void NoteNeighbour();

  TWriteMode mode_;
  TSleep sleep_;
  TWaitHook hook_;
  std::function<bool()> stop_;
  bool holds_write_lock_ = false;
  std::chrono::milliseconds waited_{0};   // in the wait under way
  std::chrono::milliseconds carried_{0};  // into the next wait, by TryAgain
  bool gave_up_ = false;                  // the hook ended the last wait
  std::int64_t waits_ = 0;
  std::int64_t waits_seen_ = 0;
  TClock::time_point began_{};
  std::optional<TClock::time_point> ended_;
  std::optional<TClock::time_point> looked_;  // the end of the last long pause before writing
  std::optional<TClock::time_point> neighbour_seen_;
  std::optional<std::int64_t> data_version_;
};
