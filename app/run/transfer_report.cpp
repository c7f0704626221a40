#include "app/run/transfer_report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "qdb/corrupt_file.h"

namespace {

std::string Plural(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Size(std::int64_t bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::llround(seconds));
  char text[32];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%" PRId64 " s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 " min %02" PRId64 " s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 " h %02" PRId64 " min", whole / 3600,
                  whole / 60 % 60);
  }
  return text;
}

std::string CategoryText(const std::string& category, std::int64_t cat_id) {
  return "category \"" + category + "\" (id " + std::to_string(cat_id) + ")";
}

// "12 clips into category "Work" (id 2), CLIPDATA rows 13 to 24".
std::string WrittenText(const TTransferReport& report) {
  std::string text = Plural(report.Written, "clip", "clips") + " written into " +
                     CategoryText(report.Category, report.CatID);
  if (report.Written == 1) {
    text += ", CLIPDATA row " + std::to_string(report.FirstRowId);
  } else if (report.Written > 1) {
    text += ", CLIPDATA rows " + std::to_string(report.FirstRowId) + " to " +
            std::to_string(report.LastRowId);
  }
  return text;
}

std::string PartLine(const TDamagedClip& clip) {
  std::string line = "Clip " + QuotedKey(clip.Key) + ": ";
  bool details = false;
  for (const TUnreadablePart& part : clip.Unreadable) details |= part.Part == TClipPart::kDetails;
  if (clip.LeftHalfWritten) {
    line +=
        "left half-written as an earlier run wrote it (its row without its payload): the "
        "payload cannot be read now";
  } else if (details) {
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

std::vector<std::string> Ending(const TTransferReport& report, TAdvice advice, bool clip_lines);

bool IsUnopened(const TScanSummary& scan, const std::string& file) {
  return std::any_of(scan.UnopenedFiles.begin(), scan.UnopenedFiles.end(),
                     [&file](const TUnopenedFile& unopened) { return unopened.File == file; });
}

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

// One line per damaged file, each starting with the corrupt-file sentence and its meaning, then
// what is wrong and what qdb-tool salvage can recover: first the stores whose file is damaged,
// then the files with items that cannot be read.
std::vector<std::string> DamagedFileTexts(const TScanSummary& scan) {
  std::vector<std::string> lines;
  std::vector<std::string> files;
  for (const TDamagedStore& store : scan.DamagedStores) {
    files.push_back(store.File);
    lines.push_back(CorruptFileText(store.File) + " What is wrong: " + store.Reason + ". " +
                    (IsUnopened(scan, store.File) ? std::string(kNothingToSalvage)
                                                  : SalvageHint(store.File, 0)));
  }
  std::vector<std::pair<std::string, std::int64_t>> unreadable;  // file, items
  for (const TDamagedClip& clip : scan.DamagedClips) {
    for (const TUnreadablePart& part : clip.Unreadable) {
      if (part.File.empty() || std::count(files.begin(), files.end(), part.File) > 0) continue;
      const auto known =
          std::find_if(unreadable.begin(), unreadable.end(),
                       [&part](const auto& file) { return file.first == part.File; });
      if (known == unreadable.end()) {
        unreadable.emplace_back(part.File, 1);
      } else {
        ++known->second;
      }
    }
  }
  for (const auto& [file, items] : unreadable) {
    lines.push_back(CorruptFileText(file) +
                    " What is wrong: " + Plural(items, "item of it cannot", "items of it cannot") +
                    " be read (the clips are listed by key). " + SalvageHint(file, 0));
  }
  return lines;
}

std::string RemainingAdvice(TAdvice advice) {
  return advice == TAdvice::kCommandLine
             ? "Run again with --skip-existing to write the remaining clips."
             : "Start the transfer again and choose to skip the clips already there to write "
               "the remaining clips.";
}

}  // namespace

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

std::vector<std::string> ConflictCopyLines(const std::vector<std::string>& copies, TAdvice advice) {
  std::vector<std::string> lines;
  for (const std::string& copy : copies) {
    lines.push_back(
        "A version-3 file changed on disk during the transfer (another program, "
        "most likely Brevillon 3, saved it), so it was not overwritten: this "
        "program's copy was saved as " +
        copy +
        " beside it. What the other program added is not in this transfer: close that program "
        "and " +
        (advice == TAdvice::kCommandLine
             ? std::string("run again with --skip-existing to bring it over.")
             : std::string("start the transfer again and choose to skip the clips already "
                           "there to bring it over.")));
  }
  return lines;
}

std::string EncodingRefusal(const std::string& database, const std::string& encoding) {
  return "The database " + database + " keeps its text as " + encoding +
         ": the clips' text would be converted on the way in and every character above 0x7F "
         "changed. Nothing was written.";
}

std::string VerifiedLine(const TVerification& verification) {
  return "Verified: " + Plural(verification.Clips, "clip", "clips") + " and " +
         Plural(verification.Payloads, "payload", "payloads") + " read back identical";
}

std::string ProgressLine(const TProgress& progress) {
  const double seconds = progress.Elapsed.count();
  const std::int64_t percent = progress.Total > 0 ? progress.Done * 100 / progress.Total : 100;
  std::string line = std::to_string(progress.Done) + " of " + std::to_string(progress.Total) +
                     " clips (" + std::to_string(percent) + "%)";
  if (seconds > 0 && progress.Done > 0) {
    const double rate = static_cast<double>(progress.Done) / seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate);
    line += ", " + std::string(text) + " clips/s";
    if (progress.Done < progress.Total) {
      line += ", about " + Duration(static_cast<double>(progress.Total - progress.Done) / rate) +
              " left";
    }
  }
  return line;
}

