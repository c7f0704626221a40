/*
 * Builds the texts a run shows around its report: the scan's summary and damage lines, the
 * questions and refusals before writing about clips already there or damaged data, the progress
 * line, the verification line, and the lines after a transfer about files not rewritten or
 * created. Private helpers format sizes and durations and collect the damaged files. DamageLines
 * builds on them and feeds both ScanSummaryLines and KeepGoingQuestion, which also reuses
 * KeepGoingOutcome with the window's advice. CappedClipLines shortens any list of "Clip 'KEY':
 * CAUSE" lines per cause. The functions keep no state; NotRewrittenLines also reads file sizes
 * from disk.
 */
#include "app/run/transfer_report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "qdb/corrupt_file.h"
#include "text/counted.h"

namespace {

// Whole bytes below 1024; otherwise one decimal, in KB below 1024 * 1024 and in MB above, with no
// larger unit: 1023 gives "1023 bytes", 1536 gives "1.5 KB", 5 GiB gives "5120.0 MB".
std::string SizeText(std::int64_t bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return text;
}

// Rounds to whole seconds first, then shows seconds, minutes with two-digit seconds, or hours with
// two-digit minutes (seconds dropped): 59.6 rounds to 60 and gives "1 min 00 s", 125 gives "2 min
// 05 s", 3725 gives "1 h 02 min".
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

// Matches by exact path string, so the same file named two ways does not match.
bool IsUnopened(const TScanSummary& scan, const std::string& file) {
  return std::any_of(scan.UnopenedFiles.begin(), scan.UnopenedFiles.end(),
                     [&file](const TUnopenedFile& unopened) { return unopened.File == file; });
}

// One line per damaged file, each starting with the corrupt-file sentence and its meaning, then
// what is wrong and what qdb-tool salvage can recover: first the stores whose file is damaged,
// then the files with items that cannot be read.
std::vector<std::string> DamagedFileTexts(const TScanSummary& scan) {
  std::vector<std::string> lines;
  std::vector<std::string> files;
  for (const TDamagedStore& store : scan.DamagedStores) {
    files.push_back(store.File);
    // A store whose file could not be opened at all gets kNothingToSalvage instead of a salvage
    // hint.
    lines.push_back(CorruptFileText(store.File) + " What is wrong: " + store.Reason + ". " +
                    (IsUnopened(scan, store.File) ? std::string(kNothingToSalvage)
                                                  : SalvageHint(store.File, 0)));
  }
  std::vector<std::pair<std::string, std::int64_t>> unreadable;  // file, items
  // Counts unreadable parts per file in order of first appearance, so a clip with two unreadable
  // parts in one file adds two items; the payloads of clips A and B both unreadable in one file
  // give one line for that file with 2 items.
  for (const TDamagedClip& clip : scan.DamagedClips) {
    for (const TUnreadablePart& part : clip.Unreadable) {
      // Parts with no file are skipped, and so are files that already have a line as a damaged
      // store, so a store's file is not repeated here.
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
                    " What is wrong: " + Counted(items, "item of it cannot", "items of it cannot") +
                    " be read (the clips are listed by key). " + SalvageHint(file, 0));
  }
  return lines;
}

// What the existing-clips question and refusal add about half-written clips.
std::string HalfWrittenNote(const TScanSummary& scan) {
  // Empty when no clip is half-written; otherwise a sentence with its own leading space, to follow
  // one ending in a full stop: 2 gives " 2 of them were left half-written (the row without its
  // payload): skipping completes them."
  if (scan.HalfWritten == 0) return {};
  return " " + Counted(scan.HalfWritten, "of them was", "of them were") +
         " left half-written (the row without its payload): skipping completes " +
         (scan.HalfWritten == 1 ? "it" : "them") + ".";
}

}  // namespace

std::string CategoryText(const std::string& category, std::int64_t cat_id) {
  return "category \"" + category + "\" (id " + std::to_string(cat_id) + ")";
}

