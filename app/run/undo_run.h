// Taking a transfer back: from the record a transfer left (app/run/run_record.h), remove every
// clip it wrote that still holds exactly what it wrote, and nothing else.
//
// Each row of the record is checked inside the write transaction that removes it, by row id: the
// CLIPDATA row's ten values and the linked Blobs row's payload must have the record's digests,
// and the Blobs row must still be linked to the row. Then both rows go, together. A row changed
// since (edited, moved to another category, its payload replaced) is kept and listed by key and
// row id; a row already gone is counted. For a clip an earlier run left half-written and the
// recorded run completed, only what that run added goes: the Blobs row it wrote, or the link it
// made to a Blobs row that was there unlinked. A second undo of the same record finds the rows
// gone and removes nothing.
//
// The writing is the default mode's: whole clips in short transactions with pauses between them
// (app/v4/write_mode.h), longer ones once another program has been seen, so that Brevillon 4
// gets in between; a stop is taken between two clips and a failure rolls back only the open
// transaction, so a clip is always removed whole or not at all, and the same undo run again
// finishes the work. A dry run checks every row the same way, read-only, and removes nothing.
//
// The undo refuses a record that is not a transfer's, and a database that is not the one the
// record names: another file at its path (a copy, a restored backup) has another identity
// (platform/file_identity.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/run/run_record.h"
#include "app/run/transfer_report.h"
#include "app/v4/database_pacer.h"
#include "app/v4/write_mode.h"

// What an undo uses of its front end: the stop request, the wait for a database another program
// holds (false gives up at once), the progress.
class IUndoView {
 public:
  virtual ~IUndoView() = default;
  virtual bool StopRequested() { return false; }
  virtual bool WaitForDatabase(const TDatabaseWait& /*wait*/) { return !StopRequested(); }
  virtual void ShowProgress(const TProgress&) {}
};

enum class TUndoEnd { kDone, kStopped, kFailed };

// A row kept because it changed since the run wrote it.
struct TKeptRow {
  std::string Key;
  std::int64_t RowId = 0;
  std::string Reason;
};

struct TUndoReport {
  TUndoEnd End = TUndoEnd::kDone;
  bool DryRun = false;
  std::string Database;
  std::string Category;
  std::int64_t CatID = 0;
  std::int64_t Rows = 0;     // clips in the record
  std::int64_t Removed = 0;  // clips taken back (a dry run: that would be)
  std::int64_t Gone = 0;     // clips whose rows were gone already
  std::vector<TKeptRow> Kept;
  std::vector<std::int64_t> RemovedRowIds;  // CLIPDATA rows removed, in the record's order
  std::string Failure;                      // kFailed: the failure's own message
  bool DatabaseBusy = false;                // kFailed: another program held the database
};

// The empty text when the record can be undone on this machine; otherwise why not (the
// message to show: the record's file, the database's path, what to do).
std::string UndoRefusal(const TRunRecord& record, const std::string& record_path);

using TUndoSleep = std::function<void(std::chrono::milliseconds)>;

// The undo (see above) on the database the record names. Failures while removing end it as
// kFailed with what was committed counted; a failure before anything was removed (the database
// cannot be opened) raises ETargetDatabaseError.
TUndoReport RunUndo(IUndoView& view, const TRunRecord& record, bool dry_run,
                    const TWriteMode& mode = {}, TUndoSleep sleep = {});

// The undo's ending as the command line prints it: what was (or would be) removed, kept and gone,
// at most kClipLinesShown kept rows by key and row id (the rest counted, as listed in
// own_record), and for a stop or a failure what to do next. own_record is the undo's own record
// ("" when none was kept).
std::vector<std::string> UndoEndingLines(const TUndoReport& report, const std::string& record_path,
                                         const std::string& own_record);

// The undo's own record: the facts, the counts, the rows kept by key and row id.
void FillUndoRecord(TRunRecord& record, const TUndoReport& report, const std::string& undone);
