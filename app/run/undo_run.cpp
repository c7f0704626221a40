/*
 * Takes back a transfer using its run record. UndoRefusal checks the record and the database file
 * before anything is opened. RunUndo then checks each recorded row against what the database holds
 * now and removes only what still matches. For each row, CheckRow decides remove, gone or kept,
 * RemoveRow acts on that decision and Count adds it to the report. In a real run the check and the
 * removal share one writer unit, and counting waits until the units are committed or rolled back.
 * UndoEndingLines turns the report into the closing message, and FillUndoRecord turns it into the
 * undo's own record.
 */
#include "app/run/undo_run.h"

#include <memory>
#include <optional>

#include "app/run/clip_digest.h"
#include "app/v4/clip_writer.h"
#include "app/v4/target_database.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "qdb/key_text.h"
#include "text/counted.h"

namespace {

// kRemove: what the run wrote is still as recorded and is removed; kGone: it is no longer there;
// kKept: it changed since and stays.
enum class TRowState { kRemove, kGone, kKept };

struct TRowCheck {
  TRowState State = TRowState::kKept;
  std::string Reason;        // kKept: why
  bool PayloadOnly = false;  // kRemove of a completed clip: only its payload (or link) goes
};

// What the database holds now of one recorded row, by row id (inside the caller's transaction).
TRowCheck CheckRow(TTargetDatabase& database, const TRecordRow& recorded,
                   std::optional<std::int64_t> cat_id) {
  // Stays empty when no row has the recorded id; the callback gets null for a missing row.
  std::optional<TClipRow> row;
  database.ReadClipRows({recorded.RowId}, [&row](std::int64_t, const TClipRow* found) {
    if (found != nullptr) row = *found;
  });
  bool blob_found = false;
  bool blob_same = false;
  // Only a row recorded with a payload has a blob id to look up; without one, both flags stay
  // false.
  if (recorded.BlobId) {
    database.ReadPayloadRows({*recorded.BlobId},
                             [&](std::int64_t, bool found, std::optional<std::int64_t> clip_id,
                                 std::optional<std::string_view> item) {
                               blob_found = found;
                               // The payload counts as the same only if it exists, still points at
                               // the recorded row id and digests to the recorded value; a missing
                               // item is digested as an empty one.
                               blob_same = found && clip_id == recorded.RowId &&
                                           PayloadDigest(item.value_or("")) == recorded.Payload;
                             });
  }
  TRowCheck check;
  if (recorded.What != "written") {
    // The row is an earlier run's: only the payload (or the link) is this run's.
    check.PayloadOnly = true;
    // No payload was recorded, or it no longer exists: nothing of this run is left to take back.
    if (!recorded.BlobId || !blob_found) {
      check.State = TRowState::kGone;
    } else if (blob_same) {
      check.State = TRowState::kRemove;
    } else {
      check.Reason = "its payload was changed, or linked to another clip, since the run wrote it";
    }
    return check;
  }
  if (!row) {
    // The clip's row is gone; its payload, if still as written, goes with it.
    check.State = TRowState::kGone;
    // When the orphaned payload still matches, PayloadOnly makes RemoveRow delete it even though
    // the state is kGone, and Count counts the row as gone.
    check.PayloadOnly = blob_same;
    return check;
  }
  // A changed digest may only mean a move: the row's category is set back to the record's category
  // id and digested again, and a match then means only CatID differs. Without a recorded category
  // id the row is digested as it stands, so a move reads as changed values.
  if (RowDigest(*row) != recorded.Row) {
    TClipRow moved = *row;
    if (cat_id) moved.CatID = *cat_id;
    check.Reason = RowDigest(moved) == recorded.Row
                       ? "it was moved to another category (id " + std::to_string(row->CatID) +
                             ") since the run wrote it"
                       : "its values were changed since the run wrote it (or another clip now "
                         "has its row id)";
    return check;
  }
  // An unchanged row whose recorded payload no longer matches is kept whole, row included.
  if (recorded.BlobId && !blob_same) {
    check.Reason = "its payload was changed or removed since the run wrote it";
    return check;
  }
  // Reached only for a "written" row whose row digest matches and whose recorded payload, if any,
  // still matches.
  check.State = TRowState::kRemove;
  return check;
}

// Removes what the run wrote of one row whose check said so.
void RemoveRow(TTargetDatabase& database, const TRecordRow& recorded, const TRowCheck& check) {
  if (check.State == TRowState::kKept) return;
  // The run only linked a payload to an earlier row, so a removal undoes just that link; the
  // payload and clip rows stay, and nothing happens for kGone.
  if (recorded.What == "linked") {
    if (check.State != TRowState::kRemove) return;
    database.UnlinkPayload(*recorded.BlobId, recorded.RowId);
    return;
  }
  // Deletes the payload on a removal, and also on kGone when the payload still matched the
  // vanished row.
  if (recorded.BlobId && (check.State == TRowState::kRemove || check.PayloadOnly)) {
    database.DeletePayloadRow(*recorded.BlobId, recorded.RowId);
  }
  // The clip row goes only on a whole removal; a PayloadOnly removal leaves the earlier run's row
  // in place.
  if (check.State == TRowState::kRemove && !check.PayloadOnly) {
    database.DeleteClipRow(recorded.RowId);
  }
}

// A PayloadOnly removal adds to Removed but adds no row id, because the clip row itself stays.
void Count(TUndoReport& report, const TRecordRow& recorded, const TRowCheck& check) {
  switch (check.State) {
    case TRowState::kRemove:
      ++report.Removed;
      if (!check.PayloadOnly) report.RemovedRowIds.push_back(recorded.RowId);
      break;
    case TRowState::kGone:
      ++report.Gone;
      break;
    case TRowState::kKept:
      report.Kept.push_back({recorded.Key, recorded.RowId, check.Reason});
      break;
  }
}

std::string UndoWhere(const TUndoReport& report) {
  return CategoryText(report.Category, report.CatID) + " of the database " + report.Database;
}

}  // namespace

