/*
 * Checks that the command line and the window tell the same ending. Each case builds a report with
 * Report and derives its facts once with EndingFacts. It then looks for each expected sentence
 * both in EndingLines joined by newlines and in WindowEnding's text and details. A wording changed
 * in only one renderer therefore fails that case.
 */
#include "app/run/transfer_ending.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qdb/corrupt_file.h"

namespace {

// Builds a report that wrote `written` clips out of as many to write, with CLIPDATA row ids 1 to
// `written`, in category "Work" (id 2); a failed end also gets a failure message concerning the
// database. `more` runs last, so a case can override any of these defaults, as the stopped case
// does by raising ToWrite to 3 to get "after 1 of 3 clips".
TTransferReport Report(TTransferEnd end, std::int64_t written,
                       const std::function<void(TTransferReport&)>& more = {}) {
  TTransferReport report;
  report.End = end;
  report.Category = "Work";
  report.CatID = 2;
  report.Written = written;
  report.ToWrite = written;
  report.FirstRowId = 1;
  report.LastRowId = written;
  report.Database = "/v4/brevillon.db3";
  if (end == TTransferEnd::kFailed) {
    report.Failure = "SQLite Error 19 - refused";
    report.FailureConcerns = "the database " + report.Database;
  }
  if (more) more(report);
  return report;
}

const std::string kDamagedNotes = "/v3/notes.qdb";

// Whatever the reader, an ending tells the same facts: each key sentence appears in the
// command line's lines and in the window's box (its text or its details).
TEST(TransferEnding, BothRenderingsTellTheSameFacts) {
  // Each case pairs a report with the sentences that must appear, verbatim, in both renderings;
  // name only labels the trace.
  const struct {
    const char* name;
    TTransferReport report;
    std::vector<std::string> sentences;
  } cases[] = {
      {"done with clips skipped, damaged, written in part and recovered",
       Report(TTransferEnd::kDone, 3,
              [](TTransferReport& r) {
                r.SkippedExisting = 2;
                r.Scan.DamagedStores = {{kDamagedNotes, "the index is cut short"}};
                // Clip 'c' is written without its payload; the part's reason "gone" is what the
                // expected line quotes in parentheses.
                r.Partial = {{1, "c", {{TClipPart::kPayload, "gone", "/v3/clipdata.qdb"}}, false}};
                r.Recovered = {{2, "d", {TClipPart::kPayload}}};
              }),
       {"Skipped 2 clips already in the category.",
        CorruptFileText(kDamagedNotes) + " What is wrong: the index is cut short.",
        "Clip 'c': written without its payload (gone)",
        "Clip 'd': written whole; its payload stood beyond a damaged entry count and was "
        "recovered."}},
      {"stopped",
       Report(TTransferEnd::kStopped, 1, [](TTransferReport& r) { r.ToWrite = 3; }),
       {"after 1 of 3 clips", "no clip was left half-written.", "the remaining clips."}},
      {"stopped during the check before writing",
       Report(TTransferEnd::kStopped, 0, [](TTransferReport& r) { r.StoppedInCheck = true; }),
       {"Stopped during the check before writing: nothing was written.",
        "again to transfer the clips."}},
      {"failed, a batch rolled back",
       Report(TTransferEnd::kFailed, 2, [](TTransferReport& r) { r.RolledBack = 3; }),
       {"The transfer failed on the database /v4/brevillon.db3 after 2 clips",
        "2 clips were committed; the unfinished transaction (3 clips) was rolled back "
        "and is not in the database.",
        "The clips written stay in the database; no clip was left half-written."}},
      {"failed, the database held by another program",
       Report(TTransferEnd::kFailed, 0, [](TTransferReport& r) { r.DatabaseBusy = true; }),
       {"did not let go of it while the transfer waited. Nothing was written."}},
      {"failed before a clip stood",
       Report(TTransferEnd::kFailed, 0),
       {"Nothing was written: correct the problem and start again."}},
      {"half-written clips completed",
       Report(TTransferEnd::kDone, 1, [](TTransferReport& r) { r.Completed = {"b"}; }),
       {"Completed 1 clip an earlier run left half-written",
        "Clip 'b': completed with its payload"}},
      {"verification found a difference",
       Report(TTransferEnd::kDone, 2,
              [](TTransferReport& r) {
                // The difference text is expected back unchanged in both renderings.
                r.Verification = TVerification{1, 1, {"CLIPDATA row 2 (clip 'a'): differs"}};
              }),
       {"CLIPDATA row 2 (clip 'a'): differs"}},
      // Nothing left to write still names the damaged file the scan met.
      {"nothing to write, a damaged file",
       Report(TTransferEnd::kNothingToDo, 0,
              [](TTransferReport& r) {
                r.SkippedExisting = 3;
                r.Scan.DamagedStores = {{kDamagedNotes, "the index is cut short"}};
              }),
       {"Nothing to write: all 3 clips are already in category \"Work\"",
        CorruptFileText(kDamagedNotes)}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE puts the case's name on every failure below, since all cases report from the
    // same lines.
    SCOPED_TRACE(c.name);
    const TEndingFacts facts = EndingFacts(c.report);
    std::string lines;
    for (const std::string& line : EndingLines(facts)) lines += line + "\n";
    const TEndingText box = WindowEnding(facts);
    // Text and details are joined with a newline so a sentence counts when found in either part; a
    // sentence spanning the join would not match.
    const std::string window = box.Text + "\n" + box.Details;
    for (const std::string& sentence : c.sentences) {
      // On failure the message shows the missing sentence and the whole text searched.
      EXPECT_NE(lines.find(sentence), std::string::npos) << sentence << "\nin\n" << lines;
      EXPECT_NE(window.find(sentence), std::string::npos) << sentence << "\nin\n" << window;
    }
  }
}

}  // namespace
