// How a run ends, said once. EndingFacts gathers from a run's report what its ending tells:
// what was written and where, whether the run stopped or failed and what to do next, the clips
// skipped, completed, written in part or recovered, the damaged files, and what the
// verification found. Two small renderers say those facts: EndingLines as the command line's
// lines (the category's id and the CLIPDATA row ids, each clip on a line of its own, the advice
// naming options) and WindowEnding as the window's one box (no table name or row id, counts in
// the text and the clips in its details, the advice naming buttons). A front end only chooses
// where each text goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run/transfer_report.h"

// What the ending tells beyond the run's outcome (TRunOutcome, app/run/transfer_report.h,
// taken from the report as it stands).
struct TEndingFacts : TRunOutcome {
  // "Finished inserting: K items" and, when every clip read back identical, the verification
  // line below it; empty when the run failed or wrote no clip.
  std::string Finished;
  // Whole clips of this run stand in the database (written or completed).
  bool ClipsStand = false;
  std::vector<std::string> DamagedFiles;  // one sentence per damaged file, left as it was
  // One line by key per clip skipped or written in part because of damaged data, per clip the
  // database did not take, and per clip written from beyond a damaged entry count; then how
  // many of each kind.
  std::vector<std::string> Clips;
  std::int64_t WithoutPart = 0;
  std::int64_t NotWritten = 0;
  std::int64_t LeftHalfWritten = 0;
  std::int64_t Recovered = 0;
  std::int64_t NotTaken = 0;  // clips the database did not take (one line each among Clips)
  std::vector<std::string> Differences;  // what did not read back as written
  // Damaged data was met, or a clip the database did not take: the user has something to look
  // at even when every other clip stands.
  bool DamagedOrNotTaken = false;
  // The full path of the run's record (app/run/run_record.h), set by the front end that wrote
  // it; empty when none was kept. Both renderings name it, and the clips they leave out (more
  // than about twenty of one cause) are counted as listed there.
  std::string Record;
};

TEndingFacts EndingFacts(const TTransferReport& report);

// One clip a run names by key (its ending, its record): the cause in a word or two ("not
// written", "written in part", "left half-written", "recovered", "completed", "skipped") and
// what happened to it, the text after the key in the ending's line "Clip 'KEY': TEXT". In the
// order of the ending, then the clips completed and the clips skipped as already there.
struct TClipEntry {
  std::string Cause;
  std::string Key;  // the key's bytes
  std::string Text;
};
std::vector<TClipEntry> ClipEntries(const TTransferReport& report);

// The command line's lines ending a run (none for a run cancelled before writing): what was
// written (count, category, first and last CLIPDATA row ids), for a stop or a failure what
// stands and what to do next, then the clips completed and skipped, the damaged files, one line
// per clip concerned and the verification's differences. The failure's own message and
// Finished are not among them: the command line prints those where they belong.
std::vector<std::string> EndingLines(const TEndingFacts& facts);

// The window's one box at the end of a run: Text leads with Finished (or, after a failure, the
// failure's own message), then says in plain words what was skipped, stopped, failed, written
// in part or left damaged, with no table name or row id. Details, when not empty, lists the
// clips and differences concerned one per line.
struct TEndingText {
  std::string Text;
  std::string Details;
};
TEndingText WindowEnding(const TEndingFacts& facts);

// "The record of this run, with every clip it wrote, skipped or could not read, is PATH."
std::string RecordSentence(const std::string& record_path);

// What the ending adds when another program held the database: who (Brevillon 4, most
// likely), what was written (whole clips only) and what to do.
std::string DatabaseBusyLine(bool wrote, TAdvice advice);

// Where the stores found their version-3 files changed on disk when they closed: the command
// line holds them open for its transfer only; the window from "Next>>" to its close (its files
// are rewritten, and so may conflict, only after one of its transfers wrote clips).
enum class TConflictSeen { kDuringTransfer, kWindowAfterTransfer };

// One paragraph for the conflict copies the stores saved when their files had changed on disk
// ("1.NAME" beside each), named by full path: when the files changed, that they were left as
// the other program saved them, what that means for the transfer (what the other program
// added is not in it) and what to do. "" when there are none. (Only a run that wrote clips
// rewrites the files, so a copy always follows a transfer.)
std::string ConflictCopyWarning(const std::vector<std::string>& copies, TConflictSeen seen);