// Returns the message that refuses the undo, or an empty string when it may go ahead. The checks
// run in order and the first one that fails gives the message. The file identity is compared with
// the one recorded for the transfer, so another file at the same path is refused.
std::string UndoRefusal(const TRunRecord& record, const std::string& record_path) {
  if (record.Kind != "transfer") {
    return "The record " + record_path + " is the record of " +
           (record.Kind.empty() ? std::string("no transfer") : "a " + record.Kind) +
           ", not of a transfer: there is nothing to take back. Give the record of the "
           "transfer to undo.";
  }
  if (record.Outcome == kOutcomeRunning) {
    return "The record " + record_path +
           " is of a transfer that did not end (it was killed, or the machine stopped, while it "
           "wrote): it was kept when writing began and does not list the rows written, so they "
           "cannot be taken back from it. Nothing was removed. The clips it wrote are whole; "
           "run the transfer again with --skip-existing to write the rest.";
  }
  if (record.Database.empty() || record.DatabaseIdentity.empty()) {
    return "The record " + record_path +
           " does not name the database it was written into and its identity, so an undo cannot "
           "make sure it removes the rows of that database only. Nothing was removed.";
  }
  if (!platform::FileExists(record.Database)) {
    return "The database " + record.Database + " that the record " + record_path +
           " names is not there any more. Nothing was removed. If it was moved, put it back in "
           "that place to undo the transfer.";
  }
  if (platform::FileIdentity(record.Database) != record.DatabaseIdentity) {
    return "The database " + record.Database + " is not the one the record " + record_path +
           " was written for: another file has taken its place since (a copy, or a restored "
           "backup), and its rows may be another's with the same ids. Nothing was removed.";
  }
  return {};
}

