#include "app/run/transfer_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

#include "app/run/clip_digest.h"
#include "app/run/clip_mapping.h"
#include "app/run/transfer_report.h"
#include "app/v4/batch_writer.h"
#include "app/v4/clip_writer.h"
#include "app/v4/database_fault.h"
#include "app/v4/target_database.h"
#include "platform/memory_stream.h"

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// What the writing loop is told: the scan says which clips to write.
struct TLoopPlan {
  std::int64_t CatID = 0;
  const TScan* Scan = nullptr;
  bool SkipExisting = false;
  bool KeepGoing = false;     // damaged data accepted
  bool GoOnNotTaken = false;  // a clip the database does not take is listed, not a failure
  std::string Database;
};

// What the writing loop keeps besides the report it fills in clip by clip.
struct TLoopState {
  // Half-written clips another program completed since the scan (counted as skipped).
  std::int64_t CompletedMeanwhile = 0;
  // Half-written clips whose payload could no longer be read, left as they were.
  std::int64_t LeftHalfWritten = 0;
  bool Stopped = false;
  // What the step under way uses, "the file ..." or "the database ...", for a failure to say.
  std::string StepUses;
};

std::string FileConcerned(const IClipSource& source) { return "the file " + source.SourceName(); }

IClipSource& SourceOf(const TClipSources& sources, TClipPart part) {
  switch (part) {
    case TClipPart::kDetails:
      return sources.Details;
    case TClipPart::kHotkey:
      return sources.Hotkeys;
    case TClipPart::kNote:
      return sources.Notes;
    case TClipPart::kPayload:
      break;
  }
  return sources.Items;
}

// A part that failed now although the scan read it (or with damage not accepted) ends the run.
void RequireReadable(const TClipSources& sources, const TClipParts& parts, bool keep_going,
                     TLoopState& state) {
  if (keep_going || parts.Unreadable.empty()) return;
  const TUnreadablePart& first = parts.Unreadable.front();
  state.StepUses = FileConcerned(SourceOf(sources, first.Part));
  throw ETransferError(first.Reason);
}

std::optional<TPayloadBytes> BytesOf(const std::optional<TMemoryStream>& payload) {
  if (!payload) return std::nullopt;
  return TPayloadBytes{payload->Data(), static_cast<std::size_t>(payload->Size())};
}

// One pass over the view's pending messages, and the question it holds, if any, once the
// clips written so far are committed.
void PassOverMessages(ITransferView& view, IClipWriter* writer) {
  view.ProcessMessages();
  if (!view.QuestionHeld()) return;
  if (writer != nullptr) writer->Flush();
  view.AskHeldQuestion();
}

// A wait for the database, or a read between two of its slices, that gave up because a stop
// was requested.
bool StoppedWhileBusy(ITransferView& view, const std::exception& failure) {
  const auto* database_error = dynamic_cast<const ETargetDatabaseError*>(&failure);
  return database_error != nullptr && (database_error->Busy() || database_error->Interrupted()) &&
         view.StopRequested();
}

// A clip is digested once: by the scan when it compared the clips with rows (what the run
// verifies against is then what the scan read), here otherwise.
TClipDigests DigestsOf(const TScan& scan, std::size_t position, const TClipRow& row,
                       const std::optional<TMemoryStream>& payload) {
  if (!scan.Digests.empty()) return scan.Digests.at(position);
  TClipDigests digests;
  digests.Row = RowDigest(row);
  if (payload) digests.Payload = PayloadDigest(payload->View());
  return digests;
}

// The walk over the clips that writes them, each whole or not at all, into the report as it
// goes (so that a failure says what stands).
class TClipLoop {
 public:
  TClipLoop(ITransferView& view, const TClipSources& sources, IClipWriter& writer,
            const TLoopPlan& plan, TTransferReport& report, TLoopState& state)
      : view_(view),
        sources_(sources),
        writer_(writer),
        plan_(plan),
        report_(report),
        state_(state) {}

  void WriteEveryClip() {
    started_ = TClock::now();
    report_.Rows.reserve(static_cast<std::size_t>(report_.ToWrite));
    state_.StepUses = FileConcerned(sources_.Details);
    state_.Stopped = !WalkClips(
        sources_.Details, [this](std::size_t position) { Visit(position); },
        [this] { return view_.StopRequested(); });
  }

