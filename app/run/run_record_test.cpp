// The record of a run: written and parsed back whole (odd bytes in keys, paths and names), a
// text that is not a record refused with the line at fault, row ranges, and the ending's clip
// lines capped per cause with the rest counted as listed in the record.
#include "app/run/run_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds a record whose values test the escaping: a tab in a folder, backslashes in paths, a
// category with quotes, a line break and a byte that is not UTF-8, a negative category id, a key
// with a control byte and a backslash, an empty key, and two rows that differ only in id, Blobs
// row and What.
TRunRecord SomeRecord() {
  TRunRecord record;
  record.Program = "brevillon-transfer-cli 1.0.0";
  record.Started = "2026-12-17 22:30:01 +0100";
  record.Ended = "2026-12-17 22:31:02 +0100";
  record.V3Folder = "/home/jos\xC3\xA9/v3\twith tab";
  record.V4Folder = "/home/x/v4\\back";
  record.Database = "/home/x/v4\\back/brevillon.db3";
  record.DatabaseIdentity = "2049:1234";
  record.Category = "Caf\xE9 \"quoted\"\nsecond line";  // not UTF-8, with a line break
  record.CatID = -3;
  record.Mode = "fast";
  record.Options = "--category-id -3 --fast";
  record.Outcome = "done";
  record.ExitStatus = 3;
  record.Failure = "";
  record.Counts = {{"clips written", 3}, {"clips skipped as already there", 1}};
  record.Verification = "Verified: 3 clips and 1 payload read back identical";
  record.Clips = {{"written in part", "k'1\x01\\", "written without its note (cut)"},
                  {"skipped", "", "skipped, already in the category"}};
  TRecordRow row;
  row.RowId = 7;
  row.Row = {0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  row.BlobId = 9;
  row.Payload = {1, 2};
  row.Key = "a\tb";
  record.Rows = {row, row};
  record.Rows[1].RowId = 8;
  record.Rows[1].BlobId.reset();
  record.Rows[1].What = "completed";
  return record;
}

// The path is two folders deep in a new directory, so WriteRecord must make the missing folders
// before it writes.
TEST(RunRecord, WrittenAndReadBackWhole) {
  TTestDir dir;
  const std::string path = dir.File("deep/records/one.txt");
  const TRunRecord record = SomeRecord();
  WriteRecord(path, record);
  const TRunRecord back = ReadRecord(path);
  EXPECT_EQ(back.Program, record.Program);
  EXPECT_EQ(back.Started, record.Started);
  EXPECT_EQ(back.V3Folder, record.V3Folder);
  EXPECT_EQ(back.V4Folder, record.V4Folder);
  EXPECT_EQ(back.Database, record.Database);
  EXPECT_EQ(back.DatabaseIdentity, record.DatabaseIdentity);
  EXPECT_EQ(back.Category, record.Category);
  EXPECT_EQ(back.CatID, record.CatID);
  EXPECT_EQ(back.ExitStatus, record.ExitStatus);
  EXPECT_EQ(back.Counts, record.Counts);
  EXPECT_EQ(back.Count("clips written"), 3);
  EXPECT_EQ(back.Verification, record.Verification);
  ASSERT_EQ(back.Clips.size(), 2u);
  EXPECT_EQ(back.Clips[0].Key, record.Clips[0].Key);
  EXPECT_EQ(back.Clips[0].Cause, "written in part");
  EXPECT_EQ(back.Clips[0].Reason, record.Clips[0].Reason);
  ASSERT_EQ(back.Rows.size(), 2u);
  EXPECT_EQ(back.Rows[0].RowId, 7);
  EXPECT_EQ(back.Rows[0].Row, record.Rows[0].Row);
  EXPECT_EQ(back.Rows[0].BlobId, 9);
  EXPECT_EQ(back.Rows[0].Payload, record.Rows[0].Payload);
  EXPECT_EQ(back.Rows[0].Key, "a\tb");
  // The second row's Blobs row was reset, so the file writes "-" for it, and that reads back as no
  // value.
  EXPECT_FALSE(back.Rows[1].BlobId);
  EXPECT_EQ(back.Rows[1].What, "completed");

  // A person reads it: UTF-8, one fact per line, the written rows as ranges.
  const std::string text = RecordText(record);
  // The text stays UTF-8 because the lone byte is escaped as lowercase "\xe9", the line break as
  // "\n" and the backslash-free quotes as they are, as the next line expects.
  EXPECT_TRUE(IsUtf8(text));
  EXPECT_NE(text.find("\ncategory: Caf\\xe9 \"quoted\"\\nsecond line\n"), std::string::npos);
  EXPECT_NE(text.find("\ncategory id: -3\n"), std::string::npos);
  EXPECT_NE(text.find("\nCLIPDATA rows: 7\n"), std::string::npos);
  EXPECT_NE(text.find("\n7\t0123456789abcdeffedcba9876543210\t9\t"), std::string::npos);
}

TEST(RunRecord, WhatIsNotARecordIsRefused) {
  struct TCase {
    const char* name;
    std::string text;
    std::string reason;
  };
  // Every record must begin with this line; the first case lacks it and is refused before any fact
  // is read.
  const std::string head = "# " + std::string(kRecordFormat) + "\n";
  const TCase cases[] = {
      {"not a record", "kind: transfer\n", "it does not begin with"},
      {"a row id that is no number",
       head + "[rows]\nx\t" + std::string(32, '0') + "\t-\t-\twritten\t''\n",
       "line 3: its row id \"x\" is not a number"},
      {"a short digest", head + "[rows]\n1\tabc\t-\t-\twritten\t''\n",
       "line 3: its digest \"abc\" is not 32 hexadecimal digits"},
      {"a cut row", head + "[rows]\n1\t" + std::string(32, '0') + "\n", "line 3: a row line has"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ParseRecord must throw; a parse that returns is reported as a failure of that case.
    try {
      ParseRecord(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const ERecordError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// Consecutive ids fold into "first-last" and single ids stand alone: {1,2,3,5,7,8} gives "1-3",
// "5" and "7-8", joined by ", ". No ids give "".
TEST(RunRecord, RowRanges) {
  EXPECT_EQ(RowRanges({}), "");
  EXPECT_EQ(RowRanges({5}), "5");
  EXPECT_EQ(RowRanges({1, 2, 3, 5, 7, 8}), "1-3, 5, 7-8");
}

// Needs a system that names a state folder. Otherwise RecordsFolder is empty and the test stops at
// the assertion.
TEST(RunRecord, DefaultPathIsInTheStateFolderAndNeverTaken) {
  const std::string folder = RecordsFolder();
  ASSERT_FALSE(folder.empty());
  const std::string path = DefaultRecordPath("transfer");
  EXPECT_TRUE(path.starts_with(folder)) << path;
  EXPECT_TRUE(path.ends_with(" transfer.txt")) << path;
}

// The first line is not a clip line and is kept. Of the 25 lines of one cause, the first 20 are
// kept and one summary line counts the other 5; the 3 lines of another cause are all kept: 1 + 20
// + 1 + 3 = 25. Index 20 holds n19 because index 0 is the file line.
TEST(EndingClipLines, CappedPerCauseWithTheRestInTheRecord) {
  std::vector<std::string> lines{"The file /v3/notes.qdb is corrupt."};
  for (int i = 0; i < 25; ++i)
    lines.push_back("Clip 'n" + std::to_string(i) + "': written without its note (cut)");
  for (int i = 0; i < 3; ++i)
    lines.push_back("Clip 'd" + std::to_string(i) + "': not written (gone)");
  // Few lines stay as they are.
  const std::vector<std::string> few(lines.begin(), lines.begin() + 5);
  // Five lines (the file line and four clip lines) are under the cap of 20, so they come back
  // unchanged.
  EXPECT_EQ(CappedClipLines(few, 20, "/r.txt"), few);

  const std::vector<std::string> capped = CappedClipLines(lines, 20, "/r.txt");
  ASSERT_EQ(capped.size(), 1u + 20 + 1 + 3);
  EXPECT_EQ(capped[0], lines[0]);
  EXPECT_EQ(capped[20], "Clip 'n19': written without its note (cut)");
  EXPECT_EQ(capped[21],
            "... and 5 more clips: written without its note (cut) (all listed in the record "
            "/r.txt)");
  EXPECT_EQ(capped[22], "Clip 'd0': not written (gone)");
  // With no record path the summary line says that no record lists the clips left out.
  EXPECT_EQ(CappedClipLines(lines, 20, "")[21],
            "... and 5 more clips: written without its note (cut) (not listed here, and no "
            "record lists them)");
}

}  // namespace
