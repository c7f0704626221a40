/*
 * Drives RunTransfer over four fake stores wrapped as clip sources and a sample version-4 database
 * holding the categories Inbox and Work. Each test then checks the rows read back, the reads each
 * store saw and the calls TFakeView logged. The fake view answers the category questions from its
 * index and text fields. It logs each status text, enable switch, message and message pass as one
 * string, so a test can compare the whole exchange with the front end at once. Further cases cover
 * runs that fail partway and the parsing of the category id from the end of an entry.
 */
#include "app/transfer_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/clip_record.h"
#include "app/sample/sample_v4.h"
#include "app/target_database.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "tests/support/fake_store.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// Records everything the run shows, in order.
class TFakeView : public ITransferView {
 public:
  int CategoryIndex() const override { return index; }
  std::string CategoryText() const override { return text; }
  void SetStatusText(const std::string& t) override { log.push_back("status:" + t); }
  void SetStartEnabled(bool enabled) override { log.push_back(enabled ? "enable" : "disable"); }
  void ShowMessage(const std::string& t) override { log.push_back("message:" + t); }
  // Logged as "pass"; the tests expect one pass right after each clip's status line.
  void ProcessMessages() override { log.push_back("pass"); }

  // -1 means no category is chosen, which the run answers only with a request to choose one; 0
  // counts as chosen.
  int index = 1;
  // The id comes from this text, not from index: "Work - InternalID:12" gives CatID 12 in every
  // row.
  std::string text = CategoryEntry("Work", "12");
  std::vector<std::string> log;
};

// Spaces are filler, so every field except name, size "42" at offset 250 and type "TEXT" at offset
// 482 decodes to empty text.
std::string Details(const std::string& name) {
  std::string item(kDetailsRecordSize, ' ');
  item.replace(50, name.size(), name);
  item.replace(250, 2, "42");
  item.replace(482, 4, "TEXT");
  return item;
}

class TransferRunTest : public testing::Test {
 protected:
  // Each test gets a fresh database file in its own temporary directory.
  void SetUp() override { CreateSampleV4(db_path_, {"Inbox", "Work"}); }

  // The sources are built on each call, so a test may reassign the fake stores beforehand; the
  // result is the count the run reports as inserted.
  std::int64_t Run() {
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    return RunTransfer(view_, d, h, n, i, dir_.Path());
  }

  TTestDir dir_;
  const std::string db_path_ = dir_.File("brevillon.db3");
  TFakeView view_;
  TFakeStore details_, hotkeys_, notes_, items_;
};

TEST_F(TransferRunTest, OneClip) {
  details_ = TFakeStore(TItems{{"k1", Details("only")}});
  EXPECT_EQ(Run(), 1);
  // One clip gives one status line and one pass between "disable" and the final message; items_
  // holds no key, so no Blobs row is written.
  EXPECT_EQ(view_.log, (std::vector<std::string>{"status:Please wait ....", "disable",
                                                 "status:1 items inserted ...", "pass",
                                                 "message:Finished inserting: 1 items"}));
  const std::vector<TStoredClip> clips = ReadStoredClips(db_path_);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].CatID, 12);
  EXPECT_EQ(clips[0].Name, "only");
  EXPECT_EQ(clips[0].Size, "42");
  EXPECT_EQ(clips[0].Type, "TEXT");
  EXPECT_TRUE(ReadStoredBlobs(db_path_).empty());
}

TEST_F(TransferRunTest, EveryClipOnceInKeyOrderWithItsRecords) {
  details_ = TFakeStore(
      TItems{{"c", Details("third")}, {"a", Details("first")}, {"b", Details("second")}});
  // 50 spaces then "01": only the flag at offset 51 is set, so clip a gets HotkeyAction 2. Key zz
  // has no details item and must never be looked up.
  hotkeys_ = TFakeStore(TItems{{"a", std::string(50, ' ') + "01"}, {"zz", "never read"}});
  notes_ = TFakeStore(TItems{{"a", "x\ny"}, {"c", ""}, {"zz", "never read"}});
  // c's zero-byte payload still gets a Blobs row, stored as NULL; b has no payload and gets no
  // row.
  items_ = TFakeStore(TItems{{"a", "\0payload"s}, {"c", ""}, {"zz", "never read"}});

  EXPECT_EQ(Run(), 3);

  const std::vector<TStoredClip> clips = ReadStoredClips(db_path_);
  ASSERT_EQ(clips.size(), 3u);
  // Rows follow the key order a, b, c, not the order c, a, b the items were listed in.
  EXPECT_EQ(clips[0].Name, "first");
  EXPECT_EQ(clips[0].HotkeyAction, 2);
  EXPECT_EQ(clips[0].Notes, "x\r\ny");
  EXPECT_EQ(clips[1].Name, "second");  // no hotkey, note or payload
  EXPECT_EQ(clips[1].HotkeyChars, "");
  EXPECT_EQ(clips[1].HotkeyAction, 0);
  EXPECT_EQ(clips[1].Notes, "");
  EXPECT_EQ(clips[2].Name, "third");
  for (const TStoredClip& clip : clips) EXPECT_EQ(clip.CatID, 12);

  const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db_path_);
  ASSERT_EQ(blobs.size(), 2u);
  EXPECT_EQ(blobs[0].Item, "\0payload"s);
  EXPECT_EQ(blobs[0].ClipID, clips[0].RowID);
  EXPECT_EQ(blobs[1].Item, std::nullopt);  // zero-byte payload
  EXPECT_EQ(blobs[1].ClipID, clips[2].RowID);

  // Each details item is read exactly once.
  EXPECT_EQ(details_.reads, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
  EXPECT_EQ(hotkeys_.reads.count("zz") + notes_.reads.count("zz") + items_.reads.count("zz"), 0u);
  EXPECT_EQ(view_.log,
            (std::vector<std::string>{
                "status:Please wait ....", "disable", "status:1 items inserted ...", "pass",
                "status:2 items inserted ...", "pass", "status:3 items inserted ...", "pass",
                "message:Finished inserting: 3 items"}));
}