 private:
  // One clip of the walk: written (or completed), skipped as already there, or listed as
  // damaged when its details could not be read.
  void Visit(std::size_t position) {
    const TClipPlan& clip = plan_.Scan->Clips.at(position);
    const bool there = clip.AlreadyThere && plan_.SkipExisting;
    const bool complete = there && clip.CompleteRowId.has_value();
    if (clip.DetailsUnreadable) {
      ListUnreadableDetails(position);
    } else if (there && !complete) {
      report_.SkippedKeys.push_back(sources_.Details.CurrentKey());
    } else {
      WriteOne(position, clip, complete);
      ShowProgress();
      PassOverMessages(view_, &writer_);
    }
    // Moving on reads the details store.
    state_.StepUses = FileConcerned(sources_.Details);
  }

  void ListUnreadableDetails(std::size_t position) {
    for (const TDamagedClip& damaged : plan_.Scan->Summary.DamagedClips) {
      if (damaged.Position == position) report_.Partial.push_back(damaged);
    }
  }

  // Every part is read before anything of the clip is written, and the clip is written in one
  // call: whole or not at all.
  void WriteOne(std::size_t position, const TClipPlan& clip, bool complete) {
    TClipParts parts;
    const TClipRow row = ReadParts(parts);
    state_.StepUses = "the database " + plan_.Database;
    // The payload the scan read but that cannot be read now leaves the earlier run's row as it
    // is, listed, rather than a second row written beside it.
    const bool left_half_written = complete && !parts.Payload;
    std::optional<TClipIds> ids;
    bool not_taken = false;  // nothing of the clip was written, its parts say nothing
    if (left_half_written) {
      LeaveHalfWritten(parts);
    } else {
      try {
        ids = complete ? CompleteEarlierRow(clip, row, parts) : WriteNewRow(row, parts);
      } catch (const ERowNotTaken& refusal) {
        not_taken = true;
        if (!ListNotTaken(position, parts.Key, refusal, complete)) throw;
      }
    }
    if (ids) NoteWritten(position, clip, complete, row, parts, *ids);
    if (!not_taken) NoteDamage(position, parts, left_half_written);
  }

  // Reads the clip's parts (its details, hotkey and note, then its payload) and returns its
  // row; a part that cannot be read ends the run unless damage was accepted.
  TClipRow ReadParts(TClipParts& parts) {
    state_.StepUses = FileConcerned(sources_.Details);
    parts = ReadCurrentClip(sources_, /*tolerate=*/true);
    RequireReadable(sources_, parts, plan_.KeepGoing, state_);
    TClipRow row = BuildClipRow(plan_.CatID, parts);
    state_.StepUses = FileConcerned(sources_.Items);
    ReadPayload(sources_, parts, /*tolerate=*/true);
    RequireReadable(sources_, parts, plan_.KeepGoing, state_);
    return row;
  }

  void LeaveHalfWritten(TClipParts& parts) {
    ++state_.LeftHalfWritten;
    if (parts.Unreadable.empty()) {
      parts.Unreadable.push_back(
          {TClipPart::kPayload, "it is no longer in the file", sources_.Items.SourceName()});
    }
  }

  std::optional<TClipIds> CompleteEarlierRow(const TClipPlan& clip, const TClipRow& row,
                                             const TClipParts& parts) {
    const std::optional<std::int64_t> blob_id = writer_.CompleteClip(
        *clip.CompleteRowId, row, *BytesOf(parts.Payload), clip.UnlinkedBlobId);
    if (!blob_id) {
      // Completed by another program since the scan: skipped.
      ++state_.CompletedMeanwhile;
      ++report_.SkippedExisting;
      report_.SkippedKeys.push_back(parts.Key);
      return std::nullopt;
    }
    report_.Completed.push_back(parts.Key);
    return TClipIds{*clip.CompleteRowId, blob_id};
  }

  TClipIds WriteNewRow(const TClipRow& row, const TClipParts& parts) {
    const TClipIds ids = writer_.WriteClip(row, BytesOf(parts.Payload));
    if (parts.Payload) ++report_.Payloads;
    if (report_.Written == 0) report_.FirstRowId = ids.RowId;
    report_.LastRowId = ids.RowId;
    ++report_.Written;
    return ids;
  }