std::string EncodingRefusal(const std::string& database, const std::string& encoding) {
  return "The database " + database + " keeps its text as " + encoding +
         ": the clips' text would be converted on the way in and every character above 0x7F "
         "changed. Nothing was written. Make a UTF-8 copy of it (\"sqlite3 brevillon.db3 .dump "
         "| sqlite3 new.db3\" makes one, since a new database is UTF-8), put the copy in its "
         "place with Brevillon 4 closed, then run again.";
}

std::string VerifiedLine(const TVerification& verification) {
  return "Verified: " + Counted(verification.Clips, "clip", "clips") + " and " +
         Counted(verification.Payloads, "payload", "payloads") + " read back identical";
}

std::string ProgressLine(const TProgress& progress) {
  const double seconds = progress.Elapsed.count();
  // Integer percent, rounded down: 250 of 1000 gives 25%; a run with nothing to write shows 100%
  // rather than dividing by zero.
  const std::int64_t percent = progress.Total > 0 ? progress.Done * 100 / progress.Total : 100;
  std::string line = std::to_string(progress.Done) + " of " + std::to_string(progress.Total) +
                     " clips (" + std::to_string(percent) + "%)";
  // Rate and time left divide by the elapsed time and by the rate, so both need time elapsed and
  // at least one clip done: 250 done in 10 s gives 25 clips/s, and the remaining 750 take about 30
  // s.
  if (seconds > 0 && progress.Done > 0) {
    const double rate = static_cast<double>(progress.Done) / seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", rate);
    line += ", " + std::string(text) + " clips/s";
    // No time left is shown once every clip is done.
    if (progress.Done < progress.Total) {
      line += ", about " + Duration(static_cast<double>(progress.Total - progress.Done) / rate) +
              " left";
    }
  }
  return line;
}

// The file lines come first, then exactly one line per damaged clip with each unreadable part
// appended; KeepGoingQuestion relies on that count.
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
  lines.push_back(Counted(scan.Clips, "clip", "clips") + ": " +
                  Counted(scan.Payloads, "payload", "payloads") + " (" +
                  SizeText(scan.PayloadBytes) + "), " + Counted(scan.Notes, "note", "notes") +
                  ", " + Counted(scan.Hotkeys, "hotkey", "hotkeys"));
  lines.push_back("Already in " + CategoryText(category, cat_id) + ": " +
                  Counted(scan.AlreadyThere, "clip", "clips"));
  std::string incomplete =
      "Incomplete rows left by an earlier run: " + Counted(scan.RowsMissingPayload, "row", "rows") +
      " of the category without their payload, " +
      Counted(scan.UnlinkedPayloads, "payload", "payloads") + " linked to no clip";
  if (scan.HalfWritten > 0) {
    incomplete += "; skipping the clips already there completes " +
                  Counted(scan.HalfWritten, "half-written clip", "half-written clips") + " (" +
                  std::to_string(scan.UnlinkedOfClips) + " with a payload found unlinked)";
  }
  // Unlinked payloads that belong to none of this folder's clips are only reported: 5 unlinked, of
  // which 3 are of clips, gives 2 left alone.
  if (scan.UnlinkedPayloads > scan.UnlinkedOfClips) {
    const std::int64_t foreign = scan.UnlinkedPayloads - scan.UnlinkedOfClips;
    incomplete += "; " + Counted(foreign, "unlinked payload belongs", "unlinked payloads belong") +
                  " to no clip of this folder and " + (foreign == 1 ? "is" : "are") + " left alone";
  }
  lines.push_back(incomplete);
  const std::vector<std::string> damage = DamageLines(scan);
  // Empty only when the scan found no damaged store and no damaged clip. The file count below is
  // taken from DamagedFileTexts again, because DamageLines also holds the clip lines.
  if (damage.empty()) {
    lines.push_back("Damaged data: none");
  } else {
    // Every damaged file counts: those whose index is damaged and those with an item that
    // cannot be read, each of which has its own line below.
    lines.push_back(
        "Damaged data: " +
        Counted(static_cast<std::int64_t>(DamagedFileTexts(scan).size()), "file", "files") + ", " +
        Counted(static_cast<std::int64_t>(scan.DamagedClips.size()), "clip", "clips"));
    lines.insert(lines.end(), damage.begin(), damage.end());
  }
  // Any encoding other than the exact string "UTF-8" is marked refused.
  lines.push_back("Database text encoding: " + scan.Encoding +
                  (scan.Encoding == kRequiredEncoding ? "" : " (refused: not UTF-8)"));
  return lines;
}

