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

// The question about damaged data (the window's box): what cannot be read, and what going on
// means.
std::string KeepGoingQuestion(const TScanSummary& scan);

// "Finished inserting: K items" and, when every clip read back identical, the verification line
// below it; empty when no clip was written.
std::string FinishedText(const TTransferReport& report);

// The window's one box at the end of a run: Text leads with the "Finished inserting: K items"
// line (when clips were written) and the verification, then says in plain words what was
// skipped, stopped, failed, written in part or left damaged, with no table name or row id.
// Details, when not empty, lists the clips concerned one per line.
struct TEndingText {
  std::string Text;
  std::string Details;
};
TEndingText WindowEnding(const TTransferReport& report);

// The lines ending a run: what was written (count, category, first and last CLIPDATA row ids),
// the clips skipped or written in part, and for a stop or a failure what to do next.
std::vector<std::string> EndingLines(const TTransferReport& report, TAdvice advice);