  // The writer took the clip out whole. A row to complete that is no longer the one planned is
  // left to whoever holds it now; a row a rule of version 4's schema refused or changed is
  // listed, and ends the run unless told to keep going (the clips before it are committed
  // first, as after any failure). False when the run ends here.
  bool ListNotTaken(std::size_t position, const std::string& key, const ERowNotTaken& refusal,
                    bool complete) {
    report_.NotTaken.push_back({position, key, refusal.what(), complete});
    const bool stale = std::string_view(refusal.what()) == target_msg::kRowGone;
    if (stale || plan_.GoOnNotTaken) return true;
    writer_.Flush();
    return false;
  }

  void NoteWritten(std::size_t position, const TClipPlan& clip, bool complete, const TClipRow& row,
                   const TClipParts& parts, const TClipIds& ids) {
    TWrittenClip& written = report_.Rows.emplace_back();
    written.Key = parts.Key;
    written.RowId = ids.RowId;
    const TClipDigests digests = DigestsOf(*plan_.Scan, position, row, parts.Payload);
    written.Row = digests.Row;
    written.BlobId = ids.BlobId;
    written.Completed = complete;
    written.Claimed = complete && clip.UnlinkedBlobId == ids.BlobId;
    if (parts.Payload) written.Payload = digests.Payload;
  }

  // Parts that could not be read, and parts read from beyond a damaged entry count.
  void NoteDamage(std::size_t position, TClipParts& parts, bool left_half_written) {
    if (!parts.Unreadable.empty()) {
      report_.Partial.push_back(
          {position, parts.Key, std::move(parts.Unreadable), left_half_written});
    }
    if (!parts.Recovered.empty()) {
      report_.Recovered.push_back({position, parts.Key, std::move(parts.Recovered)});
    }
  }

  void ShowProgress() {
    const std::int64_t done = report_.Written +
                              static_cast<std::int64_t>(report_.Completed.size()) +
                              state_.CompletedMeanwhile + state_.LeftHalfWritten +
                              static_cast<std::int64_t>(report_.NotTaken.size());
    view_.ShowProgress({done, report_.ToWrite, TClock::now() - started_});
  }

  ITransferView& view_;
  const TClipSources& sources_;
  IClipWriter& writer_;
  const TLoopPlan& plan_;
  TTransferReport& report_;
  TLoopState& state_;
  TClock::time_point started_;
};

// After a writer rolled back its open batch: only the first `committed` clips (written or
// completed) stay. Drops the rest from the report and returns how many were dropped.
std::int64_t KeepCommitted(TTransferReport& report, std::int64_t committed) {
  const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(0, committed));
  if (report.Rows.size() <= kept) return 0;
  const auto dropped = static_cast<std::int64_t>(report.Rows.size() - kept);
  std::vector<std::string> dropped_keys;
  for (auto it = report.Rows.begin() + static_cast<std::ptrdiff_t>(kept); it != report.Rows.end();
       ++it) {
    dropped_keys.push_back(it->Key);
  }
  report.Rows.resize(kept);
  auto was_dropped = [&dropped_keys](const std::string& key) {
    return std::find(dropped_keys.begin(), dropped_keys.end(), key) != dropped_keys.end();
  };
  std::erase_if(report.Partial,
                [&was_dropped](const TDamagedClip& clip) { return was_dropped(clip.Key); });
  std::erase_if(report.Recovered,
                [&was_dropped](const TRecoveredClip& clip) { return was_dropped(clip.Key); });
  report.Written = report.Payloads = report.FirstRowId = report.LastRowId = 0;
  report.Completed.clear();
  for (const TWrittenClip& clip : report.Rows) {
    if (clip.Completed) {
      report.Completed.push_back(clip.Key);
      continue;
    }
    if (report.Written++ == 0) report.FirstRowId = clip.RowId;
    report.LastRowId = clip.RowId;
    if (clip.BlobId) ++report.Payloads;
  }
  return dropped;
}

std::unique_ptr<IClipWriter> MakeWriter(
    const std::function<std::unique_ptr<IClipWriter>(TTargetDatabase&)>& make,
    TTargetDatabase& database) {
  if (make) return make(database);
  return std::make_unique<TClipTransactionWriter>(database, TWriteMode{});
}

// Opens the database with the view answering its waits; a stop ends the check before writing
// between two of its read slices too (the reading back of what was written goes on after a
// stop: the check is taken off once the scan is done).
void OpenForRun(ITransferView& view, TTargetDatabase& database, const std::string& path) {
  database.Pacer().SetWaitHook(
      [&view](const TDatabaseWait& wait) { return view.WaitForDatabase(wait); });
  database.Pacer().SetStopCheck([&view] { return view.StopRequested(); });
  database.OpenMain(path);
}