namespace {

// "3 of 10 clips are already in category "Work"".
std::string AlreadyThere(const TScanSummary& scan, const std::string& category) {
  return Counted(scan.AlreadyThere, "clip", "clips") + " of " + std::to_string(scan.Clips) +
         (scan.AlreadyThere == 1 ? " is" : " are") + " already in category \"" + category + "\"";
}

}  // namespace

std::string ExistingQuestion(const TScanSummary& scan, const std::string& category) {
  return AlreadyThere(scan, category) + " (an earlier transfer wrote them)." +
         HalfWrittenNote(scan) +
         "\n\nSkip them and write only the others, write them all again (duplicates), or "
         "cancel?";
}

// The command line's counterpart of ExistingQuestion: it names the options instead of asking.
std::string ExistingRefusal(const TScanSummary& scan, const std::string& category) {
  return AlreadyThere(scan, category) + ": nothing was written." + HalfWrittenNote(scan) +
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
  // One line per unopened file: every clip loses the part that file holds, and only a payload file
  // adds how to add the payloads once the file is repaired.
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
                    Counted(static_cast<std::int64_t>(scan.RecoveredClips.size()), "clip stands",
                            "clips stand") +
                    " beyond a damaged entry count: " +
                    (scan.RecoveredClips.size() == 1 ? "it is" : "they are") +
                    " read from there and written whole (each is listed by key).");
  }
  std::int64_t skipped = 0;
  std::int64_t partial = 0;
  // Sorts each damaged clip once. An unreadable details part means the clip is not written at all.
  // Otherwise it is written in part only if some unreadable part is of a kind no unopened file
  // accounts for. A clip whose every unreadable part matches an unopened file's part kind is
  // counted in neither, since that file's line already covers it; the match is by part kind, not
  // by file.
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
    lines.push_back("- " + Counted(skipped, "clip is", "clips are") +
                    " not written: the details cannot be read (each is listed by key).");
  }
  if (partial > 0) {
    lines.push_back("- " + Counted(partial, "clip is", "clips are") +
                    " written without a part that cannot be read (each is listed by key).");
  }
  return lines;
}

std::string KeepGoingQuestion(const TScanSummary& scan) {
  constexpr std::size_t kShownClips = 10;
  std::string text = "Some of the version-3 data cannot be read:\n";
  const std::vector<std::string> damage = DamageLines(scan);
  // Keeps every damaged-file line and the first ten clip lines, relying on DamageLines ending with
  // one line per damaged clip: 2 file lines and 15 clips give 17 lines, of which 12 are shown,
  // then "... and 5 more clips".
  const std::size_t shown = damage.size() - scan.DamagedClips.size() + kShownClips;
  for (std::size_t i = 0; i < damage.size() && i < shown; ++i) text += damage[i] + "\n";
  if (damage.size() > shown) {
    text += "... and " +
            Counted(static_cast<std::int64_t>(damage.size() - shown), "more clip", "more clips") +
            "\n";
  }
  text += "\n";
  // Then the same outcome the command line prints, naming the window's button.
  for (const std::string& line : KeepGoingOutcome(scan, TAdvice::kWindow)) text += line + "\n";
  return text + "\nTransfer what can be read?";
}