TUndoReport RunUndo(IUndoView& view, const TRunRecord& record, bool dry_run, const TWriteMode& mode,
                    TUndoSleep sleep) {
  TUndoReport report;
  report.DryRun = dry_run;
  report.Database = record.Database;
  report.Category = record.Category;
  report.CatID = record.CatID.value_or(0);
  report.Rows = static_cast<std::int64_t>(record.Rows.size());

  // The pacer's sleep makes the waits and the pauses between transactions.
  const auto owned = sleep ? std::make_unique<TTargetDatabase>(std::move(sleep))
                           : std::make_unique<TTargetDatabase>();
  TTargetDatabase& database = *owned;
  // The pacer's waits for a busy database go to the view, and the view's answer is returned to the
  // pacer.
  database.Pacer().SetWaitHook(
      [&view](const TDatabaseWait& wait) { return view.WaitForDatabase(wait); });
  database.SetBusyTimeout(mode.BusyTimeout);
  // A dry run opens the database read-only and only checks and counts.
  if (dry_run) {
    database.OpenMainReadOnly(record.Database);
  } else {
    database.OpenMain(record.Database);
  }
  const auto started = std::chrono::steady_clock::now();
  auto progress = [&](std::int64_t done) {
    view.ShowProgress({done, report.Rows, std::chrono::steady_clock::now() - started});
  };

  // Each row is counted as soon as it is checked, since nothing is written and nothing can roll
  // back; a stop keeps the counts of the rows seen so far.
  if (dry_run) {
    std::int64_t done = 0;
    for (const TRecordRow& recorded : record.Rows) {
      if (view.StopRequested()) {
        report.End = TUndoEnd::kStopped;
        break;
      }
      Count(report, recorded, CheckRow(database, recorded, record.CatID));
      progress(++done);
    }
    database.CloseAll();
    return report;
  }

  // The writer groups units into transactions according to mode.
  TClipTransactionWriter writer(database, mode);
  // The checks of the units in the open transaction, in order: counted once committed.
  std::vector<std::pair<const TRecordRow*, TRowCheck>> units;
  units.reserve(record.Rows.size());
  try {
    std::int64_t done = 0;
    for (const TRecordRow& recorded : record.Rows) {
      if (view.StopRequested()) {
        report.End = TUndoEnd::kStopped;
        break;
      }
      TRowCheck check;
      // The check and the removal run in one unit, so the check sees the database inside the
      // transaction and each row is either fully removed or rolled back.
      writer.Unit([&] {
        check = CheckRow(database, recorded, record.CatID);
        RemoveRow(database, recorded, check);
      });
      // Reached only when Unit returned normally, so a unit that threw is never listed.
      units.emplace_back(&recorded, check);
      progress(++done);
    }
    // Commits the last open transaction; before this, the units since the last commit are not yet
    // in the database.
    writer.Flush();
  } catch (const std::bad_alloc&) {
    // Running out of memory is rethrown as is instead of becoming a failed report.
    throw;
  } catch (const std::exception& e) {
    const auto* database_error = dynamic_cast<const ETargetDatabaseError*>(&e);
    const bool busy = database_error != nullptr && database_error->Busy();
    // Units past the committed count were rolled back and are dropped so they are not counted.
    // Example: with batches of 3 and a failure in the 8th unit, 7 units are listed, 6 were
    // committed, and the list is cut to 6.
    const std::int64_t committed = writer.RollBackAndCountKept().value_or(0);
    if (units.size() > static_cast<std::size_t>(committed)) {
      units.resize(static_cast<std::size_t>(committed));
    }
    // A busy database while a stop is requested ends the undo as stopped, not as failed.
    if (busy && view.StopRequested()) {
      report.End = TUndoEnd::kStopped;
    } else {
      report.End = TUndoEnd::kFailed;
      report.Failure = e.what();
      report.DatabaseBusy = busy;
    }
  }
  // Counting happens only here, after the commit or the rollback, so the report matches what the
  // database holds.
  for (const auto& [recorded, check] : units) Count(report, *recorded, check);
  database.CloseAll();
  return report;
}