// The check before writing: the database's text encoding, then the scan of every clip against
// the category. nullopt when a stop ended it (the report then says so); a database failure
// propagates, said with the database's path.
std::optional<TScan> ScanBeforeWriting(ITransferView& view, const TClipSources& sources,
                                       TTargetDatabase& database, TTransferReport& report) {
  const auto scan_start = TClock::now();
  TScan scan;
  try {
    const std::string encoding = database.TextEncoding();
    if (encoding != kRequiredEncoding)
      throw ETransferRefused(EncodingRefusal(report.Database, encoding));
    // The window stays responsive during the scan: one pass over its events now and then.
    scan = ScanClips(
        sources, database, report.CatID, [&view](std::int64_t) { PassOverMessages(view, nullptr); },
        [&view] { return view.StopRequested(); });
  } catch (const ETargetDatabaseError& e) {
    // Stopped while another program held the database: nothing was written.
    if (!StoppedWhileBusy(view, e)) {
      if (e.Busy()) throw;
      // A table or column missing, a file that is no database: said with the database's path,
      // what it is, that nothing was written and what to do.
      throw ETargetDatabaseError(DatabaseFaultText(report.Database, e.what(), true), e.Code());
    }
    report.End = TTransferEnd::kStopped;
    report.StoppedInCheck = true;
    return std::nullopt;
  }
  database.Pacer().SetStopCheck({});
  report.Scan = scan.Summary;
  report.ScanSeconds = SecondsSince(scan_start);
  // A stop during the scan ends the run before its questions: after a logoff or a signal
  // nobody is there to answer them.
  if (scan.Stopped || view.StopRequested()) {
    report.End = TTransferEnd::kStopped;
    report.StoppedInCheck = true;
    return std::nullopt;
  }
  return scan;
}

// The questions about damaged data and about clips already in the category. False when an
// answer ends the run (the report then says so).
bool AskBeforeWriting(ITransferView& view, const TScanSummary& scan, TLoopPlan& plan,
                      TTransferReport& report) {
  if (scan.Damaged()) {
    plan.KeepGoing = view.AskKeepGoing(scan);
    if (!plan.KeepGoing) {
      report.End = TTransferEnd::kCancelled;
      return false;
    }
    plan.GoOnNotTaken = true;
  }
  if (scan.AlreadyThere > 0) {
    const TExistingAnswer answer = view.AskExisting(scan);
    if (answer == TExistingAnswer::kCancel) {
      report.End = TTransferEnd::kCancelled;
      report.Declined = true;
      return false;
    }
    plan.SkipExisting = answer == TExistingAnswer::kSkipThem;
  }
  return true;
}

// The clips to write and those skipped as already there, from the scan and the answers.
void CountToWrite(const TScan& scan, const TLoopPlan& plan, TTransferReport& report) {
  for (const TClipPlan& clip : scan.Clips) {
    if (clip.DetailsUnreadable) continue;
    if (clip.AlreadyThere && plan.SkipExisting && !clip.CompleteRowId) {
      ++report.SkippedExisting;
    } else {
      ++report.ToWrite;
    }
  }
}

// After a failure while writing: what the writer keeps stays in the report, the rest is
// dropped. Raises ETransferFailed with the report, unless the failure was a wait for the
// database that gave up on a stop request: the run then ends as a stop does.
void EndAfterWriteFailure(ITransferView& view, IClipWriter& writer, const std::exception& failure,
                          TTransferReport& report, TLoopState& state) {
  const bool stopped = StoppedWhileBusy(view, failure);
  const auto* database_error = dynamic_cast<const ETargetDatabaseError*>(&failure);
  // A version-3 part that could not be read says nothing against the database: the whole
  // clips written before it stay.
  if (database_error == nullptr) writer.KeepWritten();
  if (const std::optional<std::int64_t> committed = writer.RollBackAndCountKept()) {
    // The clip that failed was never counted; a fast batch takes the whole clips written in it
    // along, and so may a transaction of the default mode whose commit could not be made.
    const std::int64_t dropped = KeepCommitted(report, *committed);
    if (dropped > 0 && !stopped) report.RolledBack = dropped;
  }
  if (!stopped) {
    report.End = TTransferEnd::kFailed;
    report.Failure = failure.what();
    report.DatabaseBusy = database_error != nullptr && database_error->Busy();
    report.FailureConcerns = state.StepUses;
    throw ETransferFailed(std::move(report));
  }
  // The wait for a database another program held gave up on the stop request: the run ends as
  // a stop does, with the whole clips committed.
  state.Stopped = true;
}

