/*
 * Builds every text shown around a checked transfer from the report structures alone; nothing is
 * kept between calls. Small helpers (count with its noun, byte size, duration, category, written
 * range, damaged-clip line, advice) are shared by the two endings. EndingLines gives the command
 * line's lines, with CLIPDATA row ids and advice naming options. WindowEnding gives the window's
 * box: paragraphs joined by blank lines, plus a separate Details list joined by single newlines.
 * The scan summary, the questions and the progress line draw on the same helpers.
 */
#include "app/transfer_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Only a count of exactly 1 takes the singular, so 0 reads "0 clips" and 1 reads "1 clip".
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

// Rounds to whole seconds first, so 59.6 s becomes 60 and reads "1 min 00 s". From an hour up, the
// seconds are dropped: 3725 s reads "1 h 02 min".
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
  // With Written at 0, only the count and the category are given, since there is no row range to
  // name.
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

// Expects at least one unreadable part, since it reads front() for the reason. If any part is the
// details, the clip counts as not written whatever else failed. Otherwise all parts are named,
// joined by " and ". Only the first part's reason is shown.
std::string PartLine(const TDamagedClip& clip) {
  std::string line = "Clip " + QuotedKey(clip.Key) + ": ";
  bool details = false;
  for (const TUnreadablePart& part : clip.Unreadable) details |= part.Part == TClipPart::kDetails;
  if (details) {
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

// The command line names its --skip-existing option; the window describes the choice its question
// offers.
std::string RemainingAdvice(TAdvice advice) {
  return advice == TAdvice::kCommandLine
             ? "Run again with --skip-existing to write the remaining clips."
             : "Start the transfer again and choose to skip the clips already there to write "
               "the remaining clips.";
}

}  // namespace

// The quote is escaped as \x27 so the enclosing quotes stay unambiguous. The backslash is doubled
// so a literal "\x" in a key cannot pass for an escape. Example: the bytes a ' b newline print as
// 'a\x27b\x0A'.
std::string QuotedKey(std::string_view key) {
  std::string text = "'";
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F && c != '\'') {
      text += c;
    } else {
      // Room for the four characters of \xHH and the terminator.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text + "'";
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

// Percent is truncated integer division, and 100 when Total is 0. Example: 250 of 1000 done in 5 s
// gives "250 of 1000 clips (25%), 50 clips/s, about 15 s left", with 750 / 50 = 15 s.
std::string ProgressLine(const TProgress& progress) {
  const double seconds = progress.Elapsed.count();
  const std::int64_t percent = progress.Total > 0 ? progress.Done * 100 / progress.Total : 100;
  std::string line = std::to_string(progress.Done) + " of " + std::to_string(progress.Total) +
                     " clips (" + std::to_string(percent) + "%)";
  // The rate is left out until time has passed and a clip is done, which keeps both divisions away
  // from zero. Once all clips are done, no time left is shown.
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

// All damaged stores come first, then one line per damaged clip, listing each of its unreadable
// parts with its own reason.
std::vector<std::string> DamageLines(const TScanSummary& scan) {
  std::vector<std::string> lines;
  for (const std::string& store : scan.DamagedStores) lines.push_back("Damaged file " + store);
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

// Always five subject lines. When there is damage, the individual damage lines follow right after
// the "Damaged data" count line.
std::vector<std::string> ScanSummaryLines(const TScanSummary& scan, const std::string& category,
                                          std::int64_t cat_id) {
  std::vector<std::string> lines;
  lines.push_back(Plural(scan.Clips, "clip", "clips") + ": " +
                  Plural(scan.Payloads, "payload", "payloads") + " (" + Size(scan.PayloadBytes) +
                  "), " + Plural(scan.Notes, "note", "notes") + ", " +
                  Plural(scan.Hotkeys, "hotkey", "hotkeys"));
  lines.push_back("Already in " + CategoryText(category, cat_id) + ": " +
                  Plural(scan.AlreadyThere, "clip", "clips"));
  lines.push_back(
      "Incomplete rows left by an earlier run: " + Plural(scan.RowsMissingPayload, "row", "rows") +
      " of the category without their payload, " +
      Plural(scan.UnlinkedPayloads, "payload", "payloads") + " linked to no clip");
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
  // Any encoding other than exactly kRequiredEncoding is marked as refused, matching the refusal
  // in RunCheckedTransfer.
  lines.push_back("Database text encoding: " + scan.Encoding +
                  (scan.Encoding == kRequiredEncoding ? "" : " (refused: not UTF-8)"));
  return lines;
}

// The verb agrees with AlreadyThere: "1 clip of 40 is", "3 clips of 40 are".
std::string ExistingQuestion(const TScanSummary& scan, const std::string& category) {
  return Plural(scan.AlreadyThere, "clip", "clips") + " of " + std::to_string(scan.Clips) +
         (scan.AlreadyThere == 1 ? " is" : " are") + " already in category \"" + category +
         "\" (an earlier transfer wrote them).\n\nSkip them and write only the others, write "
         "them all again (duplicates), or cancel?";
}

// Same count and verb agreement as the question, but it ends with the command-line options instead
// of a choice.
std::string ExistingRefusal(const TScanSummary& scan, const std::string& category) {
  return Plural(scan.AlreadyThere, "clip", "clips") + " of " + std::to_string(scan.Clips) +
         (scan.AlreadyThere == 1 ? " is" : " are") + " already in category \"" + category +
         "\": nothing was written. Give --skip-existing to write only the others, or "
         "--allow-duplicates to write them all again.";
}

std::string KeepGoingQuestion(const TScanSummary& scan) {
  std::string text = "Some of the version-3 data cannot be read:\n";
  // Each damage line ends with its own newline, and the blank line before the question comes from
  // the extra "\n".
  for (const std::string& line : DamageLines(scan)) text += line + "\n";
  return text +
         "\nTransfer what can be read? A clip whose details cannot be read is skipped; the "
         "others are written, without the parts that cannot be read. The damaged files are "
         "not rewritten.";
}

// A cancel yields no lines at all, and nothing-to-do yields its single line. Done, stopped and
// failed runs go on to the shared tail: skipped clips, damaged stores, clips written in part, and
// verification differences.
std::vector<std::string> EndingLines(const TTransferReport& report, TAdvice advice) {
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
      // Advice is given only when clips remain unwritten; a stop after the last clip needs none.
      if (report.Written < report.ToWrite) lines.push_back(RemainingAdvice(advice));
      break;
    case TTransferEnd::kFailed:
      lines.push_back("The transfer failed on " + report.FailureConcerns + " after " +
                      WrittenText(report) + ".");
      // RolledBack is set only when the writer abandoned an open batch. Written then already
      // counts only the committed clips.
      if (report.RolledBack) {
        lines.push_back("Fast transfer: " + Plural(report.Written, "clip was", "clips were") +
                        " committed; the unfinished batch (" +
                        Plural(*report.RolledBack, "clip", "clips") +
                        ") was rolled back and is not in the database.");
      }
      if (report.IncompleteRowId) {
        lines.push_back("Clip " + QuotedKey(report.IncompleteKey) + " was left incomplete: its " +
                        "CLIPDATA row " + std::to_string(*report.IncompleteRowId) +
                        " was written, its payload was not (the row stays; a later run reports "
                        "it as incomplete).");
      }
      // Three closings: clips were kept; nothing at all was written; or only the incomplete row
      // was left.
      if (report.Written > 0) {
        lines.push_back("The clips written stay in the database. " + RemainingAdvice(advice));
      } else if (!report.IncompleteRowId) {
        lines.push_back("Nothing was written: correct the problem and start again.");
      } else {
        lines.push_back("Correct the problem and start again.");
      }
      break;
  }
  if (report.SkippedExisting > 0) {
    lines.push_back("Skipped " + Plural(report.SkippedExisting, "clip", "clips") +
                    " already in the category.");
  }
  for (const std::string& store : report.Scan.DamagedStores) {
    lines.push_back("Damaged file " + store +
                    ": what could be read of it was transferred; the file was not rewritten.");
  }
  for (const TDamagedClip& clip : report.Partial) lines.push_back(PartLine(clip));
  if (report.Verification) {
    for (const std::string& difference : report.Verification->Differences) {
      lines.push_back("Verification: " + difference);
    }
  }
  return lines;
}

// Empty when no clip was written. The verification line is added only when every clip read back
// identical; differences are reported elsewhere.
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
      // As in EndingLines, the advice only appears when the stop left clips unwritten.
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
      if (report.IncompleteRowId) {
        paragraphs.push_back("Clip " + QuotedKey(report.IncompleteKey) +
                             " was left incomplete: it was written without its payload (a later "
                             "run reports it as incomplete).");
      }
      if (report.Written > 0) {
        paragraphs.push_back("The clips written stay in the database. " +
                             RemainingAdvice(TAdvice::kWindow));
      } else if (!report.IncompleteRowId) {
        paragraphs.push_back("Nothing was written: correct the problem and start again.");
      } else {
        paragraphs.push_back("Correct the problem and start again.");
      }
      break;
    }
  }
  // Nothing-to-do already states the skipped count in its own paragraph, so it is not repeated
  // here.
  if (report.End != TTransferEnd::kNothingToDo && report.SkippedExisting > 0) {
    paragraphs.push_back("Skipped " + Plural(report.SkippedExisting, "clip", "clips") +
                         " already in the category.");
  }
  for (const std::string& store : report.Scan.DamagedStores) {
    paragraphs.push_back("Damaged file " + store +
                         ". What could be read of it was transferred; the file was left as it "
                         "was.");
  }
  // Splits the partly written clips with the same details test as PartLine, giving one summary
  // paragraph per kind. Every clip also goes into Details through PartLine.
  std::int64_t without_part = 0;
  std::int64_t not_written = 0;
  for (const TDamagedClip& clip : report.Partial) {
    bool details_lost = false;
    for (const TUnreadablePart& part : clip.Unreadable) {
      details_lost |= part.Part == TClipPart::kDetails;
    }
    ++(details_lost ? not_written : without_part);
    details.push_back(PartLine(clip));
  }
  if (without_part > 0) {
    paragraphs.push_back(Plural(without_part, "clip was", "clips were") +
                         " written without a part that could not be read (listed below).");
  }
  if (not_written > 0) {
    paragraphs.push_back(Plural(not_written, "clip was", "clips were") +
                         " not written: their details could not be read (listed below).");
  }
  // Only a verification with differences adds a paragraph and lists them. An identical one already
  // appears through FinishedText.
  if (report.Verification && !report.Verification->Identical()) {
    const auto count = static_cast<std::int64_t>(report.Verification->Differences.size());
    paragraphs.push_back("Verification: " + Plural(count, "clip or payload", "clips or payloads") +
                         " did not read back as written (listed below).");
    details.insert(details.end(), report.Verification->Differences.begin(),
                   report.Verification->Differences.end());
  }
  TEndingText ending;
  // Separators go only between entries, so neither Text nor Details starts or ends with a blank
  // line.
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
