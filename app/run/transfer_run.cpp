#include "app/run/transfer_run.h"

#include <algorithm>
#include <exception>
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

// What the writing loop is told: the scan says which clips to write.
struct TLoopPlan {
  std::int64_t CatID = 0;
  const TScan* Scan = nullptr;
  bool SkipExisting = false;
  bool KeepGoing = false;     // damaged data accepted
  bool GoOnNotTaken = false;  // a clip the database does not take is listed, not a failure
  std::string Database;
};

// What the loop did, kept up to date clip by clip so that a failure can say it.
struct TLoopState {
  std::int64_t Count = 0;
  std::int64_t Payloads = 0;
  std::int64_t FirstRowId = 0;
  std::int64_t LastRowId = 0;
  std::vector<TWrittenClip> Written;
  std::vector<TDamagedClip> Partial;
  std::vector<TRecoveredClip> Recovered;  // clips written with parts from beyond a damaged count
  std::vector<std::string> Completed;     // keys of the half-written clips completed
  std::vector<std::string> SkippedKeys;   // keys of the clips already there, skipped
  std::int64_t SkippedLate = 0;     // half-written clips another program completed since the scan
  std::int64_t LeftAsTheyWere = 0;  // half-written clips whose payload could no longer be read
  std::vector<TNotTakenClip> NotTaken;  // clips the database did not take, nothing of them written
  bool Stopped = false;
  std::string Concerns;  // what the step under way uses: "the file ..." or "the database ..."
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
  state.Concerns = FileConcerned(SourceOf(sources, first.Part));
  throw ETransferError(first.Reason);
}

std::optional<TPayloadBytes> BytesOf(const std::optional<TMemoryStream>& payload) {
  if (!payload) return std::nullopt;
  return TPayloadBytes{payload->Data(), static_cast<std::size_t>(payload->Size())};
}

