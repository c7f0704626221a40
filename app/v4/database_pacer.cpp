#include "app/v4/database_pacer.h"

#include <algorithm>
#include <thread>
#include <utility>

TDatabasePacer::TDatabasePacer(TSleep sleep) : sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

void TDatabasePacer::SetMode(const TWriteMode& mode) { mode_ = mode; }

void TDatabasePacer::NoteNeighbour() { neighbour_seen_ = TClock::now(); }

bool TDatabasePacer::WaitStep(int count) {
  // The engine counts the calls of one statement's wait from 0. The time waited is the sum of
  // the steps, as in SQLite's own handler, so that a wait's length does not depend on the
  // clock; a try again after a refusal goes on from what the refused one used.
  if (count == 0) {
    waited_ = std::exchange(carried_, std::chrono::milliseconds(0));
    gave_up_ = false;
    ++waits_;
    NoteNeighbour();  // someone else holds the database
  }
  const std::chrono::milliseconds left = mode_.BusyTimeout - waited_;
  if (left <= std::chrono::milliseconds(0)) return false;
  try {
    if (hook_ && !hook_({waited_, holds_write_lock_})) {
      gave_up_ = true;
      return false;
    }
    const std::chrono::milliseconds step = std::min(kBusyStep, left);
    sleep_(step);
    waited_ += step;
  } catch (...) {
    // Nothing may leave the engine's callback: the wait ends as if it had lasted too long.
    gave_up_ = true;
    return false;
  }
  return true;
}

bool TDatabasePacer::MayGoOn() { return !stop_ || !stop_(); }

bool TDatabasePacer::TryAgain(int attempt) {
  carried_ = std::chrono::milliseconds(0);
  if (gave_up_ || attempt >= kAttempts || waited_ >= mode_.BusyTimeout) return false;
  carried_ = waited_;
  return true;
}

void TDatabasePacer::BeforeTransaction(TUse use) {
  const auto now = TClock::now();
  if (!looked_) looked_ = now;
  if (ended_ && !mode_.Fast) {
    // The database stays free from the end of the last transaction on; what the run did since
    // (reading the next clip) already took part of the pause.
    const bool neighbour = neighbour_seen_ && now - *neighbour_seen_ < kNeighbourMemory;
    const bool look = neighbour || (use == TUse::kWrite && now - *looked_ >= mode_.AloneLookEvery);
    const auto pause = look ? mode_.NeighbourPause : mode_.AlonePause;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*ended_ + pause - now);
    if (left > std::chrono::milliseconds(0)) sleep_(left);
    if (look) looked_ = TClock::now();
  }
  began_ = TClock::now();
}

void TDatabasePacer::AfterTransaction() {
  ended_ = TClock::now();
  // The database let the run through: the next refusal begins a new wait.
  waited_ = std::chrono::milliseconds(0);
}

void TDatabasePacer::NoteDataVersion(std::int64_t version) {
  if (data_version_ && *data_version_ != version) NoteNeighbour();
  data_version_ = version;
}
