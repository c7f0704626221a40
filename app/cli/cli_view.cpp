/*
 * Implements the command line's view of a run. Questions are answered from the options. Progress
 * goes to stderr, either as one line redrawn in place on a terminal or as separate lines
 * elsewhere. Out and Fail first close any open progress line, so their text starts on a fresh
 * line. PrintFailure capitalises and prints any error, and PrintRefusal turns a scan summary into
 * the lines that explain why nothing was written.
 */
#include "app/cli/cli_view.h"

#include <cctype>
#include <cstdio>

#include "platform/stop_request.h"
#include "platform/terminal.h"

void PrintFailure(std::string text) {
  // Only the first byte is raised; the cast to unsigned char keeps toupper defined for bytes above
  // 127. E.g. "no such table" prints as "No such table".
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  std::fprintf(stderr, "%s\n", text.c_str());
}

TCliView::TCliView(const TOptions& options)
    : options_(options), terminal_(platform::IsTerminal(platform::StandardStream::kError)) {}

TExistingAnswer TCliView::AskExisting(const TScanSummary&) {
  // --skip-existing is checked before --allow-duplicates, so with both given the clips already
  // there are skipped; with neither the run is cancelled.
  if (options_.SkipExisting) return TExistingAnswer::kSkipThem;
  if (options_.AllowDuplicates) return TExistingAnswer::kWriteAll;
  return TExistingAnswer::kCancel;
}

bool TCliView::StopRequested() { return platform::StopRequested(); }

// Returns false to give up waiting once a stop was asked for.
bool TCliView::WaitForDatabase(const TDatabaseWait& wait) {
  SayWaiting(wait.Waited);
  return !StopRequested();
}

void TCliView::SayWaiting(std::chrono::milliseconds waited) {
  // A wait of zero marks a new wait, so the line may be said again for it. Within one wait it is
  // said at most once, after kWaitingShownAfter, and never with --quiet.
  if (waited == std::chrono::milliseconds(0)) waiting_said_ = false;
  if (!options_.Quiet && !waiting_said_ && waited >= kWaitingShownAfter) {
    Fail(transfer_msg::kWaitingForDatabase);
    waiting_said_ = true;
  }
}

void TCliView::ShowProgress(const TProgress& progress) {
  if (options_.Quiet) return;
  // The last update (Done reaching Total) is always shown, whatever the timing.
  const bool last = progress.Done >= progress.Total;
  const double since = progress.Elapsed.count() - shown_at_;
  if (terminal_) {
    // On a terminal, lines are redrawn at most every 0.1 s, but the first update (shown_ still 0)
    // always draws. \r returns to the line start, and \033[K clears what a longer earlier line
    // left.
    if (!last && since < 0.1 && shown_ > 0) return;
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(progress).c_str());
    line_open_ = true;
  } else {
    // Elsewhere, a line is written after five seconds or 1000 more clips. E.g. last shown at 2000
    // clips, the next comes at 3000 unless five seconds pass first.
    if (!last && since < 5.0 && progress.Done - shown_ < 1000) return;
    std::fprintf(stderr, "%s\n", ProgressLine(progress).c_str());
  }
  shown_ = progress.Done;
  shown_at_ = progress.Elapsed.count();
}

void TCliView::Out(const std::string& text) {
  EndLine();
  std::printf("%s\n", text.c_str());
  // Flushed so that stdout lines keep their place among the unbuffered stderr lines when both go
  // to one place.
  std::fflush(stdout);
}

void TCliView::Fail(const std::string& text) {
  EndLine();
  PrintFailure(text);
}

void TCliView::EndLine() {
  if (!line_open_) return;
  std::fputc('\n', stderr);
  line_open_ = false;
}

void PrintRefusal(const TScanSummary& scan, bool declined, const std::string& category,
                  const std::string& record_path) {
  if (declined) {
    PrintFailure(ExistingRefusal(scan, category));
    return;
  }
  for (const std::string& line : CappedClipLines(DamageLines(scan), kClipLinesShown, record_path)) {
    PrintFailure(line);
  }
  // The closing sentence depends on whether the scan found damaged clips or files it could not
  // open; with neither, it says every clip can still be recovered.
  if (scan.DamagedClips.empty() && scan.UnopenedFiles.empty()) {
    PrintFailure(
        "Nothing was written: some version-3 files are damaged, although every clip can be "
        "recovered from them. Give --keep-going to transfer them all (the clips recovered are "
        "listed at the end, and the damaged files are left as they are).");
  } else {
    PrintFailure(
        "Nothing was written: some data cannot be read. Give --keep-going to transfer what "
        "can be read (the clips skipped or written in part are listed at the end).");
  }
  for (const std::string& line : KeepGoingOutcome(scan, TAdvice::kCommandLine)) {
    PrintFailure(line);
  }
}
