#include "app/run/setup_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/transfer_run.h"
#include "app/sample/legacy_records.h"
#include "app/sample/sample_v4.h"
#include "app/v4/target_database.h"
#include "platform/collation.h"
#include "platform/files.h"
#include "qdb/testing/lzrw_compress.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/store_settings.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// The real store behind a store of the program's own factory.
TQDB& Qdb(IV3Store& store) { return dynamic_cast<TV3StoreOf<TQDB>&>(store).Store(); }

std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  }
  return files;
}

// A version-3 folder holding the two required files (one item each) and a version-4 database.
class SetupChecksTest : public testing::Test {
 protected:
  void MakeFolders() {
    std::filesystem::create_directories(v3_);
    std::filesystem::create_directories(v4_);
    WriteQdb(v3_ + "/brevillon.qdb", {{"k", DetailsItem({"Name", "", "", "", "", ""})}});
    WriteQdb(v3_ + "/clipdata.qdb", {{"k", "payload"}});
    CreateSampleV4(v4_ + "/brevillon.db3", {"Inbox", std::nullopt, "Work"});
  }

  TTestDir dir_;
  const std::string v3_ = dir_.File("v3");
  const std::string v4_ = dir_.File("v4");
};

TEST_F(SetupChecksTest, MessagesAndWhatTheStoresGet) {
  const TCategoryList all = {{1, "Inbox"}, {2, ""}, {3, "Work"}};
  struct TCase {
    const char* name;
    const char* remove;  // a file removed before the checks
    bool v4_exists;
    bool drop_categories;
    std::string message;
    bool stores_open;
  };
  // The caption's text, then the folder, the missing file and what to do.
  const std::string v3_missing =
      std::string(setup_msg::kCannotLocateV3) + "\n\nLooked in: " + v3_ + "\nMissing: ";
  const std::string v3_advice =
      "\nIf the data is elsewhere, fill in the box \"Brevillon 3.x Data Folder:\" (or use "
      "\"Browse...\") with the folder that holds brevillon.qdb and clipdata.qdb.";
  const TCase cases[] = {
      {"no details file", "brevillon.qdb", true, false, v3_missing + "brevillon.qdb" + v3_advice,
       false},
      {"no payload file", "clipdata.qdb", true, false, v3_missing + "clipdata.qdb" + v3_advice,
       false},
      {"no database", nullptr, false, false,
       std::string(setup_msg::kCannotLocateV4) + "\n\nLooked in: " + v4_ +
           "\nMissing: brevillon.db3\nIf the data is elsewhere, fill in the box \"Brevillon "
           "4.x Data Folder:\" (or use \"Browse...\") with the folder that holds brevillon.db3.",
       true},
      {"no Categories table", nullptr, true, true,
       std::string(target_msg::kCategoryListError) + ": The database " + TargetDatabasePath(v4_) +
           " lacks a table or column that Brevillon 4's database has: it is not a "
           "Brevillon 4 database, or one of another version (SQLite Error 1 - no such table: "
           "Categories). Nothing was written. Choose the Brevillon 4 data folder that holds "
           "Brevillon 4's own brevillon.db3 (Brevillon 4 makes it when it first starts; start it "
           "once if it never ran), then try again.",
       true},
      {"everything there", nullptr, true, false, "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolders();
    if (c.remove) std::filesystem::remove(v3_ + "/" + c.remove);
    if (!c.v4_exists) std::filesystem::remove(v4_ + "/brevillon.db3");
    if (c.drop_categories) ExecSampleSql(v4_ + "/brevillon.db3", "DROP TABLE Categories");
    const auto before = FolderFiles(v3_);

    // The query looks at the version-3 folder without touching it.
    const TSetupResult query = RunSetupChecks(v3_, v4_, nullptr);
    EXPECT_EQ(query.Message, c.message);
    EXPECT_EQ(FolderFiles(v3_), before);

    TV3Stores stores;
    const TSetupResult result = RunSetupChecks(v3_, v4_, &stores);
    EXPECT_EQ(result.Message, c.message);
    EXPECT_EQ(result.Categories, c.message.empty() ? all : TCategoryList{});
    EXPECT_EQ(Qdb(stores.QDBDetails()).Active(), c.stores_open);
    EXPECT_EQ(Qdb(stores.QDBNotes()).Active(), c.stores_open);
    // Opening creates the missing optional files empty.
    EXPECT_EQ(platform::FileExists(v3_ + "/hotkeys.qdb"), c.stores_open);
    stores.Close();
    EXPECT_FALSE(Qdb(stores.QDBDetails()).Active());
    std::filesystem::remove_all(v3_);
    std::filesystem::remove_all(v4_);
  }
}

// The settings decide whether the user's version-3 files are rewritten: both front ends get
// their stores from the same factory (the window: DefaultStoreFactory(); the command line:
// TV3Stores(read_only)), and every one of the four stores carries them.
TEST(StoreSettings, EveryStoreOfBothFrontEnds) {
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TV3Stores>()> make;
    bool read_only;
  };
  const TCase cases[] = {
      {"window", [] { return std::make_unique<TV3Stores>(DefaultStoreFactory()); }, false},
      {"command line", [] { return std::make_unique<TV3Stores>(false); }, false},
      {"command line --read-only", [] { return std::make_unique<TV3Stores>(true); }, true},
  };
  // What the settings are, once: no cache of its own beyond 64 KiB, nothing compressed or
  // filtered, files rewritten on close unless read-only, damaged files read for recovery.
  TStoreSettings expected;
  expected.ReadOnly = false;
  expected.SaveOnClose = true;
  expected.ExpandedFileNames = true;
  expected.Compression = false;
  expected.AggressiveUpdate = false;
  expected.UseGrepMatch = false;
  expected.CacheSize = 65536;
  expected.CacheFrequency = 0;
  expected.Filter = "";
  expected.Recovery = true;
  EXPECT_EQ(V3StoreSettings(false), expected);
  expected.ReadOnly = true;
  EXPECT_EQ(V3StoreSettings(true), expected);

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TV3Stores> stores = c.make();
    EXPECT_EQ(stores->ReadOnly(), c.read_only);
    for (IV3Store* store :
         {&stores->QDBDetails(), &stores->QDBItems(), &stores->QDBHotkeys(), &stores->QDBNotes()}) {
      EXPECT_EQ(SettingsOf(Qdb(*store)), V3StoreSettings(c.read_only));
      EXPECT_EQ(store->FileName(), "");
    }
  }
}