TEST_F(TransferRunTest, EmptyStoreFailsWithTheStoresError) {
  try {
    Run();
    ADD_FAILURE();
  } catch (const EQDBNoData& e) {
    // The store's own error reaches the caller with its text unchanged, and nothing is written
    // after "disable".
    EXPECT_EQ(std::string(e.what()), "File /v3/brevillon.qdb is empty");
  }
  EXPECT_EQ(view_.log, (std::vector<std::string>{"status:Please wait ....", "disable"}));
  EXPECT_TRUE(ReadStoredClips(db_path_).empty());
}

// A clip is written whole or not at all: b's row goes with its failed payload.
TEST_F(TransferRunTest, DatabaseFailureKeepsTheWholeClipsWrittenBeforeIt) {
  // Without Blobs, b's payload insert fails; a has no payload, so it needs only its CLIPDATA row.
  ExecSampleSql(db_path_, "DROP TABLE Blobs;");
  details_ = TFakeStore(TItems{{"a", Details("first")}, {"b", Details("second")}});
  items_ = TFakeStore(TItems{{"b", "payload"}});
  try {
    Run();
    ADD_FAILURE();
  } catch (const ETargetDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "SQLite Error 1 - no such table: Blobs");
  }
  ASSERT_EQ(ReadStoredClips(db_path_).size(), 1u);
  EXPECT_EQ(ReadStoredClips(db_path_)[0].Name, "first");
  // The log ends on the pass after a's status line, with no final message.
  EXPECT_EQ(view_.log.back(), "pass");  // no "Finished" message
}

TEST_F(TransferRunTest, NoCategorySelectedOnlyAsksForOne) {
  details_ = TFakeStore(TItems{{"a", Details("first")}});
  view_.index = -1;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"message:Please select a category"}));
  // No store is read when no category is chosen.
  EXPECT_TRUE(details_.reads.empty());
  EXPECT_TRUE(ReadStoredClips(db_path_).empty());

  view_.index = 0;  // choosing one afterwards starts the run
  EXPECT_EQ(Run(), 1);
}

TEST_F(TransferRunTest, CategoryIdComesFromTheEndOfTheEntry) {
  details_ = TFakeStore(TItems{{"a", Details("first")}});
  // The entry becomes "Mine - InternalID:99 - InternalID:2"; only the text after the last marker
  // counts, so the 99 is ignored.
  view_.text = CategoryEntry("Mine - InternalID:99", "2");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(ReadStoredClips(db_path_).at(0).CatID, 2);
}

TEST(TransferRunRefusalTest, EntryWithoutValidIdWritesNothing) {
  TTestDir dir;
  TFakeStore details(TItems{{"a", Details("first")}}), other;
  TStoreClipSource<TFakeStore> d(details), o(other);
  TFakeView view;
  // The last marker is followed by "x1", so the run raises ETransferError before it touches the
  // view, any store or the database file.
  view.text = "InternalID: - InternalID:x1";
  try {
    RunTransfer(view, d, o, o, o, dir.Path());
    ADD_FAILURE();
  } catch (const ETransferError& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid category id in \"InternalID: - InternalID:x1\"");
  }
  EXPECT_TRUE(view.log.empty());
  EXPECT_TRUE(details.reads.empty());
  EXPECT_FALSE(platform::FileExists(dir.File("brevillon.db3")));  // not even opened
}

TEST(CategoryIdTest, ParsesTheIdAfterTheLastMarker) {
  // Accepted: blanks before the digits, a trailing zero byte, a leading minus and the full int64
  // range. Rejected: overflow, no digits, trailing text, an inner space, a plus sign, hex, the
  // marker in other case and no marker.
  const struct {
    std::string entry;
    std::optional<std::int64_t> id;
  } cases[] = {
      {CategoryEntry("Work", "12"), 12},
      {CategoryEntry("", "1"), 1},
      {CategoryEntry("a - InternalID:7 b", "3"), 3},
      {CategoryEntry("InternalID:", "40"), 40},
      {"Work - InternalID: \t 5 \0"s, 5},
      {"Work - InternalID:-3", -3},
      {"Work - InternalID:9223372036854775807", 9223372036854775807},
      {"Work - InternalID:9223372036854775808", std::nullopt},
      {"Work - InternalID:", std::nullopt},
      {"Work - InternalID:  ", std::nullopt},
      {"Work - InternalID:12a", std::nullopt},
      {"Work - InternalID:1 2", std::nullopt},
      {"Work - InternalID:+4", std::nullopt},
      {"Work - InternalID:-", std::nullopt},
      {"Work - InternalID:0x10", std::nullopt},
      {"Work - internalid:4", std::nullopt},
      {"Work", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCategoryId(c.entry), c.id) << testing::PrintToString(c.entry);
  }
  // CategoryEntry joins the name and the id with " - InternalID:".
  EXPECT_EQ(CategoryEntry("Work", "12"), "Work - InternalID:12");
}

}  // namespace
