#include "app/v4/target_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "app/v4/target_statements.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/stop_request.h"

namespace {

constexpr const char* kCategoriesQuery = "SELECT CATNAME, ROWID FROM Categories;";

}  // namespace

std::string TargetDatabasePath(const std::string& folder) {
  return folder + platform::kPathSeparator + kTargetDatabaseName;
}

TTargetDatabase::TStatement::~TStatement() { sqlite3_finalize(handle); }

TTargetDatabase::TTargetDatabase() : TTargetDatabase(TSleep{}) {}

TTargetDatabase::TTargetDatabase(TSleep sleep) : pacer_(std::move(sleep)) {
  pacer_.SetWaitHook([](const TDatabaseWait&) {
    platform::ProcessMessages();
    return !platform::StopRequested();
  });
  pacer_.SetStopCheck([] { return platform::StopRequested(); });
}

void TTargetDatabase::SetBusyHook(TBusyHook hook) {
  pacer_.SetWaitHook(
      [hook = std::move(hook)](const TDatabaseWait& wait) { return !hook || hook(wait.Waited); });
}

int TTargetDatabase::OnBusy(void* self, int count) noexcept {
  auto& database = *static_cast<TTargetDatabase*>(self);
  // A write transaction holds the write lock all through its wait (a commit waiting for a
  // reader holds PENDING too); a read or a BEGIN waiting to start holds nothing.
  database.pacer_.SetHoldsWriteLock(database.main_ != nullptr &&
                                    sqlite3_txn_state(database.main_, nullptr) == SQLITE_TXN_WRITE);
  return database.pacer_.WaitStep(count) ? 1 : 0;
}

void TTargetDatabase::WatchBusy(sqlite3* db) {
  if (db != nullptr) sqlite3_busy_handler(db, &TTargetDatabase::OnBusy, this);
}

TTargetDatabase::~TTargetDatabase() { CloseAll(); }

void TTargetDatabase::OpenMain(const std::string& path) {
  CloseAll();
  main_open_result_ =
      sqlite3_open_v2(path.c_str(), &main_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  WatchBusy(main_);
}

void TTargetDatabase::OpenMainReadOnly(const std::string& path) {
  CloseAll();
  main_open_result_ = sqlite3_open_v2(path.c_str(), &main_, SQLITE_OPEN_READONLY, nullptr);
  WatchBusy(main_);
}

void TTargetDatabase::Prepare(TStatement& stmt, const char* sql) {
  RequireMain();
  const int result = sqlite3_prepare_v2(main_, sql, -1, &stmt.handle, nullptr);
  if (result != SQLITE_OK) RaiseSQLiteError(main_, result);
}

bool TTargetDatabase::Step(TStatement& stmt) {
  const int result = sqlite3_step(stmt.handle);
  if (result == SQLITE_ROW) return true;
  if (result != SQLITE_DONE) RaiseSQLiteError(main_, result);
  return false;
}

bool TTargetDatabase::ListCategories(TCategoryList& categories) {
  categories_busy_ = false;
  categories_failure_.clear();
  if (main_ == nullptr) return false;
  TStatement stmt;
  const int prepared = sqlite3_prepare_v2(main_, kCategoriesQuery, -1, &stmt.handle, nullptr);
  if (prepared != SQLITE_OK) {
    categories_busy_ = ETargetDatabaseError::BusyCode(prepared);
    categories_failure_ = SQLiteErrorText(main_, prepared);
    return false;
  }
  auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(stmt.handle, column);
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  };
  // A step that fails (the database held by another program after the wait, an I/O error, a
  // damaged page) fails the list: a shorter list would pass for the whole one.
  const std::size_t before = categories.size();
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(stmt.handle)) == SQLITE_ROW) {
    categories.push_back({sqlite3_column_int64(stmt.handle, 1), text(0)});
  }
  if (step == SQLITE_DONE) return true;
  categories.resize(before);
  categories_busy_ = ETargetDatabaseError::BusyCode(step);
  categories_failure_ = SQLiteErrorText(main_, step);
  return false;
}