TEST_F(SetupChecksTest, PathsAsWritten) {
  MakeFolders();
  TV3Stores stores;
  // A folder text ending in the separator gives a doubled one, which still opens the file. The
  // store expands the name as the system does: POSIX keeps the doubled separator, Windows folds it.
  const std::string doubled = v3_ + platform::kPathSeparator + platform::kPathSeparator;
  ASSERT_TRUE(RunSetupChecks(v3_ + platform::kPathSeparator, v4_, &stores).Ok());
  EXPECT_EQ(stores.QDBDetails().FileName(), platform::ExpandFileName(doubled + "brevillon.qdb"));
  EXPECT_EQ(stores.QDBNotes().FileName(), platform::ExpandFileName(doubled + "notes.qdb"));
  if (platform::kPathSeparator == '/') {
    EXPECT_EQ(stores.QDBDetails().FileName(), doubled + "brevillon.qdb");
    EXPECT_EQ(stores.QDBNotes().FileName(), doubled + "notes.qdb");
  }
  stores.Close();
}

// End to end: a version-3 folder made by the file builder, read through the real stores and
// written into a real database; every row and blob is checked.
struct TClip {
  std::string key;
  std::string details;
  std::optional<std::string> hotkey, note, payload;
  bool compressed = false;
  TStoredClip expected;  // RowID and CatID are filled in by the test
};

std::vector<TClip> Clips() {
  const std::string big = TextLikeData(70000, 7);  // three compressed blocks
  return {
      {"Alpha",
       DetailsItem({"Upper-case key", "68 KB", "01/02/2009", "Editor", "Text", ""}),
       HotkeyItem("Ctrl+A", '1', '0'),
       "a\nb\rc\r\n",
       big,
       true,
       {0, 0, "Upper-case key", "68 KB", "01/02/2009", "Editor", "Text", "", "Ctrl+A", 1,
        "a\r\nb\r\nc\r\n"}},
      {"alpha",
       DetailsItem({"lower-case key", "5 B", "", "", "Text", ""}),
       std::nullopt,
       std::nullopt,
       "lower",
       true,
       {0, 0, "lower-case key", "5 B", "", "", "Text", "", "", 0, ""}},
      {"beta",
       DetailsItem({"Empty payload", "0 B", "02/02/2009", "", "Text", "http://example.com/"}),
       HotkeyItem("Ctrl+B", '0', '1'),
       "x\0y"s,
       ""s,
       false,
       {0, 0, "Empty payload", "0 B", "02/02/2009", "", "Text", "http://example.com/", "Ctrl+B", 2,
        "x"}},
      {"delta",
       DetailsItem({"  Report 7  ", "", "", "", "", ""}, ' '),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       false,
       {0, 0, "Report 7", "", "", "", "", "", "", 0, ""}},
      {"gamma",
       DetailsItem({"O'Brien \"q\"; x", "9 B", "", "", "Text", ""}),
       std::nullopt,
       "\r\n",
       "'; DROP TABLE Blobs; --"s + '\0',
       false,
       {0, 0, "O'Brien \"q\"; x", "9 B", "", "", "Text", "", "", 0, "\r\n"}},
  };
}

