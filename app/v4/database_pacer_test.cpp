#include "app/v4/database_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A pacer whose sleeps are recorded, not slept.
struct TRecordingPacer {
  std::vector<milliseconds> sleeps;
  std::vector<TDatabaseWait> asked;
  bool give_up = false;
  TDatabasePacer pacer{[this](milliseconds pause) { sleeps.push_back(pause); }};

  explicit TRecordingPacer(milliseconds timeout = milliseconds(50)) {
    TWriteMode mode;
    mode.BusyTimeout = timeout;
    pacer.SetMode(mode);
    pacer.SetWaitHook([this](const TDatabaseWait& wait) {
      asked.push_back(wait);
      return !give_up;
    });
  }
  // One wait of the engine's: the steps it takes before the pacer gives up, at most `steps`.
  int Wait(int steps) {
    int taken = 0;
    while (taken < steps && pacer.WaitStep(taken)) ++taken;
    return taken;
  }
};

// A wait goes in steps of kBusyStep, the hook asked before each with the time so far, and
// ends at the bound; a try again after a refusal goes on with the same wait, so that all the
// tries of one clip never wait longer than the bound together.
TEST(DatabasePacer, OneBoundForAWaitAcrossTriesAgain) {
  const struct {
    const char* name;
    int first_steps;   // steps the engine takes before it refuses (more: the bound ends it)
    bool give_up;      // the hook gives up (a stop)
    bool again;        // TryAgain after the refusal
    int second_steps;  // steps the next wait gets before the bound
  } cases[] = {
      {"the whole bound used: no try again", 100, false, false, 0},
      {"refused early: tried again, the rest of the bound", 2, false, true, 3},
      {"refused without a wait: tried again, the whole bound", 0, false, true, 5},
      {"given up on a stop: no try again", 100, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingPacer p;
    p.give_up = c.give_up;
    const int taken = p.Wait(c.first_steps);
    EXPECT_EQ(taken, c.give_up ? 0 : std::min(c.first_steps, 5));
    for (std::size_t i = 0; i < p.asked.size(); ++i) {
      EXPECT_EQ(p.asked[i].Waited, milliseconds(10 * static_cast<int>(i)));
    }
    EXPECT_EQ(p.pacer.TryAgain(1), c.again);
    if (!c.again) continue;
    p.asked.clear();
    EXPECT_EQ(p.Wait(100), c.second_steps);
    ASSERT_FALSE(p.asked.empty());
    EXPECT_EQ(p.asked.front().Waited, milliseconds(10 * c.first_steps));
    // Past the bound, or past the attempts, nothing is tried again.
    EXPECT_FALSE(p.pacer.TryAgain(2));
  }
  TRecordingPacer p;
  p.Wait(0);
  EXPECT_TRUE(p.pacer.TryAgain(TDatabasePacer::kAttempts - 1));
  p.Wait(0);
  EXPECT_FALSE(p.pacer.TryAgain(TDatabasePacer::kAttempts));
}

// The hook learns whether the run holds the write lock while it waits.
TEST(DatabasePacer, TheHookKnowsWhetherTheWriteLockIsHeld) {
  for (const bool holds : {false, true}) {
    TRecordingPacer p;
    p.pacer.SetHoldsWriteLock(holds);
    p.Wait(2);
    ASSERT_EQ(p.asked.size(), 2u);
    EXPECT_EQ(p.asked[0].HoldsWriteLock, holds);
    EXPECT_EQ(p.asked[1].HoldsWriteLock, holds);
  }
}

// The pause before a transaction: the long one once another program has been seen (a wait, or
// someone else's commit between two of ours), before a write also when a look is due; the short
// one otherwise; none in the fast mode; none before the first transaction.
TEST(DatabasePacer, PausesFollowWhatWasSeen) {
  const struct {
    const char* name;
    TDatabasePacer::TUse use;
    bool fast;
    bool look_due;
    int seen;  // 0 nobody, 1 a wait of the run's, 2 a commit of someone else's
    milliseconds pause;
  } cases[] = {
      {"write alone", TDatabasePacer::TUse::kWrite, false, false, 0, milliseconds(20)},
      {"read alone", TDatabasePacer::TUse::kRead, false, false, 0, milliseconds(20)},
      {"write alone, a look due", TDatabasePacer::TUse::kWrite, false, true, 0, milliseconds(300)},
      {"read alone, a look due", TDatabasePacer::TUse::kRead, false, true, 0, milliseconds(20)},
      {"write after a wait", TDatabasePacer::TUse::kWrite, false, false, 1, milliseconds(300)},
      {"read after a wait", TDatabasePacer::TUse::kRead, false, false, 1, milliseconds(300)},
      {"read after another commit", TDatabasePacer::TUse::kRead, false, false, 2,
       milliseconds(300)},
      {"fast, after a wait", TDatabasePacer::TUse::kWrite, true, true, 1, milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingPacer p;
    TWriteMode mode;
    mode.Fast = c.fast;
    mode.AlonePause = milliseconds(20);
    mode.NeighbourPause = milliseconds(300);
    mode.AloneLookEvery = c.look_due ? milliseconds(0) : std::chrono::hours(1);
    p.pacer.SetMode(mode);
    p.pacer.NoteDataVersion(7);
    p.pacer.BeforeTransaction(c.use);
    EXPECT_TRUE(p.sleeps.empty());  // the first one begins at once
    if (c.seen == 1) p.Wait(1);
    p.pacer.NoteDataVersion(c.seen == 2 ? 8 : 7);
    p.pacer.AfterTransaction();
    p.sleeps.clear();
    p.pacer.BeforeTransaction(c.use);
    if (c.pause == milliseconds(0)) {
      EXPECT_TRUE(p.sleeps.empty());
      continue;
    }
    ASSERT_EQ(p.sleeps.size(), 1u);
    // Less the little time between the end and the next begin.
    EXPECT_LE(p.sleeps[0], c.pause);
    EXPECT_GE(p.sleeps[0], c.pause - milliseconds(15));
  }
}

TEST(DatabasePacer, ATransactionLastsItsTime) {
  TRecordingPacer p;
  TWriteMode mode;
  mode.TransactionTime = std::chrono::hours(1);
  p.pacer.SetMode(mode);
  p.pacer.BeforeTransaction(TDatabasePacer::TUse::kRead);
  EXPECT_FALSE(p.pacer.TransactionDone());
  mode.TransactionTime = milliseconds(0);
  p.pacer.SetMode(mode);
  EXPECT_TRUE(p.pacer.TransactionDone());
}

}  // namespace