std::vector<std::string> UndoEndingLines(const TUndoReport& report, const std::string& record_path,
                                         const std::string& own_record) {
  std::vector<std::string> lines;
  const std::int64_t kept = static_cast<std::int64_t>(report.Kept.size());
  // Every row that was checked and counted, for the stop line below.
  const std::int64_t seen = report.Removed + report.Gone + kept;
  if (report.End == TUndoEnd::kFailed) {
    lines.push_back(report.Failure);
    lines.push_back("The undo failed on the database " + report.Database + " after " +
                    Counted(report.Removed, "clip had", "clips had") +
                    " been removed; no clip was left half-removed. " +
                    (report.DatabaseBusy ? "Close Brevillon 4 (or wait until it is idle) and "
                                         : "Correct the problem and ") +
                    "run the same undo again to finish it.");
  } else if (report.DryRun) {
    lines.push_back("Dry run: nothing was removed. An undo of " + record_path + " would remove " +
                    Counted(report.Removed, "clip", "clips") + " from " + UndoWhere(report) + ".");
  } else if (report.Removed == 0 && kept == 0) {
    lines.push_back("Nothing to undo: all " + Counted(report.Rows, "clip", "clips") +
                    " the run of " + record_path + " wrote are already gone from " +
                    UndoWhere(report) + ".");
  } else {
    lines.push_back("Undone: " + Counted(report.Removed, "clip was", "clips were") +
                    " removed from " + UndoWhere(report) + " (the rows the run of " + record_path +
                    " wrote, with their payloads).");
  }
  if (report.End == TUndoEnd::kStopped) {
    lines.push_back("Stopped on request after " + std::to_string(seen) + " of " +
                    Counted(report.Rows, "clip", "clips") +
                    "; no clip was left half-removed. Run the same undo again to finish it.");
  }
  // Left out when nothing was removed or kept outside a dry run, which covers the case where the
  // "Nothing to undo" line already says all are gone.
  if (report.Gone > 0 && !(report.Removed == 0 && kept == 0 && !report.DryRun)) {
    lines.push_back(Counted(report.Gone, "clip was", "clips were") + " already gone.");
  }
  if (kept > 0) {
    const std::string count = std::to_string(kept) + (kept == 1 ? " clip " : " clips ");
    const char* verb = report.DryRun ? "would be" : kept == 1 ? "was" : "were";
    lines.push_back(count + verb + " kept because " +
                    (kept == 1 ? "it changed since the run wrote it:"
                               : "they changed since the run wrote them:"));
    std::vector<std::string> kept_lines;
    for (const TKeptRow& row : report.Kept) {
      kept_lines.push_back("Clip " + QuotedKey(row.Key) + ": CLIPDATA row " +
                           std::to_string(row.RowId) + " kept, " + row.Reason);
    }
    const std::vector<std::string> shown = CappedClipLines(kept_lines, kClipLinesShown, own_record);
    lines.insert(lines.end(), shown.begin(), shown.end());
  }
  if (!own_record.empty()) lines.push_back("The record of this undo is " + own_record + ".");
  return lines;
}

void FillUndoRecord(TRunRecord& record, const TUndoReport& report, const std::string& undone) {
  record.Undone = undone;
  record.Database = report.Database;
  // The identity is taken of the file at that path now, when the undo's record is filled.
  record.DatabaseIdentity = platform::FileIdentity(report.Database);
  record.Category = report.Category;
  record.CatID = report.CatID;
  record.Failure = report.Failure;
  record.Counts = {
      {"clips in the record", report.Rows},
      {report.DryRun ? "clips that would be removed" : "clips removed", report.Removed},
      {"clips already gone", report.Gone},
      {"clips kept", static_cast<std::int64_t>(report.Kept.size())}};
  for (const TKeptRow& row : report.Kept) {
    record.Clips.push_back(
        {"kept", row.Key, "CLIPDATA row " + std::to_string(row.RowId) + ": " + row.Reason});
  }
  if (!report.RemovedRowIds.empty()) {
    // All removed row ids go into a single entry, written as ranges.
    record.Clips.push_back({"removed", "", "CLIPDATA rows " + RowRanges(report.RemovedRowIds)});
  }
}