std::vector<std::string> DamageLines(const TScanSummary& scan) {
  std::vector<std::string> lines = DamagedFileTexts(scan);
  for (const TDamagedClip& clip : scan.DamagedClips) {
    std::string line = "Clip " + QuotedKey(clip.Key) + ":";
    for (const TUnreadablePart& part : clip.Unreadable) {
      line +=
          std::string(" its ") + ClipPartName(part.Part) + " cannot be read (" + part.Reason + ")";
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ScanSummaryLines(const TScanSummary& scan, const std::string& category,
                                          std::int64_t cat_id) {
  std::vector<std::string> lines;
  lines.push_back(Plural(scan.Clips, "clip", "clips") + ": " +
                  Plural(scan.Payloads, "payload", "payloads") + " (" + Size(scan.PayloadBytes) +
                  "), " + Plural(scan.Notes, "note", "notes") + ", " +
                  Plural(scan.Hotkeys, "hotkey", "hotkeys"));
  lines.push_back("Already in " + CategoryText(category, cat_id) + ": " +
                  Plural(scan.AlreadyThere, "clip", "clips"));
  std::string incomplete =
      "Incomplete rows left by an earlier run: " + Plural(scan.RowsMissingPayload, "row", "rows") +
      " of the category without their payload, " +
      Plural(scan.UnlinkedPayloads, "payload", "payloads") + " linked to no clip";
  if (scan.HalfWritten > 0) {
    incomplete += "; skipping the clips already there completes " +
                  Plural(scan.HalfWritten, "half-written clip", "half-written clips") + " (" +
                  std::to_string(scan.UnlinkedOfClips) + " with a payload found unlinked)";
  }
  if (scan.UnlinkedPayloads > scan.UnlinkedOfClips) {
    incomplete += "; " + std::to_string(scan.UnlinkedPayloads - scan.UnlinkedOfClips) +
                  " unlinked payload" +
                  (scan.UnlinkedPayloads - scan.UnlinkedOfClips == 1 ? "" : "s") +
                  " belong to no clip of this folder and are left alone";
  }
  lines.push_back(incomplete);
  const std::vector<std::string> damage = DamageLines(scan);
  if (damage.empty()) {
    lines.push_back("Damaged data: none");
  } else {
    lines.push_back("Damaged data: " +
                    Plural(static_cast<std::int64_t>(scan.DamagedStores.size()), "file", "files") +
                    ", " +
                    Plural(static_cast<std::int64_t>(scan.DamagedClips.size()), "clip", "clips"));
    lines.insert(lines.end(), damage.begin(), damage.end());
  }
  lines.push_back("Database text encoding: " + scan.Encoding +
                  (scan.Encoding == kRequiredEncoding ? "" : " (refused: not UTF-8)"));
  return lines;
}

std::string HalfWrittenNote(const TScanSummary& scan) {
  if (scan.HalfWritten == 0) return {};
  return " " + Plural(scan.HalfWritten, "of them was", "of them were") +
         " left half-written (the row without its payload): skipping completes " +
         (scan.HalfWritten == 1 ? "it" : "them") + ".";
}

std::string ExistingQuestion(const TScanSummary& scan, const std::string& category) {
  return Plural(scan.AlreadyThere, "clip", "clips") + " of " + std::to_string(scan.Clips) +
         (scan.AlreadyThere == 1 ? " is" : " are") + " already in category \"" + category +
         "\" (an earlier transfer wrote them)." + HalfWrittenNote(scan) +
         "\n\nSkip them and write only the others, write them all again (duplicates), or "
         "cancel?";
}

std::string ExistingRefusal(const TScanSummary& scan, const std::string& category) {
  return Plural(scan.AlreadyThere, "clip", "clips") + " of " + std::to_string(scan.Clips) +
         (scan.AlreadyThere == 1 ? " is" : " are") + " already in category \"" + category +
         "\": nothing was written." + HalfWrittenNote(scan) +
         " Give --skip-existing to write only the others, or --allow-duplicates to write them "
         "all again.";
}

std::vector<std::string> KeepGoingOutcome(const TScanSummary& scan, TAdvice advice) {
  std::vector<std::string> lines;
  lines.push_back(std::string(advice == TAdvice::kCommandLine
                                  ? "With --keep-going"
                                  : "With \"Transfer what can be read\"") +
                  " the damaged files are left exactly as they are (never rewritten, never "
                  "replaced), and:");
  for (const TUnopenedFile& file : scan.UnopenedFiles) {
    std::string line = "- " + file.File +
                       " cannot be opened at all: every clip is written without its " +
                       ClipPartName(file.Part) + " (each is listed by key)";
    if (file.Part == TClipPart::kPayload) {
      line += advice == TAdvice::kCommandLine
                  ? "; once the file is repaired, a run with --skip-existing adds the payloads"
                  : "; once the file is repaired, a new transfer that skips the clips already "
                    "there adds the payloads";
    }
    lines.push_back(line + ".");
  }
  if (!scan.RecoveredClips.empty()) {
    lines.push_back("- " +
                    Plural(static_cast<std::int64_t>(scan.RecoveredClips.size()), "clip stands",
                           "clips stand") +
                    " beyond a damaged entry count: " +
                    (scan.RecoveredClips.size() == 1 ? "it is" : "they are") +
                    " read from there and written whole (each is listed by key).");
  }
  std::int64_t skipped = 0;
  std::int64_t partial = 0;
  for (const TDamagedClip& clip : scan.DamagedClips) {
    bool details = false;
    bool other = false;  // a part missing for another reason than an unopened file
    for (const TUnreadablePart& part : clip.Unreadable) {
      details |= part.Part == TClipPart::kDetails;
      other |= std::none_of(scan.UnopenedFiles.begin(), scan.UnopenedFiles.end(),
                            [&part](const TUnopenedFile& file) { return file.Part == part.Part; });
    }
    if (details) {
      ++skipped;
    } else if (other) {
      ++partial;
    }
  }
  if (skipped > 0) {
    lines.push_back("- " + Plural(skipped, "clip is", "clips are") +
                    " not written: the details cannot be read (each is listed by key).");
  }
  if (partial > 0) {
    lines.push_back("- " + Plural(partial, "clip is", "clips are") +
                    " written without a part that cannot be read (each is listed by key).");
  }
  return lines;
}

std::string KeepGoingQuestion(const TScanSummary& scan) {
  constexpr std::size_t kShownClips = 10;
  std::string text = "Some of the version-3 data cannot be read:\n";
  const std::vector<std::string> damage = DamageLines(scan);
  const std::size_t shown = damage.size() - scan.DamagedClips.size() + kShownClips;
  for (std::size_t i = 0; i < damage.size() && i < shown; ++i) text += damage[i] + "\n";
  if (damage.size() > shown) {
    text += "... and " +
            Plural(static_cast<std::int64_t>(damage.size() - shown), "more clip", "more clips") +
            "\n";
  }
  text += "\n";
  for (const std::string& line : KeepGoingOutcome(scan, TAdvice::kWindow)) text += line + "\n";
  return text + "\nTransfer what can be read?";
}

std::vector<std::string> EndingLines(const TTransferReport& report, TAdvice advice) {
  return Ending(report, advice, true);
}

namespace {

std::vector<std::string> Ending(const TTransferReport& report, TAdvice advice, bool clip_lines) {
  std::vector<std::string> lines;
  switch (report.End) {
    case TTransferEnd::kCancelled:
      return lines;
    case TTransferEnd::kNothingToDo:
      lines.push_back("Nothing to write: all " + Plural(report.SkippedExisting, "clip", "clips") +
                      " are already in " + CategoryText(report.Category, report.CatID) + ".");
      return lines;
    case TTransferEnd::kDone:
      lines.push_back("Done: " + WrittenText(report) + ".");
      break;
    case TTransferEnd::kStopped:
      lines.push_back("Stopped after " + std::to_string(report.Written) + " of " +
                      std::to_string(report.ToWrite) + " clips: " + WrittenText(report) +
                      "; no clip was left half-written.");
      if (report.Written < report.ToWrite) lines.push_back(RemainingAdvice(advice));
      break;
    case TTransferEnd::kFailed:
      lines.push_back("The transfer failed on " + report.FailureConcerns + " after " +
                      WrittenText(report) + ".");
      if (report.RolledBack) {
        lines.push_back("Fast transfer: " + Plural(report.Written, "clip was", "clips were") +
                        " committed; the unfinished batch (" +
                        Plural(*report.RolledBack, "clip", "clips") +
                        ") was rolled back and is not in the database.");
      }
      if (report.DatabaseBusy) {
        lines.push_back(DatabaseBusyLine(
            report.Written + static_cast<std::int64_t>(report.Completed.size()) > 0, advice));
      } else if (report.Written > 0 || !report.Completed.empty()) {
        lines.push_back(
            "The clips written stay in the database; no clip was left "
            "half-written. " +
            RemainingAdvice(advice));
      } else {
        lines.push_back("Nothing was written: correct the problem and start again.");
      }
      break;
  }
  if (!report.Completed.empty()) {
    lines.push_back("Completed " +
                    Plural(static_cast<std::int64_t>(report.Completed.size()), "clip", "clips") +
                    " an earlier run left half-written (the row had no payload):");
    for (const std::string& key : report.Completed) {
      lines.push_back("Clip " + QuotedKey(key) + ": completed with its payload");
    }
  }
  if (report.SkippedExisting > 0) {
    lines.push_back("Skipped " + Plural(report.SkippedExisting, "clip", "clips") +
                    " already in the category.");
  }
  for (const std::string& line : DamagedFileLines(report.Scan)) lines.push_back(line);
  if (clip_lines) {
    const std::vector<std::string> clips = ClipLines(report);
    lines.insert(lines.end(), clips.begin(), clips.end());
  }
  if (report.Verification) {
    for (const std::string& difference : report.Verification->Differences) {
      lines.push_back("Verification: " + difference);
    }
  }
  return lines;
}

}  // namespace

std::vector<std::string> ClipLines(const TTransferReport& report) {
  std::vector<std::string> lines;
  std::unordered_set<std::size_t> partial;
  for (const TDamagedClip& clip : report.Partial) {
    lines.push_back(PartLine(clip));
    partial.insert(clip.Position);
  }
  for (const TRecoveredClip& clip : report.Recovered) {
    // A clip also missing a part has its own line above; this one says only what was recovered.
    const bool whole = partial.count(clip.Position) == 0;
    std::string line =
        "Clip " + QuotedKey(clip.Key) + ": " + (whole ? "written whole; " : "") + "its";
    const char* separator = " ";
    for (const TClipPart part : clip.Parts) {
      line += separator;
      line += ClipPartName(part);
      separator = " and ";
    }
    const bool plural = clip.Parts.size() > 1 || clip.Parts.front() == TClipPart::kDetails;
    lines.push_back(line + " stood beyond a damaged entry count and " + (plural ? "were" : "was") +
                    " recovered.");
  }
  return lines;
}

std::string FinishedText(const TTransferReport& report) {
  if (report.Written <= 0) return {};
  std::string text =
      transfer_msg::kFinishedInserting + std::to_string(report.Written) + transfer_msg::kItems;
  if (report.Verification && report.Verification->Identical()) {
    text += "\n" + VerifiedLine(*report.Verification);
  }
  return text;
}

TEndingText WindowEnding(const TTransferReport& report) {
  std::vector<std::string> paragraphs;
  std::vector<std::string> details;
  const std::string category = "category \"" + report.Category + "\"";
  // A failure leads with its own message; every other ending with the count.
  if (report.End != TTransferEnd::kFailed && report.Written > 0) {
    paragraphs.push_back(FinishedText(report));
  }
  switch (report.End) {
    case TTransferEnd::kCancelled:
    case TTransferEnd::kDone:
      break;
    case TTransferEnd::kNothingToDo:
      paragraphs.push_back("Nothing to write: all " +
                           Plural(report.SkippedExisting, "clip", "clips") + " are already in " +
                           category + ".");
      break;
    case TTransferEnd::kStopped: {
      std::string text = "Stopped on request after " + std::to_string(report.Written) + " of " +
                         std::to_string(report.ToWrite) + " clips; no clip was left half-written.";
      if (report.Written < report.ToWrite) text += " " + RemainingAdvice(TAdvice::kWindow);
      paragraphs.push_back(text);
      break;
    }
    case TTransferEnd::kFailed: {
      paragraphs.push_back(report.Failure);
      paragraphs.push_back("The transfer failed on " + report.FailureConcerns + " after " +
                           Plural(report.Written, "clip", "clips") + " had been written into " +
                           category + ".");
      if (report.RolledBack) {
        paragraphs.push_back("Fast transfer: " + Plural(report.Written, "clip was", "clips were") +
                             " committed; the unfinished batch (" +
                             Plural(*report.RolledBack, "clip", "clips") +
                             ") was rolled back and is not in the database.");
      }
      const bool wrote = report.Written + static_cast<std::int64_t>(report.Completed.size()) > 0;
      if (report.DatabaseBusy) {
        paragraphs.push_back(DatabaseBusyLine(wrote, TAdvice::kWindow));
      } else if (wrote) {
        paragraphs.push_back(
            "The clips written stay in the database; no clip was left "
            "half-written. " +
            RemainingAdvice(TAdvice::kWindow));
      } else {
        paragraphs.push_back("Nothing was written: correct the problem and start again.");
      }
      break;
    }
  }
  if (!report.Completed.empty()) {
    paragraphs.push_back(
        "Completed " + Plural(static_cast<std::int64_t>(report.Completed.size()), "clip", "clips") +
        " an earlier run left half-written (listed below).");
    for (const std::string& key : report.Completed) {
      details.push_back("Clip " + QuotedKey(key) + ": completed with its payload");
    }
  }
  if (report.End != TTransferEnd::kNothingToDo && report.SkippedExisting > 0) {
    paragraphs.push_back("Skipped " + Plural(report.SkippedExisting, "clip", "clips") +
                         " already in the category.");
  }
  for (const std::string& line : DamagedFileLines(report.Scan)) paragraphs.push_back(line);
  std::int64_t without_part = 0;
  std::int64_t not_written = 0;
  std::int64_t left_half_written = 0;
  for (const TDamagedClip& clip : report.Partial) {
    bool details_lost = false;
    for (const TUnreadablePart& part : clip.Unreadable) {
      details_lost |= part.Part == TClipPart::kDetails;
    }
    ++(clip.LeftHalfWritten ? left_half_written : details_lost ? not_written : without_part);
  }
  const std::vector<std::string> clips = ClipLines(report);
  details.insert(details.end(), clips.begin(), clips.end());
  if (without_part > 0) {
    paragraphs.push_back(Plural(without_part, "clip was", "clips were") +
                         " written without a part that could not be read (listed below).");
  }
  if (not_written > 0) {
    paragraphs.push_back(Plural(not_written, "clip was", "clips were") +
                         " not written: their details could not be read (listed below).");
  }
  if (left_half_written > 0) {
    paragraphs.push_back(Plural(left_half_written, "clip", "clips") +
                         " an earlier run left half-written stayed so: the payload could not be "
                         "read (listed below).");
  }
  if (!report.Recovered.empty()) {
    paragraphs.push_back(
        Plural(static_cast<std::int64_t>(report.Recovered.size()), "clip was", "clips were") +
        " recovered from beyond a damaged entry count and written (listed below).");
  }
  if (report.Verification && !report.Verification->Identical()) {
    const auto count = static_cast<std::int64_t>(report.Verification->Differences.size());
    paragraphs.push_back("Verification: " + Plural(count, "clip or payload", "clips or payloads") +
                         " did not read back as written (listed below).");
    details.insert(details.end(), report.Verification->Differences.begin(),
                   report.Verification->Differences.end());
  }
  TEndingText ending;
  for (const std::string& paragraph : paragraphs) {
    if (!ending.Text.empty()) ending.Text += "\n\n";
    ending.Text += paragraph;
  }
  for (const std::string& line : details) {
    if (!ending.Details.empty()) ending.Details += "\n";
    ending.Details += line;
  }
  return ending;
}