void TTargetDatabase::BeginTransaction() {
  RequireMain();
  Execute("BEGIN IMMEDIATE");
}

void TTargetDatabase::EndedTransaction() { pacer_.AfterTransaction(); }

void TTargetDatabase::CommitTransaction() {
  RequireMain();
  for (int attempt = 1;; ++attempt) {
    try {
      Execute("COMMIT");
      EndedTransaction();
      return;
    } catch (const ETargetDatabaseError& e) {
      // A busy commit leaves the transaction open: another reader may let go meanwhile.
      if (e.Busy() && InTransaction() && pacer_.TryAgain(attempt)) continue;
      RollbackTransaction();
      throw;
    } catch (...) {
      RollbackTransaction();
      throw;
    }
  }
}

void TTargetDatabase::ExecuteKept(sqlite3_stmt*& kept, const char* sql) {
  RequireMain();
  const TStatementUse stmt(main_, sql, &kept);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_DONE && result != SQLITE_ROW) RaiseSQLiteError(main_, result);
}

std::int64_t TTargetDatabase::DataVersion() {
  RequireMain();
  const TStatementUse stmt(main_, "PRAGMA data_version", &kept_.DataVersion);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_ROW) RaiseSQLiteError(main_, result);
  return sqlite3_column_int64(stmt.get(), 0);
}

void TTargetDatabase::BeginClip() { ExecuteKept(kept_.Savepoint, "SAVEPOINT clip"); }

void TTargetDatabase::EndClip() { ExecuteKept(kept_.Release, "RELEASE clip"); }

void TTargetDatabase::UndoClip() noexcept {
  // Rolling back to the savepoint keeps it open; releasing it then ends it with nothing in it.
  // After a failure the engine may have ended the savepoint, or the whole transaction, itself.
  if (!InTransaction()) return;
  try {
    ExecuteKept(kept_.Undo, "ROLLBACK TO clip");
    EndClip();
  } catch (...) {
    // The clip could not be taken out: the whole transaction goes rather than a commit keeping a
    // half clip.
    RollbackTransaction();
  }
}

void TTargetDatabase::RollbackTransaction() noexcept {
  if (!InTransaction()) return;
  sqlite3_exec(main_, "ROLLBACK", nullptr, nullptr, nullptr);
  EndedTransaction();
}

bool TTargetDatabase::InTransaction() const {
  return main_ != nullptr && sqlite3_get_autocommit(main_) == 0;
}

void TTargetDatabase::Execute(const char* sql) {
  const TStatementUse stmt(main_, sql, nullptr);
  const int result = sqlite3_step(stmt.get());
  if (result != SQLITE_DONE) RaiseSQLiteError(main_, result);
}

void TTargetDatabase::RequireMain() const {
  // Without any handle (the open could not even allocate one, or OpenMain was never called)
  // there is no connection to ask for a message.
  if (main_ == nullptr) {
    RaiseSQLiteError(nullptr, main_open_result_ != SQLITE_OK ? main_open_result_ : SQLITE_MISUSE);
  }
}

void TTargetDatabase::CloseAll() noexcept {
  // A transaction still open here was not committed: its rows must not stay.
  RollbackTransaction();
  for (sqlite3_stmt** kept :
       {&kept_.Clip, &kept_.Payload, &kept_.Link, &kept_.Savepoint, &kept_.Release, &kept_.Undo,
        &kept_.DataVersion, &kept_.ClipById, &kept_.PayloadById}) {
    sqlite3_finalize(*kept);
    *kept = nullptr;
  }
  // Every other statement is finalized by its guard before control leaves an operation, so
  // the close releases the connection at once; close_v2 would defer rather than leak otherwise.
  sqlite3_close_v2(main_);
  main_ = nullptr;
}
