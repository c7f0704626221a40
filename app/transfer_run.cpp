/*
 * Runs one checked transfer into the version-4 database. It opens the database, refuses it unless
 * the text encoding is UTF-8, scans the version-3 sources, asks the view about damaged data and
 * clips already in the category, and then writes the chosen clips through an IClipWriter.
 * WriteClips walks the scan's clip plans in step with the Details cursor, updating a TLoopState
 * after each step so a failure can report the count, the row ids, the half-written clip and what
 * was in use. On failure, a writer's rollback is reconciled by KeepCommitted before the state is
 * copied into the report thrown in ETransferFailed.
 */
#include "app/transfer_run.h"

#include <algorithm>
#include <exception>

#include "app/batch_writer.h"
#include "app/clip_digest.h"
#include "app/clip_record.h"
#include "app/clip_writer.h"
#include "app/target_database.h"
#include "app/transfer_report.h"
#include "platform/memory_stream.h"

namespace {

constexpr std::string_view kIdMarker = "InternalID:";

// A view over the stream's bytes without copying; it is valid only while the stream lives and is
// unchanged.
std::string_view View(const TMemoryStream& stream) {
  return {reinterpret_cast<const char*>(stream.Data()), static_cast<std::size_t>(stream.Size())};
}

std::optional<std::string_view> ViewOf(const std::optional<TMemoryStream>& stream) {
  if (!stream) return std::nullopt;
  return View(*stream);
}

// What the writing loop is told: the scan says which clips to write.
struct TLoopPlan {
  std::int64_t CatID = 0;
  // Points at the scan held by RunCheckedTransfer, which outlives the writing loop.
  const TScan* Scan = nullptr;
  bool SkipExisting = false;
  bool KeepGoing = false;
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
  bool Stopped = false;
  // The clip whose row is written but which is not whole yet (its payload still to come).
  std::optional<std::int64_t> OpenRowId;
  std::string OpenKey;
  // Set before each step so a thrown error can say what it was touching when it failed.
  std::string Concerns;  // what the step under way uses: "the file ..." or "the database ..."
};

std::string FileConcerned(const IClipSource& source) { return "the file " + source.SourceName(); }

// Payload has no case of its own, so it falls through to the Items source.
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
  // When damage was accepted, unreadable parts are tolerated and end up in Partial. Otherwise the
  // first one ends the run, naming its source and giving its reason.
  if (keep_going || parts.Unreadable.empty()) return;
  const TUnreadablePart& first = parts.Unreadable.front();
  state.Concerns = FileConcerned(SourceOf(sources, first.Part));
  throw ETransferError(first.Reason);
}