// One pass over the view's pending messages, and the question it holds, if any, once the
// clips written so far are committed.
void Breathe(ITransferView& view, IClipWriter* writer) {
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

void WriteClips(ITransferView& view, const TClipSources& sources, IClipWriter& writer,
                const TLoopPlan& plan, std::int64_t total, TLoopState& state) {
  const auto started = std::chrono::steady_clock::now();
  state.Written.reserve(static_cast<std::size_t>(total));
  state.Concerns = FileConcerned(sources.Details);
  const auto visit = [&](std::size_t position) {
    const TClipPlan& clip = plan.Scan->Clips.at(position);
    const bool there = clip.AlreadyThere && plan.SkipExisting;
    const bool complete = there && clip.CompleteRowId.has_value();
    if (!clip.DetailsUnreadable && !(there && !complete)) {
      // Every part is read before anything of the clip is written, and the clip is written in
      // one call: whole or not at all.
      state.Concerns = FileConcerned(sources.Details);
      TClipParts parts = ReadCurrentClip(sources, /*tolerate=*/true);
      RequireReadable(sources, parts, plan.KeepGoing, state);
      const TClipRow row = BuildClipRow(plan.CatID, parts);
      state.Concerns = FileConcerned(sources.Items);
      ReadPayload(sources, parts, /*tolerate=*/true);
      RequireReadable(sources, parts, plan.KeepGoing, state);
      state.Concerns = "the database " + plan.Database;
      // The payload the scan read but that cannot be read now leaves the earlier run's row as
      // it is, listed, rather than a second row written beside it.
      const bool left_half_written = complete && !parts.Payload;
      std::optional<TClipIds> ids;
      bool not_taken = false;  // nothing of the clip was written, its parts say nothing
      if (left_half_written) {
        ++state.LeftAsTheyWere;
        if (parts.Unreadable.empty()) {
          parts.Unreadable.push_back(
              {TClipPart::kPayload, "it is no longer in the file", sources.Items.SourceName()});
        }
      } else {
        try {
          if (complete) {
            const std::optional<std::int64_t> blob_id = writer.CompleteClip(
                *clip.CompleteRowId, row, *BytesOf(parts.Payload), clip.UnlinkedBlobId);
            if (blob_id) {
              ids = TClipIds{*clip.CompleteRowId, blob_id};
              state.Completed.push_back(parts.Key);
            } else {
              ++state.SkippedLate;  // completed by another program since the scan
              state.SkippedKeys.push_back(parts.Key);
            }
          } else {
            ids = writer.WriteClip(row, BytesOf(parts.Payload));
            if (parts.Payload) ++state.Payloads;
            if (state.Count == 0) state.FirstRowId = ids->RowId;
            state.LastRowId = ids->RowId;
            ++state.Count;
          }
        } catch (const ERowNotTaken& refusal) {
          // The writer took the clip out whole. A row to complete that is no longer the one
          // planned is left to whoever holds it now; a row a rule of version 4's schema refused
          // or changed is listed, and ends the run unless told to keep going (the clips before
          // it are committed first, as after any failure).
          state.NotTaken.push_back({position, parts.Key, refusal.what(), complete});
          not_taken = true;
          const bool stale = std::string_view(refusal.what()) == target_msg::kRowGone;
          if (!stale && !plan.GoOnNotTaken) {
            writer.Flush();
            throw;
          }
        }
      }
      if (ids) {
        TWrittenClip& written = state.Written.emplace_back();
        written.Key = parts.Key;
        written.RowId = ids->RowId;
        const TClipDigests digests = DigestsOf(*plan.Scan, position, row, parts.Payload);
        written.Row = digests.Row;
        written.BlobId = ids->BlobId;
        written.Completed = complete;
        written.Claimed = complete && clip.UnlinkedBlobId == ids->BlobId;
        if (parts.Payload) written.Payload = digests.Payload;
      }
      if (!parts.Unreadable.empty() && !not_taken) {
        state.Partial.push_back(
            {position, parts.Key, std::move(parts.Unreadable), left_half_written});
      }
      if (!parts.Recovered.empty() && !not_taken) {
        state.Recovered.push_back({position, parts.Key, std::move(parts.Recovered)});
      }
      const std::int64_t done = state.Count + static_cast<std::int64_t>(state.Completed.size()) +
                                state.SkippedLate + state.LeftAsTheyWere +
                                static_cast<std::int64_t>(state.NotTaken.size());
      view.ShowProgress({done, total, std::chrono::steady_clock::now() - started});
      Breathe(view, &writer);
    } else if (there && !clip.DetailsUnreadable) {
      state.SkippedKeys.push_back(sources.Details.CurrentKey());
    } else if (clip.DetailsUnreadable) {
      for (const TDamagedClip& damaged : plan.Scan->Summary.DamagedClips) {
        if (damaged.Position == position) state.Partial.push_back(damaged);
      }
    }
    // Moving on reads the details store.
    state.Concerns = FileConcerned(sources.Details);
  };
  state.Stopped = !WalkClips(sources.Details, visit, [&view] { return view.StopRequested(); });
}

// After a writer rolled back its open batch: only the first `committed` clips (written or
// completed) stay. Drops the rest from the state and returns how many were dropped.
std::int64_t KeepCommitted(TLoopState& state, std::int64_t committed) {
  const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(0, committed));
  if (state.Written.size() <= kept) return 0;
  const auto dropped = static_cast<std::int64_t>(state.Written.size() - kept);
  std::vector<std::string> dropped_keys;
  for (auto it = state.Written.begin() + static_cast<std::ptrdiff_t>(kept);
       it != state.Written.end(); ++it) {
    dropped_keys.push_back(it->Key);
  }
  state.Written.resize(kept);
  auto was_dropped = [&dropped_keys](const std::string& key) {
    return std::find(dropped_keys.begin(), dropped_keys.end(), key) != dropped_keys.end();
  };
  std::erase_if(state.Partial,
                [&was_dropped](const TDamagedClip& clip) { return was_dropped(clip.Key); });
  std::erase_if(state.Recovered,
                [&was_dropped](const TRecoveredClip& clip) { return was_dropped(clip.Key); });
  state.Count = state.Payloads = state.FirstRowId = state.LastRowId = 0;
  state.Completed.clear();
  for (const TWrittenClip& clip : state.Written) {
    if (clip.Completed) {
      state.Completed.push_back(clip.Key);
      continue;
    }
    if (state.Count++ == 0) state.FirstRowId = clip.RowId;
    state.LastRowId = clip.RowId;
    if (clip.BlobId) ++state.Payloads;
  }
  return dropped;
}

