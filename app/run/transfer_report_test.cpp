// The report's texts that count and name things: the scan's summary (damaged files counted with
// those whose items cannot be read; one payload or several), the lines about version-3 files
// that could not be rewritten, and the line about an optional file made empty.
#include "app/run/transfer_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qdb/testing/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

// Matches whole lines only and ignores their order, so a test fails on any change of wording but
// not when a line moves.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(TransferReport, SummaryCountsEveryDamagedFileAndSaysOneOrMany) {
  const struct {
    const char* name;
    // The tail names the unlinked payloads that belong to no clip: the second case has 3 unlinked,
    // 1 of them of clips, so it reads "2 unlinked payloads".
    std::int64_t unlinked, of_clips;
    int unreadable_files;  // files with an item that cannot be read, none damaged in its index
    std::string incomplete_tail, damage;
  } cases[] = {
      {"one foreign payload", 1, 0, 0,
       "; 1 unlinked payload belongs to no clip of this folder and is left alone",
       "Damaged data: none"},
      {"two foreign payloads", 3, 1, 0,
       "; 2 unlinked payloads belong to no clip of this folder and are left alone",
       "Damaged data: none"},
      {"an item that does not expand", 0, 0, 1, "", "Damaged data: 1 file, 1 clip"},
      {"items of two files", 0, 0, 2, "", "Damaged data: 2 files, 2 clips"},
  };
  // Each case builds its own summary from scratch, so nothing carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScanSummary scan;
    scan.Encoding = kRequiredEncoding;
    scan.UnlinkedPayloads = c.unlinked;
    scan.UnlinkedOfClips = c.of_clips;
    // The first damaged file is clipdata.qdb with a payload that fails, the second notes.qdb with
    // a note that fails; two files therefore give "2 files, 2 clips".
    for (int i = 0; i < c.unreadable_files; ++i) {
      const std::string file = "/v3/" + std::string(i == 0 ? "clipdata.qdb" : "notes.qdb");
      scan.DamagedClips.push_back(
          {static_cast<std::size_t>(i),
           "K" + std::to_string(i),
           {{i == 0 ? TClipPart::kPayload : TClipPart::kNote, "it does not expand", file}}});
    }
    const std::vector<std::string> lines = ScanSummaryLines(scan, "Work", 2);
    // The count uses the total unlinked number, singular only at exactly 1, while the tail carries
    // the count that belongs to no clip.
    const std::string incomplete =
        "Incomplete rows left by an earlier run: 0 rows of the category without their payload, " +
        std::to_string(c.unlinked) + (c.unlinked == 1 ? " payload" : " payloads") +
        " linked to no clip" + c.incomplete_tail;
    // lines[2] and lines[3] are only printed to show the neighbouring text when a check fails; the
    // check itself searches every line.
    EXPECT_TRUE(HasLine(lines, incomplete)) << lines[2];
    EXPECT_TRUE(HasLine(lines, c.damage)) << lines[3];
  }
}

TEST(TransferReport, FilesNotRewrittenAfterADoneTransfer) {
  TTestDir dir;
  const std::string details = dir.File("brevillon.qdb"), notes = dir.File("notes.qdb");
  WriteFileBytes(details, std::string(2048, 'd'));
  WriteFileBytes(notes, std::string(1024, 'n'));
  // An empty list gives no lines at all, not an empty sentence.
  EXPECT_TRUE(NotRewrittenLines({}, true).empty());
  // 2048 bytes are shown as "2.0 KB"; the true flag adds the sentences saying the transfer is
  // done.
  EXPECT_EQ(NotRewrittenLines({details}, true),
            std::vector<std::string>{
                "The version-3 file " + details +
                " was not rewritten and keeps exactly the content it had: nothing of version 3 "
                "was lost. The transfer itself is done: every clip was written and verified. "
                "Rewriting it needs about 2.0 KB free on its drive; there is nothing more to do "
                "for the transfer."});
  // Two files are named in the order given, and their sizes are summed: 2048 + 1024 = 3072 bytes,
  // shown as "3.0 KB".
  EXPECT_EQ(NotRewrittenLines({details, notes}, false),
            std::vector<std::string>{
                "The version-3 files " + details + ", " + notes +
                " were not rewritten and keep exactly the content they had: nothing of version "
                "3 was lost. Rewriting them needs about 3.0 KB free on their drive."});
}

TEST(TransferReport, AnOptionalFileMadeEmptyIsSaid) {
  EXPECT_EQ(CreatedFileLine("/v3/hotkeys.qdb"),
            "The version-3 folder had no hotkeys.qdb: an empty /v3/hotkeys.qdb was created, as "
            "version 3 itself does (no clip has a hotkey from it).");
  EXPECT_EQ(CreatedFileLine("/v3/notes.qdb"),
            "The version-3 folder had no notes.qdb: an empty /v3/notes.qdb was created, as "
            "version 3 itself does (no clip has a note from it).");
}

TEST(TransferReport, ProgressLine) {
  using std::chrono::duration;
  const struct {
    TProgress progress;
    const char* line;
  } cases[] = {
      {{50, 200, duration<double>(10)}, "50 of 200 clips (25%), 5 clips/s, about 30 s left"},
      {{100, 20000, duration<double>(10)},
       "100 of 20000 clips (0%), 10 clips/s, about 33 min 10 s left"},
      {{10, 100000, duration<double>(10)},
       "10 of 100000 clips (0%), 1 clips/s, about 27 h 46 min left"},
      {{7, 7, duration<double>(2)}, "7 of 7 clips (100%), 4 clips/s"},
      {{0, 3, duration<double>(0)}, "0 of 3 clips (0%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.progress), c.line);
}

TEST(TransferReport, KeysPrintOnOneLine) {
  EXPECT_EQ(QuotedKey("plain key"), "'plain key'");
  // A backslash is doubled, while the quote, the newline and the byte 0xe9 become \x escapes, so
  // the key stays on one quoted line.
  EXPECT_EQ(QuotedKey("a\\b'c\n\xe9"), "'a\\\\b\\x27c\\x0a\\xe9'");
}

}  // namespace