void WriteClips(ITransferView& view, const TClipSources& sources, IClipWriter& writer,
                const TLoopPlan& plan, std::int64_t total, TLoopState& state) {
  const auto started = std::chrono::steady_clock::now();
  state.Concerns = FileConcerned(sources.Details);
  sources.Details.First();
  // Position indexes scan.Clips in step with the Details cursor. This assumes the source yields
  // its records in the scanned order; at() throws if it yields more.
  for (std::size_t position = 0;; ++position) {
    const TClipPlan& clip = plan.Scan->Clips.at(position);
    // Skipped clips are still stepped over below, so the cursor stays in step with the plans.
    if (!clip.DetailsUnreadable && !(clip.AlreadyThere && plan.SkipExisting)) {
      state.Concerns = FileConcerned(sources.Details);
      TClipParts parts = ReadCurrentClip(sources, /*tolerate=*/true);
      RequireReadable(sources, parts, plan.KeepGoing, state);
      const TClipRow row =
          BuildClipRow(plan.CatID, View(*parts.Details), ViewOf(parts.Hotkey), ViewOf(parts.Note));
      state.Concerns = "the database " + plan.Database;
      // The row is written before the payload is read. OpenRowId marks it from here until EndClip,
      // so a failure in between reports this clip as incomplete.
      const std::int64_t clip_id = writer.WriteRow(row);
      state.OpenRowId = clip_id;
      state.OpenKey = parts.Key;

      state.Concerns = FileConcerned(sources.Items);
      ReadPayload(sources, parts, /*tolerate=*/true);
      RequireReadable(sources, parts, plan.KeepGoing, state);
      std::optional<std::int64_t> blob_id;
      state.Concerns = "the database " + plan.Database;
      if (parts.Payload) {
        blob_id = writer.WritePayload(parts.Payload->Data(),
                                      static_cast<std::size_t>(parts.Payload->Size()), clip_id);
        ++state.Payloads;
      }
      writer.EndClip();
      state.OpenRowId.reset();

      if (state.Count == 0) state.FirstRowId = clip_id;
      state.LastRowId = clip_id;
      ++state.Count;
      TWrittenClip& written = state.Written.emplace_back();
      written.Key = parts.Key;
      written.RowId = clip_id;
      written.Row = RowDigest(row);
      written.BlobId = blob_id;
      if (parts.Payload) written.Payload = PayloadDigest(View(*parts.Payload));
      if (!parts.Unreadable.empty()) {
        state.Partial.push_back({position, parts.Key, std::move(parts.Unreadable)});
      }
      // Reported after every clip, with one pass over the window's events so a stop request can be
      // seen.
      view.ShowProgress({state.Count, total, std::chrono::steady_clock::now() - started});
      view.ProcessMessages();
    } else if (clip.DetailsUnreadable) {
      for (const TDamagedClip& damaged : plan.Scan->Summary.DamagedClips) {
        if (damaged.Position == position) state.Partial.push_back(damaged);
      }
    }
    state.Concerns = FileConcerned(sources.Details);
    // Eof is checked after the current record is handled, so the last clip is written. Stops are
    // honoured only between clips, never inside one.
    if (sources.Details.Eof()) break;
    if (view.StopRequested()) {
      state.Stopped = true;
      break;
    }
    sources.Details.Next();
  }
}

// After a writer rolled back its open batch: only the first `committed` clips stay. Drops the
// rest from the state (the clip begun, if any, went with them) and returns how many whole clips
// were dropped.
std::int64_t KeepCommitted(TLoopState& state, std::int64_t committed) {
  // Example: 7 clips counted with 5 committed drops 2. Their payloads are uncounted and their
  // Partial entries removed by key, and the first and last row ids are taken from the 5 kept (both
  // 0 if none). The open clip is cleared even when nothing is dropped, since its row went with the
  // rollback.
  const std::int64_t dropped = state.Count - committed;
  state.OpenRowId.reset();
  state.OpenKey.clear();
  if (dropped <= 0) return 0;
  state.Count = committed;
  std::vector<std::string> dropped_keys;
  for (auto it = state.Written.begin() + committed; it != state.Written.end(); ++it) {
    dropped_keys.push_back(it->Key);
    if (it->BlobId) --state.Payloads;
  }
  state.Written.resize(static_cast<std::size_t>(committed));
  std::erase_if(state.Partial, [&dropped_keys](const TDamagedClip& clip) {
    return std::find(dropped_keys.begin(), dropped_keys.end(), clip.Key) != dropped_keys.end();
  });
  state.FirstRowId = committed > 0 ? state.Written.front().RowId : 0;
  state.LastRowId = committed > 0 ? state.Written.back().RowId : 0;
  return dropped;
}

std::unique_ptr<IClipWriter> MakeWriter(
    const std::function<std::unique_ptr<IClipWriter>(TTargetDatabase&)>& make,
    TTargetDatabase& database) {
  // With no factory given, the plain statement writer is used.
  if (make) return make(database);
  return std::make_unique<TStatementWriter>(database);
}

}  // namespace

