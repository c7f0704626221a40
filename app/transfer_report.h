// The texts both front ends show around a checked run, made in one place: the scan's summary,
// the questions asked before writing, the progress line, the verification line and the lines
// that end every run (what was written, where, and what to do next). The front end only
// chooses where a text goes (a box, stdout, stderr) and how the advice names its controls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/transfer_run.h"

inline constexpr const char* kRequiredEncoding = "UTF-8";

// Who reads the advice: the command line names its options, the window its buttons.
enum class TAdvice { kCommandLine, kWindow };

// A key as it can be printed on one line: printable ASCII as is, '\' doubled, every other byte
// as \xHH, in single quotes.
std::string QuotedKey(std::string_view key);

std::string EncodingRefusal(const std::string& database, const std::string& encoding);

// "Verified: K clips and P payloads read back identical".
std::string VerifiedLine(const TVerification& verification);

// "K of N clips (P%), R clips/s, about T left".
std::string ProgressLine(const TProgress& progress);

// The scan's findings, one line per subject (clips and payloads, already there, incomplete
// rows, damaged data, encoding).
std::vector<std::string> ScanSummaryLines(const TScanSummary& scan, const std::string& category,
                                          std::int64_t cat_id);

// The damaged stores and unreadable parts, one line each.
std::vector<std::string> DamageLines(const TScanSummary& scan);

// The question about clips already in the category (the window's box; the command line's
// refusal says the same with its options).
std::string ExistingQuestion(const TScanSummary& scan, const std::string& category);
std::string ExistingRefusal(const TScanSummary& scan, const std::string& category);

// What transferring what can be read would do and what it would cost, in plain words: the
// damaged files left as they are, the clips written without what an unopened file holds, the
// clips recovered from beyond a damaged entry count, the clips skipped or written in part. The
// command line's refusal and the window's question both say it, each naming its own control.
std::vector<std::string> KeepGoingOutcome(const TScanSummary& scan, TAdvice advice);

// The question about damaged data (the window's box): what cannot be read (at most ten clips
// by key, then how many more), and what going on means.
std::string KeepGoingQuestion(const TScanSummary& scan);

// What the ending adds when another program held the database: who (Brevillon 4, most
// likely), what was written (whole clips only) and what to do.
std::string DatabaseBusyLine(bool wrote, TAdvice advice);

// One line per conflict copy a store saved when its file changed on disk during the run
// ("1.NAME" beside it): which file, and that what the other program added is not in this
// transfer.
std::vector<std::string> ConflictCopyLines(const std::vector<std::string>& copies);

// The lines ending a run: what was written (count, category, first and last CLIPDATA row ids),
// the damaged files, the clips skipped, written in part or recovered (ClipLines), the
// verification's differences, and for a stop or a failure what to do next.
std::vector<std::string> EndingLines(const TTransferReport& report, TAdvice advice);

// One line by key for each clip skipped or written in part because of damaged data, and for
// each clip written whole from beyond a damaged entry count.
std::vector<std::string> ClipLines(const TTransferReport& report);

// The window's ending box: the ending lines as text; when clips are listed, the text says how
// many and the list goes to the box's details.
struct TEndingBox {
  std::string Text;
  std::string Details;
};
TEndingBox EndingBox(const TTransferReport& report);
