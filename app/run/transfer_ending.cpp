#include "app/run/transfer_ending.h"

#include <algorithm>
#include <unordered_set>

#include "qdb/corrupt_file.h"
#include "qdb/key_text.h"
#include "text/counted.h"

namespace {

// One line per damaged file: left exactly as it was, and what of it reached the database.
std::vector<std::string> DamagedFileLines(const TScanSummary& scan) {
  std::vector<std::string> lines;
  for (const TDamagedStore& store : scan.DamagedStores) {
    const auto unopened =
        std::find_if(scan.UnopenedFiles.begin(), scan.UnopenedFiles.end(),
                     [&store](const TUnopenedFile& file) { return file.File == store.File; });
    if (unopened != scan.UnopenedFiles.end()) {
      lines.push_back(CorruptFileText(store.File) +
                      " It could not be opened at all: it was left exactly as it is, and the "
                      "clips were written without their " +
                      ClipPartName(unopened->Part) + "s. " + kNothingToSalvage);
    } else {
      lines.push_back(CorruptFileText(store.File) + " What is wrong: " + store.Reason +
                      ". What could be read of it was transferred; the file was not rewritten.");
    }
  }
  return lines;
}

bool DetailsLost(const TDamagedClip& clip) {
  return std::any_of(clip.Unreadable.begin(), clip.Unreadable.end(),
                     [](const TUnreadablePart& part) { return part.Part == TClipPart::kDetails; });
}

// What happened to a clip with a part that could not be read, after its key.
std::string PartText(const TDamagedClip& clip) {
  std::string line;
  if (clip.LeftHalfWritten) {
    line +=
        "left half-written as an earlier run wrote it (its row without its payload): the "
        "payload cannot be read now";
  } else if (DetailsLost(clip)) {
    line += "not written, its details cannot be read";
  } else {
    line += "written without its";
    const char* separator = " ";
    for (const TUnreadablePart& part : clip.Unreadable) {
      line += separator;
      line += ClipPartName(part.Part);
      separator = " and ";
    }
  }
  line += " (" + clip.Unreadable.front().Reason + ")";
  return line;
}

// The damaged clips' entries: one for each clip skipped or written in part, then one for each
// clip written from beyond a damaged entry count.
std::vector<TClipEntry> DamagedEntries(const TTransferReport& report) {
  std::vector<TClipEntry> entries;
  std::unordered_set<std::size_t> partial;
  for (const TDamagedClip& clip : report.Partial) {
    const char* cause = clip.LeftHalfWritten ? "left half-written"
                        : DetailsLost(clip)  ? "not written"
                                             : "written in part";
    entries.push_back({cause, clip.Key, PartText(clip)});
    partial.insert(clip.Position);
  }
  for (const TNotTakenClip& clip : report.NotTaken) {
    const char* cause = clip.Completion ? "not completed" : "not written";
    entries.push_back({cause, clip.Key,
                       std::string(cause) + ", " + clip.Reason + "; nothing of it was written."});
  }
  for (const TRecoveredClip& clip : report.Recovered) {
    // A clip also missing a part has its own entry above; this one says only what was recovered.
    const bool whole = partial.count(clip.Position) == 0;
    std::string text = std::string(whole ? "written whole; " : "") + "its";
    const char* separator = " ";
    for (const TClipPart part : clip.Parts) {
      text += separator;
      text += ClipPartName(part);
      separator = " and ";
    }
    const bool plural = clip.Parts.size() > 1 || clip.Parts.front() == TClipPart::kDetails;
    entries.push_back({"recovered", clip.Key,
                       text + " stood beyond a damaged entry count and " +
                           (plural ? "were" : "was") + " recovered."});
  }
  return entries;
}

constexpr const char* kCompletedText = "completed with its payload";

std::string ClipLine(const TClipEntry& entry) {
  return "Clip " + QuotedKey(entry.Key) + ": " + entry.Text;
}

// One line by key for each clip skipped or written in part, then for each clip written from
// beyond a damaged entry count.
std::vector<std::string> ClipLines(const TTransferReport& report) {
  std::vector<std::string> lines;
  for (const TClipEntry& entry : DamagedEntries(report)) lines.push_back(ClipLine(entry));
  return lines;
}

// What to do when rows do not read back as they were written: something in the database
// changes them, and the user has to find out what before trusting them.
constexpr const char* kDifferenceAdvice =
    "The rows stay in the database as they read now. Something in the database changed them "
    "after they were written (a trigger of Brevillon 4's, or another program writing at the "
    "same time): compare them in Brevillon 4 with the clips in version 3 before you rely on "
    "them; the version-3 files are unchanged.";

std::string RemainingAdvice(TAdvice advice) {
  return advice == TAdvice::kCommandLine
             ? "Run again with --skip-existing to write the remaining clips."
             : "Start the transfer again and choose to skip the clips already there to write "
               "the remaining clips.";
}

// The sentences both renderers say alike, each naming the category as its reader knows it.

std::string NothingToWrite(const TEndingFacts& facts, const std::string& category) {
  return "Nothing to write: all " + Counted(facts.SkippedExisting, "clip", "clips") +
         " are already in " + category + ".";
}

// After a failure: the batch rolled back, if any, then what stands and what to do next.
std::vector<std::string> AfterFailure(const TEndingFacts& facts, TAdvice advice) {
  std::vector<std::string> lines;
  if (facts.RolledBack) {
    // Said alike for both modes: a transaction of the default mode can be rolled back too.
    lines.push_back(Counted(facts.Written, "clip was", "clips were") +
                    " committed; the unfinished transaction (" +
                    Counted(*facts.RolledBack, "clip", "clips") +
                    ") was rolled back and is not in the database.");
  }
  if (facts.DatabaseBusy) {
    lines.push_back(DatabaseBusyLine(facts.ClipsStand, advice));
  } else if (facts.ClipsStand) {
    lines.push_back("The clips written stay in the database; no clip was left half-written. " +
                    RemainingAdvice(advice));
  } else {
    lines.push_back("Nothing was written: correct the problem and start again.");
  }
  return lines;
}

// What follows the headline, in the same order in both renderings: the clips completed, the
// clips skipped, the damaged files, then the clips concerned. said gets the sentences, listed
// the lines by key (on the command line both are its lines; in the window, text and details).
// completed_tail ends the sentence about completed clips, where the reader finds them listed.
// At most about limit lines per cause are listed (CappedClipLines); the rest are counted and
// left to the record.
void SayTheClips(const TEndingFacts& facts, const char* completed_tail, std::size_t limit,
                 std::vector<std::string>& said, std::vector<std::string>& listed) {
  std::vector<std::string> clip_lines;
  if (!facts.Completed.empty()) {
    said.push_back("Completed " +
                   Counted(static_cast<std::int64_t>(facts.Completed.size()), "clip", "clips") +
                   " an earlier run left half-written " + completed_tail);
    for (const std::string& key : facts.Completed) {
      clip_lines.push_back(ClipLine({"completed", key, kCompletedText}));
    }
  }
  // "Nothing to write" has said it already.
  if (facts.End != TTransferEnd::kNothingToDo && facts.SkippedExisting > 0) {
    said.push_back("Skipped " + Counted(facts.SkippedExisting, "clip", "clips") +
                   " already in the category.");
  }
  said.insert(said.end(), facts.DamagedFiles.begin(), facts.DamagedFiles.end());
  clip_lines.insert(clip_lines.end(), facts.Clips.begin(), facts.Clips.end());
  const std::vector<std::string> shown = CappedClipLines(clip_lines, limit, facts.Record);
  listed.insert(listed.end(), shown.begin(), shown.end());
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

constexpr const char* kStoppedInCheck =
    "Stopped during the check before writing: nothing was written.";

// What to do after a stop during the check before writing.
std::string AfterCheckStopped(TAdvice advice) {
  return advice == TAdvice::kCommandLine ? "Run the same command again to transfer the clips."
                                         : "Start the transfer again to transfer the clips.";
}

// "Stopped on request after 5 of 20 clips had been written into WHERE; no clip was left
// half-written." WHERE is the category as each renderer names it.
std::string StoppedSentence(const TEndingFacts& facts, const std::string& where) {
  if (facts.StoppedInCheck) return kStoppedInCheck;
  return "Stopped on request after " + std::to_string(facts.Written) + " of " +
         Counted(facts.ToWrite, "clip", "clips") + " had been written into " + where +
         "; no clip was left half-written.";
}

// "The transfer failed on the database PATH after 5 clips had been written into WHERE."
std::string FailedSentence(const TEndingFacts& facts, const std::string& where) {
  return "The transfer failed on " + facts.FailureConcerns + " after " +
         Counted(facts.Written, "clip", "clips") + " had been written into " + where + ".";
}

}  // namespace

std::vector<TClipEntry> ClipEntries(const TTransferReport& report) {
  std::vector<TClipEntry> entries = DamagedEntries(report);
  for (const std::string& key : report.Completed) {
    entries.push_back({"completed", key, kCompletedText});
  }
  for (const std::string& key : report.SkippedKeys) {
    entries.push_back({"skipped", key, "skipped, already in the category"});
  }
  return entries;
}

TEndingFacts EndingFacts(const TTransferReport& report) {
  TEndingFacts facts;
  static_cast<TRunOutcome&>(facts) = report;
  if (report.End != TTransferEnd::kFailed && report.Written > 0) {
    facts.Finished =
        transfer_msg::kFinishedInserting + std::to_string(report.Written) + transfer_msg::kItems;
    if (report.Verification && report.Verification->Identical()) {
      facts.Finished += "\n" + VerifiedLine(*report.Verification);
    }
  }
  facts.ClipsStand = report.Written + static_cast<std::int64_t>(report.Completed.size()) > 0;
  facts.DamagedFiles = DamagedFileLines(report.Scan);
  facts.Clips = ClipLines(report);
  for (const TDamagedClip& clip : report.Partial) {
    ++(clip.LeftHalfWritten ? facts.LeftHalfWritten
       : DetailsLost(clip)  ? facts.NotWritten
                            : facts.WithoutPart);
  }
  facts.Recovered = static_cast<std::int64_t>(report.Recovered.size());
  facts.NotTaken = static_cast<std::int64_t>(report.NotTaken.size());
  if (report.Verification) facts.Differences = report.Verification->Differences;
  facts.DamagedOrNotTaken = report.Incomplete() || !report.NotTaken.empty();
  return facts;
}

std::vector<std::string> EndingLines(const TEndingFacts& facts) {
  constexpr TAdvice kAdvice = TAdvice::kCommandLine;
  std::vector<std::string> lines;
  // 'category "Work" (id 2), CLIPDATA rows 13 to 24'.
  std::string where = CategoryText(facts.Category, facts.CatID);
  if (facts.Written == 1) {
    where += ", CLIPDATA row " + std::to_string(facts.FirstRowId);
  } else if (facts.Written > 1) {
    where += ", CLIPDATA rows " + std::to_string(facts.FirstRowId) + " to " +
             std::to_string(facts.LastRowId);
  }
  switch (facts.End) {
    case TTransferEnd::kCancelled:
      return lines;
    case TTransferEnd::kNothingToDo:
      lines.push_back(NothingToWrite(facts, CategoryText(facts.Category, facts.CatID)));
      break;
    case TTransferEnd::kDone:
      lines.push_back("Done: " + Counted(facts.Written, "clip", "clips") + " written into " +
                      where + ".");
      break;
    case TTransferEnd::kStopped:
      lines.push_back(StoppedSentence(facts, where));
      if (facts.StoppedInCheck) lines.push_back(AfterCheckStopped(kAdvice));
      if (facts.Written < facts.ToWrite) lines.push_back(RemainingAdvice(kAdvice));
      break;
    case TTransferEnd::kFailed: {
      lines.push_back(FailedSentence(facts, where));
      const std::vector<std::string> after = AfterFailure(facts, kAdvice);
      lines.insert(lines.end(), after.begin(), after.end());
      break;
    }
  }
  SayTheClips(facts, "(the row had no payload):", kClipLinesShown, lines, lines);
  for (const std::string& difference : facts.Differences) {
    lines.push_back("Verification: " + difference);
  }
  if (!facts.Differences.empty()) lines.push_back(kDifferenceAdvice);
  if (!facts.Record.empty()) lines.push_back(RecordSentence(facts.Record));
  return lines;
}

TEndingText WindowEnding(const TEndingFacts& facts) {
  constexpr TAdvice kAdvice = TAdvice::kWindow;
  std::vector<std::string> paragraphs;
  std::vector<std::string> details;
  const std::string category = "category \"" + facts.Category + "\"";
  if (!facts.Finished.empty()) paragraphs.push_back(facts.Finished);
  switch (facts.End) {
    case TTransferEnd::kCancelled:
    case TTransferEnd::kDone:
      break;
    case TTransferEnd::kNothingToDo:
      paragraphs.push_back(NothingToWrite(facts, category));
      break;
    case TTransferEnd::kStopped: {
      std::string text = StoppedSentence(facts, category);
      if (facts.StoppedInCheck) text += " " + AfterCheckStopped(kAdvice);
      if (facts.Written < facts.ToWrite) text += " " + RemainingAdvice(kAdvice);
      paragraphs.push_back(text);
      break;
    }
    case TTransferEnd::kFailed: {
      // A failure leads with its own message.
      paragraphs.push_back(facts.Failure);
      paragraphs.push_back(FailedSentence(facts, category));
      const std::vector<std::string> after = AfterFailure(facts, kAdvice);
      paragraphs.insert(paragraphs.end(), after.begin(), after.end());
      break;
    }
  }
  SayTheClips(facts, "(listed below).", kClipLinesShownWindow, paragraphs, details);
  if (facts.WithoutPart > 0) {
    paragraphs.push_back(Counted(facts.WithoutPart, "clip was", "clips were") +
                         " written without a part that could not be read (listed below).");
  }
  if (facts.NotWritten > 0) {
    paragraphs.push_back(Counted(facts.NotWritten, "clip was", "clips were") +
                         " not written: their details could not be read (listed below).");
  }
  if (facts.LeftHalfWritten > 0) {
    paragraphs.push_back(Counted(facts.LeftHalfWritten, "clip", "clips") +
                         " an earlier run left half-written stayed so: the payload could not be "
                         "read (listed below).");
  }
  if (facts.NotTaken > 0) {
    paragraphs.push_back(Counted(facts.NotTaken, "clip was", "clips were") +
                         " not written: Brevillon 4's database did not take it as written, or "
                         "the row it was to complete changed since the scan (listed below, each "
                         "with the reason).");
  }
  if (facts.Recovered > 0) {
    paragraphs.push_back(Counted(facts.Recovered, "clip was", "clips were") +
                         " recovered from beyond a damaged entry count and written (listed "
                         "below).");
  }
  if (!facts.Differences.empty()) {
    const auto count = static_cast<std::int64_t>(facts.Differences.size());
    paragraphs.push_back("Verification: " + Counted(count, "clip or payload", "clips or payloads") +
                         " did not read back as written (listed below). " + kDifferenceAdvice);
    details.insert(details.end(), facts.Differences.begin(), facts.Differences.end());
  }
  if (!facts.Record.empty()) paragraphs.push_back(RecordSentence(facts.Record));
  return {Joined(paragraphs, "\n\n"), Joined(details, "\n")};
}

std::string RecordSentence(const std::string& record_path) {
  return "The record of this run, with every clip it wrote, skipped or could not read, is " +
         record_path + ".";
}

std::string DatabaseBusyLine(bool wrote, TAdvice advice) {
  const std::string written =
      wrote ? "Only whole clips were written (each with its payload); they stay in the "
              "database, and no clip was left half-written. "
            : "Nothing was written. ";
  const std::string what_to_do =
      advice == TAdvice::kCommandLine
          ? "Close Brevillon 4 (or wait until it is idle) and run again with --skip-existing."
          : "Close Brevillon 4 (or wait until it is idle), start the transfer again and choose "
            "to skip the clips already there.";
  return "Another program, most likely Brevillon 4, is using the database and did not let go "
         "of it while the transfer waited. " +
         written + what_to_do;
}

std::string ConflictCopyWarning(const std::vector<std::string>& copies, TConflictSeen seen) {
  if (copies.empty()) return {};
  const bool one = copies.size() == 1;
  std::string listed;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (i > 0) listed += i + 1 == copies.size() ? " and " : ", ";
    listed += copies[i];
  }
  std::string text =
      (one ? std::string("A version-3 file") : std::to_string(copies.size()) + " version-3 files") +
      " changed on disk " +
      (seen == TConflictSeen::kDuringTransfer ? "during the transfer"
                                              : "while this window was open") +
      " (another program, most likely Brevillon 3, saved " + (one ? "it" : "them") + "), so " +
      (one ? "it was" : "they were") + " not overwritten: this program's " +
      (one ? "copy was saved as " + listed + " beside it."
           : "copies were saved beside them as " + listed + ".");
  switch (seen) {
    case TConflictSeen::kDuringTransfer:
      return text +
             " What the other program added is not in this transfer: close that program and run "
             "again with --skip-existing to bring it over.";
    case TConflictSeen::kWindowAfterTransfer:
      break;
  }
  return text +
         " What the other program added is not in this transfer: close that program, start "
         "the transfer again and choose to skip the clips already there to bring it over.";
}