std::unique_ptr<IClipWriter> MakeWriter(
    const std::function<std::unique_ptr<IClipWriter>(TTargetDatabase&)>& make,
    TTargetDatabase& database) {
  if (make) return make(database);
  return std::make_unique<TClipTransactionWriter>(database, TWriteMode{});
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
  TLoopPlan plan;
  plan.CatID = category.Id;
  plan.Database = TargetDatabasePath(v4_folder);
  report.CatID = category.Id;
  report.Category = CategoryName(category);
  report.Database = plan.Database;

  TTargetDatabase database;  // its destructor closes it after a failure
  database.Pacer().SetWaitHook(
      [&view](const TDatabaseWait& wait) { return view.WaitForDatabase(wait); });
  // A stop ends the check before writing between two of its read slices too; the reading back
  // of what was written goes on after a stop.
  database.Pacer().SetStopCheck([&view] { return view.StopRequested(); });
  database.OpenMain(plan.Database);

  using TClock = std::chrono::steady_clock;
  auto seconds_since = [](TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
  };
  const auto scan_start = TClock::now();
  TScan scan;
  try {
    const std::string encoding = database.TextEncoding();
    if (encoding != kRequiredEncoding)
      throw ETransferRefused(EncodingRefusal(plan.Database, encoding));
    // The window stays responsive during the scan: one pass over its events now and then.
    scan = ScanClips(
        sources, database, plan.CatID, [&view](std::int64_t) { Breathe(view, nullptr); },
        [&view] { return view.StopRequested(); });
  } catch (const ETargetDatabaseError& e) {
    // Stopped while another program held the database: nothing was written.
    if (!StoppedWhileBusy(view, e)) {
      if (e.Busy()) throw;
      // A table or column missing, a file that is no database: said with the database's path,
      // what it is, that nothing was written and what to do.
      throw ETargetDatabaseError(DatabaseFaultText(plan.Database, e.what(), true), e.Code());
    }
    report.End = TTransferEnd::kStopped;
    report.StoppedInCheck = true;
    return report;
  }
  database.Pacer().SetStopCheck({});
  report.Scan = scan.Summary;
  report.ScanSeconds = seconds_since(scan_start);
  plan.Scan = &scan;
  plan.GoOnNotTaken = options.KeepGoing;
  // A stop during the scan ends the run before its questions: after a logoff or a signal
  // nobody is there to answer them.
  if (scan.Stopped || view.StopRequested()) {
    report.End = TTransferEnd::kStopped;
    report.StoppedInCheck = true;
    return report;
  }
  const bool asked = scan.Summary.Damaged() || scan.Summary.AlreadyThere > 0;
  if (scan.Summary.Damaged()) {
    plan.KeepGoing = view.AskKeepGoing(scan.Summary);
    if (!plan.KeepGoing) {
      report.End = TTransferEnd::kCancelled;
      return report;
    }
    plan.GoOnNotTaken = true;
  }
  if (scan.Summary.AlreadyThere > 0) {
    const TExistingAnswer answer = view.AskExisting(scan.Summary);
    if (answer == TExistingAnswer::kCancel) {
      report.End = TTransferEnd::kCancelled;
      report.Declined = true;
      return report;
    }
    plan.SkipExisting = answer == TExistingAnswer::kSkipThem;
  }
  for (const TClipPlan& clip : scan.Clips) {
    if (clip.DetailsUnreadable) continue;
    if (clip.AlreadyThere && plan.SkipExisting && !clip.CompleteRowId) {
      ++report.SkippedExisting;
    } else {
      ++report.ToWrite;
    }
  }
  if (report.ToWrite == 0) {
    report.End = TTransferEnd::kNothingToDo;
    return report;
  }
  // A stop that came while a question was open ends the run before it writes.
  if (asked && view.StopRequested()) {
    report.End = TTransferEnd::kStopped;
    return report;
  }

  if (options.BeforeWriting) {
    const std::string refusal = options.BeforeWriting(scan.Summary);
    if (!refusal.empty()) throw ETransferRefused(refusal);
  }
  const std::int64_t skipped_existing = report.SkippedExisting;
  report.WritingBegan = true;
  if (options.WritingBegins) options.WritingBegins(report);
  const std::unique_ptr<IClipWriter> writer = MakeWriter(options.MakeWriter, database);
  TLoopState state;
  auto fill = [&report, &state, skipped_existing] {
    report.Written = state.Count;
    report.Payloads = state.Payloads;
    report.FirstRowId = state.FirstRowId;
    report.LastRowId = state.LastRowId;
    report.Partial = state.Partial;
    report.Recovered = state.Recovered;
    report.Completed = state.Completed;
    report.NotTaken = state.NotTaken;
    report.SkippedExisting = skipped_existing + state.SkippedLate;
    report.Rows = state.Written;
    report.SkippedKeys = state.SkippedKeys;
  };
  const auto write_start = TClock::now();
  try {
    WriteClips(view, sources, *writer, plan, report.ToWrite, state);
    writer->Flush();
    report.WriteSeconds = seconds_since(write_start);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    const bool stopped = StoppedWhileBusy(view, e);
    // A version-3 part that could not be read says nothing against the database: the whole
    // clips written before it stay.
    if (dynamic_cast<const ETargetDatabaseError*>(&e) == nullptr) writer->KeepWritten();
    if (const std::optional<std::int64_t> committed = writer->Abandon()) {
      // The clip that failed was never counted; a fast batch takes the whole clips written in
      // it along, and so may a transaction of the default mode whose commit could not be made.
      const std::int64_t dropped = KeepCommitted(state, *committed);
      if (dropped > 0 && !stopped) report.RolledBack = dropped;
    }
    if (!stopped) {
      fill();
      report.End = TTransferEnd::kFailed;
      report.Failure = e.what();
      const auto* database_error = dynamic_cast<const ETargetDatabaseError*>(&e);
      report.DatabaseBusy = database_error != nullptr && database_error->Busy();
      report.FailureConcerns = state.Concerns;
      throw ETransferFailed(std::move(report));
    }
    // The wait for a database another program held gave up on the stop request: the run
    // ends as a stop does, with the whole clips committed.
    state.Stopped = true;
  }
  fill();
  report.End = state.Stopped ? TTransferEnd::kStopped : TTransferEnd::kDone;
  if (options.Verify && !state.Written.empty()) {
    const auto verify_start = TClock::now();
    try {
      report.Verification = VerifyWritten(database, state.Written);
    } catch (const ETargetDatabaseError& e) {
      if (!StoppedWhileBusy(view, e)) {
        // The clips are committed: the ending says how many stand, unverified, and why the
        // reading back failed, rather than a bare database error that would hide them.
        report.End = TTransferEnd::kFailed;
        report.Failure = e.what();
        report.DatabaseBusy = e.Busy();
        report.FailureConcerns = "the verification of the database " + plan.Database;
        throw ETransferFailed(std::move(report));
      }
      // A stop does not wait for the database either: the clips stand unverified.
      report.End = TTransferEnd::kStopped;
    }
    report.VerifySeconds = seconds_since(verify_start);
  }
  database.CloseAll();
  return report;
}