TEST(EndToEnd, BuilderMadeFolderThroughTheStoresIntoTheDatabase) {
  struct TCase {
    const char* name;
    bool optional_files;  // hotkeys.qdb and notes.qdb present
    bool read_only;
  };
  for (const TCase c :
       {TCase{"all four files", true, false}, TCase{"optional files missing", false, false},
        TCase{"optional files missing, read-only", false, true}}) {
    SCOPED_TRACE(c.name);
    TTestDir dir;
    const std::string v3 = dir.File("v3"), v4 = dir.File("v4");
    std::filesystem::create_directories(v3);
    std::filesystem::create_directories(v4);
    CreateSampleV4(v4 + "/brevillon.db3", {"Inbox", "Work"});

    // Every file is case-sensitive, so that "Alpha" and "alpha" are two clips.
    std::vector<TBuildItem> details{CaseSensitiveItem()}, items{CaseSensitiveItem()},
        hotkeys{CaseSensitiveItem()}, notes{CaseSensitiveItem()};
    std::vector<TClip> clips = Clips();
    for (const TClip& clip : clips) {
      details.push_back({clip.key, clip.details});
      if (clip.payload) items.push_back({clip.key, *clip.payload, false, clip.compressed});
      if (clip.hotkey) hotkeys.push_back({clip.key, *clip.hotkey});
      if (clip.note) notes.push_back({clip.key, *clip.note});
    }
    // Records of clips that are gone are never read.
    items.push_back({"omega", "orphan payload"});
    hotkeys.push_back({"zeta", HotkeyItem("Ctrl+Z", '1', '1')});
    TBuildOptions cs;
    cs.CaseSensitive = true;
    WriteQdb(v3 + "/brevillon.qdb", details, cs);
    WriteQdb(v3 + "/clipdata.qdb", items, cs);
    if (c.optional_files) {
      WriteQdb(v3 + "/hotkeys.qdb", hotkeys, cs);
      WriteQdb(v3 + "/notes.qdb", notes, cs);
    }
    const auto before = FolderFiles(v3);

    TV3Stores stores(c.read_only);
    const TSetupResult setup = RunSetupChecks(v3, v4, &stores);
    ASSERT_EQ(setup.Message, "");
    ASSERT_EQ(setup.Categories.size(), 2u);
    ITransferView view;
    const TTransferReport report =
        RunCheckedTransfer(view, stores.Sources(), v4, setup.Categories[1]);
    EXPECT_EQ(report.End, TTransferEnd::kDone);
    EXPECT_EQ(report.Written, 5);
    stores.Close();

    // The rows come in the stores' key order.
    std::stable_sort(clips.begin(), clips.end(), [](const TClip& a, const TClip& b) {
      return platform::CompareKeys(a.key, b.key, true) < 0;
    });
    const std::vector<TStoredClip> rows = ReadStoredClips(v4 + "/brevillon.db3");
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(v4 + "/brevillon.db3");
    ASSERT_EQ(rows.size(), clips.size());
    std::size_t blob = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(clips[i].key);
      TStoredClip expected = clips[i].expected;
      expected.RowID = rows[i].RowID;
      expected.CatID = 2;
      if (!c.optional_files) {
        expected.HotkeyChars.clear();
        expected.HotkeyAction = 0;
        expected.Notes.clear();
      }
      EXPECT_EQ(rows[i].Name, expected.Name);
      EXPECT_EQ(rows[i].CatID, expected.CatID);
      EXPECT_EQ(rows[i].Size, expected.Size);
      EXPECT_EQ(rows[i].Date, expected.Date);
      EXPECT_EQ(rows[i].Window, expected.Window);
      EXPECT_EQ(rows[i].Type, expected.Type);
      EXPECT_EQ(rows[i].URL, expected.URL);
      EXPECT_EQ(rows[i].HotkeyChars, expected.HotkeyChars);
      EXPECT_EQ(rows[i].HotkeyAction, expected.HotkeyAction);
      EXPECT_EQ(rows[i].Notes, expected.Notes);
      if (!clips[i].payload) continue;
      ASSERT_LT(blob, blobs.size());
      EXPECT_EQ(blobs[blob].ClipID, rows[i].RowID);
      const std::optional<std::string> item =
          clips[i].payload->empty() ? std::nullopt : clips[i].payload;
      EXPECT_EQ(blobs[blob].Item, item);
      ++blob;
    }
    EXPECT_EQ(blob, blobs.size());

    // A read-only run leaves the folder as it was; otherwise the missing files now exist.
    if (c.read_only) {
      EXPECT_EQ(FolderFiles(v3), before);
    } else {
      EXPECT_TRUE(platform::FileExists(v3 + "/hotkeys.qdb"));
      EXPECT_TRUE(platform::FileExists(v3 + "/notes.qdb"));
    }
  }
}

}  // namespace