std::function<std::unique_ptr<IClipWriter>(TTargetDatabase& database)> WriterFor(
    const TWriteMode& mode) {
  // An empty function means the statement writer (see MakeWriter). Fast mode captures its settings
  // by value, switches the database to batches with the busy timeout, and writes BatchClips clips
  // per batch.
  if (!mode.Fast) return {};
  return [mode](TTargetDatabase& database) -> std::unique_ptr<IClipWriter> {
    database.UseBatches(mode.BusyTimeout);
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

  TTargetDatabase database;  // its destructor closes both connections after a failure
  database.OpenMain(plan.Database);

  const std::string encoding = database.TextEncoding();
  // Checked before the scan, so a refused database costs no reading of the version-3 files.
  if (encoding != kRequiredEncoding)
    throw ETransferRefused(EncodingRefusal(plan.Database, encoding));
  using TClock = std::chrono::steady_clock;
  auto seconds_since = [](TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
  };
  const auto scan_start = TClock::now();
  // The window stays responsive during the scan: one pass over its events now and then.
  const TScan scan =
      ScanClips(sources, database, plan.CatID, [&view](std::int64_t) { view.ProcessMessages(); });
  report.Scan = scan.Summary;
  report.ScanSeconds = seconds_since(scan_start);
  plan.Scan = &scan;
  // Damage must be accepted before anything is written; declining ends the run as cancelled.
  if (scan.Summary.Damaged()) {
    plan.KeepGoing = view.AskKeepGoing(scan.Summary);
    if (!plan.KeepGoing) {
      report.End = TTransferEnd::kCancelled;
      return report;
    }
  }
  if (scan.Summary.AlreadyThere > 0) {
    const TExistingAnswer answer = view.AskExisting(scan.Summary);
    // Only a cancel sets Declined. kSkipThem skips clips already there, and any other answer
    // writes them again.
    if (answer == TExistingAnswer::kCancel) {
      report.End = TTransferEnd::kCancelled;
      report.Declined = true;
      return report;
    }
    plan.SkipExisting = answer == TExistingAnswer::kSkipThem;
  }
  // Clips with unreadable details count neither as skipped nor as to write. So with every clip
  // either unreadable or skipped, the run ends as nothing to do.
  for (const TClipPlan& clip : scan.Clips) {
    if (clip.DetailsUnreadable) continue;
    if (clip.AlreadyThere && plan.SkipExisting) {
      ++report.SkippedExisting;
    } else {
      ++report.ToWrite;
    }
  }
  if (report.ToWrite == 0) {
    report.End = TTransferEnd::kNothingToDo;
    return report;
  }
  // A stop asked for during the scan or the questions ends the run before any writer exists, with
  // Written at 0.
  if (view.StopRequested()) {
    report.End = TTransferEnd::kStopped;
    return report;
  }

  const std::unique_ptr<IClipWriter> writer = MakeWriter(options.MakeWriter, database);
  TLoopState state;
  auto fill = [&report, &state] {
    report.Written = state.Count;
    report.Payloads = state.Payloads;
    report.FirstRowId = state.FirstRowId;
    report.LastRowId = state.LastRowId;
    report.Partial = state.Partial;
    report.IncompleteRowId = state.OpenRowId;
    report.IncompleteKey = state.OpenKey;
  };
  const auto write_start = TClock::now();
  try {
    WriteClips(view, sources, *writer, plan, report.ToWrite, state);
    // Flush is inside the try, so a failing final batch is handled like any other write failure.
    writer->Flush();
    report.WriteSeconds = seconds_since(write_start);
  } catch (const std::bad_alloc&) {
    // Out-of-memory passes through unchanged instead of becoming a failure report.
    throw;
  } catch (const std::exception& e) {
    // A writer that rolled back returns how many clips it committed. The state is cut to those
    // before fill copies it, so the report counts only what stays in the database.
    if (const std::optional<std::int64_t> committed = writer->Abandon()) {
      report.RolledBack = KeepCommitted(state, *committed);
    }
    fill();
    report.End = TTransferEnd::kFailed;
    report.Failure = e.what();
    report.FailureConcerns = state.Concerns;
    throw ETransferFailed(std::move(report));
  }
  fill();
  report.End = state.Stopped ? TTransferEnd::kStopped : TTransferEnd::kDone;
  // Verification reads back only the clips recorded in state.Written, and only after fill, when
  // clips were written.
  if (options.Verify && state.Count > 0) {
    const auto verify_start = TClock::now();
    report.Verification = VerifyWritten(database, state.Written);
    report.VerifySeconds = seconds_since(verify_start);
  }
  database.CloseAll();
  return report;
}