// Writes the clips the plan says, after the last check before writing (BeforeWriting) and the
// first record of the run (WritingBegins). A failure raises ETransferFailed with the report.
void WriteAll(ITransferView& view, const TClipSources& sources, TTargetDatabase& database,
              const TTransferOptions& options, const TLoopPlan& plan, TTransferReport& report) {
  if (options.BeforeWriting) {
    const std::string refusal = options.BeforeWriting(plan.Scan->Summary);
    if (!refusal.empty()) throw ETransferRefused(refusal);
  }
  report.WritingBegan = true;
  if (options.WritingBegins) options.WritingBegins(report);
  const std::unique_ptr<IClipWriter> writer = MakeWriter(options.MakeWriter, database);
  TLoopState state;
  const auto write_start = TClock::now();
  try {
    TClipLoop(view, sources, *writer, plan, report, state).WriteEveryClip();
    writer->Flush();
    report.WriteSeconds = SecondsSince(write_start);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    EndAfterWriteFailure(view, *writer, e, report, state);
  }
  report.End = state.Stopped ? TTransferEnd::kStopped : TTransferEnd::kDone;
}

// Reads back what was written. A failure raises ETransferFailed with the report: the clips are
// committed, and the ending says how many stand, unverified, and why the reading back failed,
// rather than a bare database error that would hide them.
void VerifyAll(ITransferView& view, TTargetDatabase& database, TTransferReport& report) {
  const auto verify_start = TClock::now();
  try {
    report.Verification = VerifyWritten(database, report.Rows);
  } catch (const ETargetDatabaseError& e) {
    if (!StoppedWhileBusy(view, e)) {
      report.End = TTransferEnd::kFailed;
      report.Failure = e.what();
      report.DatabaseBusy = e.Busy();
      report.FailureConcerns = "the verification of the database " + report.Database;
      throw ETransferFailed(std::move(report));
    }
    // A stop does not wait for the database either: the clips stand unverified.
    report.End = TTransferEnd::kStopped;
  }
  report.VerifySeconds = SecondsSince(verify_start);
}

}  // namespace

std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> WriterFor(
    const TWriteMode& mode) {
  return [mode](TTargetDatabase& database) -> std::unique_ptr<IClipWriter> {
    database.Pacer().SetMode(mode);
    if (!mode.Fast) return std::make_unique<TClipTransactionWriter>(database, mode);
    return std::make_unique<TBatchWriter>(database, mode.BatchClips);
  };
}

TTransferReport RunCheckedTransfer(ITransferView& view, const TClipSources& sources,
                                   const std::string& v4_folder, const TCategory& category,
                                   const TTransferOptions& options) {
  TTransferReport report;
  report.CatID = category.Id;
  report.Category = CategoryName(category);
  report.Database = TargetDatabasePath(v4_folder);

  TTargetDatabase database;  // its destructor closes it after a failure
  OpenForRun(view, database, report.Database);
  const std::optional<TScan> scan = ScanBeforeWriting(view, sources, database, report);
  if (!scan) return report;

  TLoopPlan plan;
  plan.CatID = category.Id;
  plan.Database = report.Database;
  plan.Scan = &*scan;
  plan.GoOnNotTaken = options.KeepGoing;
  if (!AskBeforeWriting(view, scan->Summary, plan, report)) return report;
  CountToWrite(*scan, plan, report);
  if (report.ToWrite == 0) {
    report.End = TTransferEnd::kNothingToDo;
    return report;
  }
  // A stop that came while a question was open ends the run before it writes.
  const bool asked = scan->Summary.Damaged() || scan->Summary.AlreadyThere > 0;
  if (asked && view.StopRequested()) {
    report.End = TTransferEnd::kStopped;
    return report;
  }

  WriteAll(view, sources, database, options, plan, report);
  if (options.Verify && !report.Rows.empty()) VerifyAll(view, database, report);
  database.CloseAll();
  return report;
}
