#include "app/run/transfer_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/sample/sample_v4.h"
#include "app/v3/clip_record.h"
#include "app/v4/target_database.h"
#include "platform/files.h"
#include "platform/memory_stream.h"
#include "qdb/errors.h"
#include "tests/support/fake_store.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// Records the run's progress and passes over pending messages, in order.
class TFakeView : public ITransferView {
 public:
  void ShowProgress(const TProgress& progress) override {
    log.push_back("progress:" + std::to_string(progress.Done) + "/" +
                  std::to_string(progress.Total));
  }
  void ProcessMessages() override { log.push_back("pass"); }

  std::vector<std::string> log;
};

std::string Details(const std::string& name) {
  std::string item(kDetailsRecordSize, ' ');
  item.replace(50, name.size(), name);
  item.replace(250, 2, "42");
  item.replace(482, 4, "TEXT");
  return item;
}

class TransferRunTest : public testing::Test {
 protected:
  void SetUp() override { CreateSampleV4(db_path_, {"Inbox", "Work"}); }

  std::int64_t Run() {
    TStoreClipSource<TFakeStore> d(details_), h(hotkeys_), n(notes_), i(items_);
    const TTransferReport report = RunCheckedTransfer(view_, {d, h, n, i}, dir_.Path(), category_);
    EXPECT_EQ(report.End, TTransferEnd::kDone);
    EXPECT_EQ(report.CatID, category_.Id);
    return report.Written;
  }

  TTestDir dir_;
  const std::string db_path_ = dir_.File("brevillon.db3");
  TFakeView view_;
  TCategory category_{12, "Work"};
  TFakeStore details_, hotkeys_, notes_, items_;
};

TEST_F(TransferRunTest, OneClip) {
  details_ = TFakeStore(TItems{{"k1", Details("only")}});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"progress:1/1", "pass"}));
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
  hotkeys_ = TFakeStore(TItems{{"a", std::string(50, ' ') + "01"}, {"zz", "never read"}});
  notes_ = TFakeStore(TItems{{"a", "x\ny"}, {"c", ""}, {"zz", "never read"}});
  items_ = TFakeStore(TItems{{"a", "\0payload"s}, {"c", ""}, {"zz", "never read"}});

  EXPECT_EQ(Run(), 3);

  const std::vector<TStoredClip> clips = ReadStoredClips(db_path_);
  ASSERT_EQ(clips.size(), 3u);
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

  // Read once by the scan and once by the writing.
  EXPECT_EQ(details_.reads, (std::map<std::string, int>{{"a", 2}, {"b", 2}, {"c", 2}}));
  EXPECT_EQ(hotkeys_.reads.count("zz") + notes_.reads.count("zz") + items_.reads.count("zz"), 0u);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"progress:1/3", "pass", "progress:2/3", "pass",
                                                 "progress:3/3", "pass"}));
}

TEST_F(TransferRunTest, EmptyStoreFailsWithTheStoresError) {
  try {
    Run();
    ADD_FAILURE();
  } catch (const EQDBNoData& e) {
    // The store's text first, then what it means and what to do.
    EXPECT_EQ(std::string(e.what()),
              "File /v3/brevillon.qdb is empty: it holds no clip, so there is nothing to transfer "
              "and nothing was written. If Brevillon 3 shows clips, it keeps them in another "
              "folder: choose the folder its DataDir setting names, then try again.");
  }
  EXPECT_TRUE(view_.log.empty());
  EXPECT_TRUE(ReadStoredClips(db_path_).empty());
}

// A clip is written whole or not at all: b's row goes with its failed payload.
TEST_F(TransferRunTest, DatabaseFailureKeepsTheWholeClipsWrittenBeforeIt) {
  ExecSampleSql(db_path_, "DROP TABLE Blobs;");
  details_ = TFakeStore(TItems{{"a", Details("first")}, {"b", Details("second")}});
  items_ = TFakeStore(TItems{{"b", "payload"}});
  ExecSampleSql(db_path_, "CREATE TABLE Blobs (item BLOB, CLIPID INTEGER);");
  ExecSampleSql(db_path_,
                "CREATE TRIGGER refuse BEFORE INSERT ON Blobs BEGIN "
                "SELECT RAISE(ABORT, 'no room'); END;");
  try {
    Run();
    ADD_FAILURE();
  } catch (const ETransferFailed& e) {
    EXPECT_EQ(std::string(e.what()), "SQLite Error 19 - no room");
    EXPECT_EQ(e.Report().Written, 1);  // the first clip had no payload
  }
  ASSERT_EQ(ReadStoredClips(db_path_).size(), 1u);
  EXPECT_EQ(ReadStoredClips(db_path_)[0].Name, "first");
}

TEST_F(TransferRunTest, EveryRowGetsTheCategorysId) {
  details_ = TFakeStore(TItems{{"a", Details("first")}, {"b", Details("second")}});
  category_ = {2, "Mine - InternalID:99"};  // the name plays no part
  EXPECT_EQ(Run(), 2);
  for (const TStoredClip& clip : ReadStoredClips(db_path_)) EXPECT_EQ(clip.CatID, 2);
}

// Names are shown as users wrote them: UTF-8 as it is, anything else read as Windows-1252.
TEST(CategoryTest, NamesAreShownAsWritten) {
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"Work", "Work"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                        // UTF-8: é
      {"Caf\xE9", "Caf\xC3\xA9"},                            // Windows-1252: é
      {"\x80 \x9F \xFF", "\xE2\x82\xAC \xC5\xB8 \xC3\xBF"},  // euro sign, Y diaeresis, y diaeresis
      {"\x81", "\xC2\x81"},                              // undefined in 1252: the control character
      {"\xC3", "\xC3\x83"},                              // a cut UTF-8 sequence
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // a UTF-8 surrogate is not UTF-8
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CategoryName({7, c.stored}), c.shown) << testing::PrintToString(c.stored);
    EXPECT_EQ(CategoryEntry({7, c.stored}), c.shown + " - InternalID:7");
  }
  EXPECT_EQ(CategoryEntry({-3, "Work"}), "Work - InternalID:-3");
}

}  // namespace