std::vector<std::string> NotRewrittenLines(const std::vector<std::string>& files, bool done) {
  std::vector<std::string> lines;
  // Returns no line for an empty list.
  if (files.empty()) return lines;
  std::string names;
  std::int64_t bytes = 0;
  for (const std::string& file : files) {
    names += (names.empty() ? "" : ", ") + file;
    // The free space asked for is the sum of the files' current sizes; a negative size from
    // FileSize counts as zero.
    bytes += std::max<std::int64_t>(platform::FileSize(file), 0);
  }
  const bool one = files.size() == 1;
  std::string line = std::string(one ? "The version-3 file " : "The version-3 files ") + names +
                     (one ? " was" : " were") + " not rewritten and " + (one ? "keeps" : "keep") +
                     " exactly the content " + (one ? "it" : "they") +
                     " had: nothing of version 3 "
                     "was lost.";
  // With done, the line also says every clip was written and verified, and it ends with nothing
  // more to do for the transfer.
  if (done) line += " The transfer itself is done: every clip was written and verified.";
  line += " Rewriting " + std::string(one ? "it" : "them") + " needs about " + SizeText(bytes) +
          " free on " + (one ? "its" : "their") + " drive" +
          (done ? "; there is nothing more to do for the transfer." : ".");
  lines.push_back(line);
  return lines;
}

std::string CreatedFileLine(const std::string& file) {
  // Names both the base name and the full path; the word is "hotkey" only for a file named exactly
  // hotkeys.qdb, and any other name gives "note".
  return "The version-3 folder had no " + platform::ExtractFileName(file) + ": an empty " + file +
         " was created, as version 3 itself does (no clip has a " +
         (platform::ExtractFileName(file) == "hotkeys.qdb" ? "hotkey" : "note") + " from it).";
}

std::vector<std::string> CappedClipLines(const std::vector<std::string>& lines, std::size_t limit,
                                         const std::string& record_path) {
  // The cause of a clip line: what follows "Clip 'KEY': " (a quoted key holds no quote).
  constexpr std::string_view kOpening = "Clip '";
  auto cause_of = [&kOpening](const std::string& line) -> std::optional<std::string> {
    if (!line.starts_with(kOpening)) return std::nullopt;
    const std::size_t end = line.find("': ", kOpening.size());
    if (end == std::string::npos) return std::nullopt;
    // The cause is everything after the first "': " that follows the opening.
    return line.substr(end + 3);
  };
  const auto clip_lines = static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return cause_of(line); }));
  // The cap applies only when the clip lines together exceed limit; even then a group of at most
  // limit lines loses nothing, so with limit 2 and two causes of two lines each, all four lines
  // stay.
  if (clip_lines <= limit) return lines;

  struct TGroup {
    std::string Cause;
    std::size_t Count = 0;
    std::size_t RestAt = 0;  // where in the result the group's count of the rest goes
  };
  std::vector<TGroup> groups;
  std::vector<std::string> shown;
  for (const std::string& line : lines) {
    const std::optional<std::string> cause = cause_of(line);
    if (!cause) {
      shown.push_back(line);
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&cause](const TGroup& g) { return g.Cause == *cause; });
    if (group == groups.end()) {
      groups.push_back({*cause, 0, 0});
      group = groups.end() - 1;
    }
    // A group's RestAt is updated only by its kept lines, so it marks the slot right after the
    // last one shown.
    if (++group->Count <= limit) {
      shown.push_back(line);
      group->RestAt = shown.size();
    }
  }
  // The lines for the rests go in from the last group back, so that the places stay right.
  std::sort(groups.begin(), groups.end(),
            [](const TGroup& a, const TGroup& b) { return a.RestAt > b.RestAt; });
  // With limit 2 and lines F, A1, A2, A3 (cause x), B1 (cause y): shown is F, A1, A2, B1, group x
  // has count 3 and RestAt 3, and group y has count 1 and RestAt 4. Group y is skipped, and "...
  // and 1 more clip: x (...)" goes in at 3, before B1.
  for (const TGroup& group : groups) {
    if (group.Count <= limit) continue;
    const std::string where = record_path.empty() ? "not listed here, and no record lists them"
                                                  : "all listed in the record " + record_path;
    shown.insert(
        shown.begin() + static_cast<std::ptrdiff_t>(group.RestAt),
        "... and " +
            Counted(static_cast<std::int64_t>(group.Count - limit), "more clip", "more clips") +
            ": " + group.Cause + " (" + where + ")");
  }
  return shown;
}
