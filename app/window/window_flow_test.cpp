// The window flow through a fake view (no toolkit): the states and what each shows, every
// event in every state, the questions and their answers, the password tries, and closes and
// stop requests during a run. Real stores over QDB files made by the builder, and a real
// version-4 database.
#include "app/window/window_flow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/run/program_version.h"
#include "app/run/run_record.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/sample/sample_v4.h"
#include "app/v4/target_database.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/stop_request.h"
#include "platform/utf8_path.h"
#include "qdb/testing/file_bytes.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/cli_samples.h"
#include "tests/support/fake_window_view.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/other_reader.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace {

// A details item with the clip's name in place and everything else filler.
std::string DetailsItem(const std::string& name) {
  std::string item(688, '\0');
  item.replace(50, name.size(), name);
  return item;
}

// Texts no box of the window may carry: table names and row ids are for the command line.
void ExpectPlainWords(const std::string& text) {
  for (const char* word : {"CLIPDATA", "Blobs", "row id", "rows "}) {
    EXPECT_EQ(text.find(word), std::string::npos) << word << " in: " << text;
  }
}

// The files of a folder (our lock file aside) with their bytes and modification times.
using TFolderFiles = std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>;
TFolderFiles FolderFiles(const std::string& folder) {
  TFolderFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(folder))) {
    const std::string name = TextOf(entry.path().filename());
    if (!entry.is_regular_file() || name == kRunLockFileName) continue;
    files[name] = {ReadFileBytes(TextOf(entry.path())), entry.last_write_time()};
  }
  return files;
}

// Sets the modification times of the four version-3 files 400 days back, so that a rewrite
// shows in them whatever the clock's resolution.
void AgeVersion3Files(const std::string& v3) {
  for (const char* name : {kDetailsFileName, kItemsFileName, kHotkeysFileName, kNotesFileName}) {
    const std::filesystem::path file = PathOf(DataFilePath(v3, name));
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) - std::chrono::hours(24 * 400));
  }
}

constexpr TControl kSetupControls[] = {TControl::kTxtDataDir35, TControl::kButton2,
                                       TControl::kTxtDataDir40, TControl::kButton3,
                                       TControl::kButton1};
constexpr TControl kChoiceControls[] = {TControl::kCboCats, TControl::kChkFast, TControl::kButton4};

// A store that, each time it closes a file (which rewrites it), notes whether the version-3
// folder's lock was still held then.
class TLockWatchingStore final : public IV3Store {
 public:
  TLockWatchingStore(std::unique_ptr<IV3Store> inner, std::vector<bool>& closes)
      : inner_(std::move(inner)), closes_(closes) {}
  void SetFileName(const std::string& name) override {
    const std::string before = inner_->FileName();
    if (!before.empty() && name != before) {
      platform::TRunLock probe;
      const std::string folder = before.substr(0, before.find_last_of(platform::kPathSeparator));
      closes_.push_back(probe.LockOwnFile(FolderLockPath(folder)) == platform::TLockResult::kHeld);
    }
    inner_->SetFileName(name);
  }
  std::string FileName() const override { return inner_->FileName(); }
  std::int32_t ItemCount() const override { return inner_->ItemCount(); }
  void SetPasswordHandler(const TStorePasswords::TAnswer& handler) override {
    inner_->SetPasswordHandler(handler);
  }
  std::optional<std::string> ConflictCopy() const override { return inner_->ConflictCopy(); }
  void LeaveFileAsItIs() override { inner_->LeaveFileAsItIs(); }
  void First() override { inner_->First(); }
  void Next() override { inner_->Next(); }
  bool Eof() const override { return inner_->Eof(); }
  std::string CurrentKey() const override { return inner_->CurrentKey(); }
  bool Find(const std::string& key) override { return inner_->Find(key); }
  void Get(TMemoryStream& stream) override { inner_->Get(stream); }
  std::string SourceName() const override { return inner_->SourceName(); }
  std::optional<std::string> Damage() const override { return inner_->Damage(); }
  bool CurrentRecovered() const override { return inner_->CurrentRecovered(); }

 private:
  std::unique_ptr<IV3Store> inner_;
  std::vector<bool>& closes_;
};

class WindowFlowTest : public ::testing::Test {
 protected:
  TTestDir dir_;
  std::string v3_ = DataFilePath(dir_.Path(), "v3");
  std::string v4_ = DataFilePath(dir_.Path(), "v4");
  std::string db_ = TargetDatabasePath(v4_);
  std::string data_dir_;
  TFakeWindowView view_;
  std::vector<IV3Store*> stores_;  // details, items, hotkeys, notes
  // Per file a store closed: whether the version-3 folder's lock was held then.
  std::vector<bool> closes_;
  std::unique_ptr<TWindowFlow> flow_;

  void SetUp() override {
    platform::ClearStopRequest();
    std::filesystem::create_directories(v3_);
    std::filesystem::create_directories(v4_);
    WriteQdb(
        DataFilePath(v3_, kDetailsFileName),
        {{"a", DetailsItem("Alpha")}, {"b", DetailsItem("Bravo")}, {"c", DetailsItem("Charlie")}});
    WriteQdb(DataFilePath(v3_, kItemsFileName), {{"a", "payload a"}, {"c", "payload c"}});
    WriteQdb(DataFilePath(v3_, kHotkeysFileName), {});
    WriteQdb(DataFilePath(v3_, kNotesFileName), {{"b", "note b"}});
    CreateSampleV4(db_, {"Inbox", "Work", "Home"});
    data_dir_ = v3_;
  }
  void TearDown() override { flow_.reset(); }
  // The window gone (its stores closed, their files rewritten) and a new view that has shown
  // nothing, over the files as they are now (for a table's cases, or a second run).
  void DropWindow() {
    TearDown();
    view_ = TFakeWindowView();
    stores_.clear();
    closes_.clear();
  }
  // A new window to come over the fixture's files as SetUp made them (for a table's cases).
  void Fresh() {
    DropWindow();
    std::filesystem::remove_all(v3_);
    std::filesystem::remove_all(v4_);
    SetUp();
  }

  // The window, created with the stored DataDir; both boxes then name the version-3 folder.
  void Open() {
    const TStoreFactory own = DefaultStoreFactory();
    flow_ = std::make_unique<TWindowFlow>(
        view_,
        [this, own]() -> std::unique_ptr<IV3Store> {
          auto store = std::make_unique<TLockWatchingStore>(own(), closes_);
          stores_.push_back(store.get());
          return store;
        },
        [this](const std::string& name) { return name == "DataDir" ? data_dir_ : ""; });
    view_.flow = flow_.get();
    flow_->Create();
  }
  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> files;
    for (IV3Store* store : stores_) files.push_back(store->FileName());
    return files;
  }
  // The window opened, the version-4 box filled in, and "Next>>" pressed.
  void OpenAndNext() {
    Open();
    view_.SetText(TControl::kTxtDataDir40, v4_);
    flow_->Button1Click();
  }
  // "Next>>" on a fresh window over the files spoil changed, refused: its one box (null, the
  // failures recorded, when there is not exactly one), the window still in Setup.
  const TFakeWindowView::TBox* NextRefusedAfter(const std::function<void()>& spoil) {
    Fresh();
    spoil();
    OpenAndNext();
    EXPECT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(flow_->State(), TWindowState::kSetup);
    return view_.boxes.size() == 1 ? &view_.boxes[0] : nullptr;
  }
  void ToChoice() {
    OpenAndNext();
    ASSERT_EQ(flow_->State(), TWindowState::kCategoryChoice);
  }
  void Choose(int index) { view_.selected = index; }
  void ToFinished() {
    ToChoice();
    Choose(1);
    flow_->Button4Click();
    ASSERT_EQ(flow_->State(), TWindowState::kFinished);
  }
  void ToFailed() {
    ToChoice();
    ExecSampleSql(db_,
                  "CREATE TRIGGER refuse BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) FROM "
                  "CLIPDATA) >= 1 BEGIN SELECT RAISE(ABORT, 'the disk said no'); END;");
    Choose(0);
    flow_->Button4Click();
    ASSERT_EQ(flow_->State(), TWindowState::kFailed);
  }
  // kClips clips with payloads in place of the three: more than one transaction of the run
  // takes.
  static constexpr int kClips = 1100;
  void WriteManyClips() {
    std::vector<TBuildItem> details, items;
    for (int k = 0; k < kClips; ++k) {
      char key[8];
      std::snprintf(key, sizeof key, "k%04d", k);
      details.push_back({key, DetailsItem("clip " + std::string(key))});
      items.push_back({key, "payload " + std::string(key)});
    }
    WriteQdb(DataFilePath(v3_, kDetailsFileName), details);
    WriteQdb(DataFilePath(v3_, kItemsFileName), items);
  }
  // What the controls show: enabled ones, whether the panel and the bar are shown, and the
  // default button.
  void ExpectControls(bool setup, bool choice, bool panel) {
    for (TControl control : kSetupControls) {
      EXPECT_EQ(view_.At(control).Enabled, setup) << static_cast<int>(control);
    }
    for (TControl control : kChoiceControls) {
      EXPECT_EQ(view_.At(control).Enabled, choice) << static_cast<int>(control);
    }
    EXPECT_EQ(view_.At(TControl::kPanel1).Shown, panel);
  }
};

// Every caption of the window and of its boxes has one access key, no two alike on one window
// or box, and reads as the system's text; OK and Cancel have Enter and Escape instead.
TEST(WindowTexts, OneAccessKeyPerCaptionAndNoTwoAlikeOnAPage) {
  using namespace window_msg;
  const struct {
    const char* page;
    std::vector<std::pair<const char*, const char*>> captions;  // (caption, as it reads)
  } pages[] = {
      {"the window",
       {{kLabel1, "Brevillon 3.x Data Folder:"},
        {kBrowse, "Browse..."},
        {kLabel2, "Brevillon 4.x Data Folder:"},
        {kBrowseV4, "Browse..."},
        {kNext, "Next>>"},
        {kLabel3, "Choose which category to import to:"},
        {kFast, "Fast transfer"},
        {kStart, "Start Transfer"}}},
      {"the stop question",
       {{kStopAfterClip, "Stop after this clip"}, {kLetItFinish, "Let it finish"}}},
      {"clips already there", {{kSkipThem, "Skip them"}, {kWriteAllAgain, "Write them all again"}}},
      {"damaged data", {{kTransferReadable, "Transfer what can be read"}}},
      {"the password dialog", {{kPasswordPrompt, "Password for %s:"}}},
      {"a message with details", {{kDetails, "Details..."}}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page);
    std::string keys;
    for (const auto& [caption, reads] : page.captions) {
      const std::string text = caption;
      EXPECT_EQ(std::count(text.begin(), text.end(), '&'), 1) << text;
      EXPECT_EQ(PlainText(text), reads);
      const char key = AccessKey(text);
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(key))) << text;
      EXPECT_EQ(keys.find(key), std::string::npos) << "twice on the page: " << key;
      keys += key;
    }
  }
  for (const char* text : {kOk, kCancel}) EXPECT_EQ(AccessKey(text), 0) << text;
  EXPECT_EQ(AccessKey("Save &&more"), 0);
  EXPECT_EQ(PlainText("Save &&more"), "Save &more");
  // A file name's own '&' is shown, not taken for the prompt's key.
  const std::string prompt = PasswordPrompt("/home/ann/Tom & Jerry/brevillon.qdb");
  EXPECT_EQ(PlainText(prompt), "Password for /home/ann/Tom & Jerry/brevillon.qdb:");
  EXPECT_EQ(AccessKey(prompt), 'p');
}

TEST_F(WindowFlowTest, CreateFillsCaptionsAndBothBoxesFromDataDir) {
  data_dir_ = "/data/brevillon";
  Open();
  EXPECT_EQ(view_.Text(TControl::kTxtDataDir35), "/data/brevillon");
  EXPECT_EQ(view_.Text(TControl::kTxtDataDir40), "/data/brevillon");
  // Each caption with its access key, as the window's texts give them.
  const std::pair<TControl, const char*> captions[] = {
      {TControl::kLabel1, window_msg::kLabel1},
      {TControl::kButton2, window_msg::kBrowse},
      {TControl::kLabel2, window_msg::kLabel2},
      {TControl::kButton3, window_msg::kBrowseV4},
      {TControl::kButton1, window_msg::kNext},
      {TControl::kLabel3, window_msg::kLabel3},
      {TControl::kChkFast, window_msg::kFast},
      {TControl::kButton4, window_msg::kStart},
      {TControl::kProgressBar1, window_msg::kProgressName}};
  for (const auto& [control, caption] : captions) {
    EXPECT_EQ(view_.Text(control), caption) << static_cast<int>(control);
  }
  EXPECT_EQ(PlainText(view_.Text(TControl::kButton1)), "Next>>");
  EXPECT_EQ(PlainText(view_.Text(TControl::kButton4)), "Start Transfer");
  EXPECT_EQ(PlainText(view_.Text(TControl::kButton2)), "Browse...");
  EXPECT_EQ(PlainText(view_.Text(TControl::kButton3)), "Browse...");
  EXPECT_EQ(PlainText(view_.Text(TControl::kLabel3)), "Choose which category to import to:");
  EXPECT_EQ(view_.Label4(), "");
  EXPECT_EQ(flow_->State(), TWindowState::kSetup);
  ExpectControls(true, false, false);
  EXPECT_FALSE(view_.At(TControl::kProgressBar1).Shown);
  EXPECT_EQ(view_.default_button, TControl::kButton1);
}

// Each state's controls: Setup has the folders, CategoryChoice the panel (the folders now
// fixed), Running, Finished and Failed nothing at all.
TEST_F(WindowFlowTest, EachStateShowsItsControls) {
  ToChoice();
  ExpectControls(false, true, true);
  EXPECT_EQ(view_.default_button, TControl::kButton4);
  EXPECT_EQ(view_.list, (std::vector<std::string>{"Inbox - InternalID:1", "Work - InternalID:2",
                                                  "Home - InternalID:3"}));
  EXPECT_FALSE(view_.At(TControl::kProgressBar1).Shown);

  bool seen_running = false;
  view_.on_pass = [&](int) {
    if (seen_running) return;
    seen_running = true;
    EXPECT_EQ(flow_->State(), TWindowState::kRunning);
    ExpectControls(false, false, true);
    EXPECT_TRUE(view_.At(TControl::kProgressBar1).Shown);
    EXPECT_EQ(view_.Label4(), "1 items inserted ...");
    EXPECT_EQ(view_.progress_done, 1);
    EXPECT_EQ(view_.progress_total, 3);
  };
  Choose(1);
  flow_->Button4Click();
  EXPECT_TRUE(seen_running);
  EXPECT_EQ(flow_->State(), TWindowState::kFinished);
  ExpectControls(false, false, true);
  EXPECT_EQ(view_.Label4(), "3 items inserted ...");
  EXPECT_EQ(view_.progress_done, 3);
}

// Every event in every state: what is not the state's to do is ignored (no box, no dialog, no
// change); what is, happens.
TEST_F(WindowFlowTest, EventsInEveryState) {
  enum class TEvent { kBrowse3, kBrowse4, kNext, kStart, kEnter };
  const struct {
    TWindowState state;
    TEvent event;
    bool acts;
  } cases[] = {
      {TWindowState::kSetup, TEvent::kBrowse3, true},
      {TWindowState::kSetup, TEvent::kBrowse4, true},
      {TWindowState::kSetup, TEvent::kStart, false},
      {TWindowState::kCategoryChoice, TEvent::kBrowse3, false},
      {TWindowState::kCategoryChoice, TEvent::kBrowse4, false},
      {TWindowState::kCategoryChoice, TEvent::kNext, false},
      {TWindowState::kRunning, TEvent::kBrowse3, false},
      {TWindowState::kRunning, TEvent::kBrowse4, false},
      {TWindowState::kRunning, TEvent::kNext, false},
      {TWindowState::kRunning, TEvent::kStart, false},
      {TWindowState::kRunning, TEvent::kEnter, false},
      {TWindowState::kFinished, TEvent::kBrowse3, false},
      {TWindowState::kFinished, TEvent::kNext, false},
      {TWindowState::kFinished, TEvent::kStart, false},
      {TWindowState::kFinished, TEvent::kEnter, false},
      {TWindowState::kFailed, TEvent::kBrowse4, false},
      {TWindowState::kFailed, TEvent::kNext, false},
      {TWindowState::kFailed, TEvent::kStart, false},
      {TWindowState::kFailed, TEvent::kEnter, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << ", event "
                                    << static_cast<int>(c.event));
    DropWindow();
    std::filesystem::remove(db_);
    CreateSampleV4(db_, {"Inbox", "Work", "Home"});
    view_.folder_answers = {std::string("/chosen")};
    auto fire = [&] {
      const std::size_t boxes = view_.boxes.size();
      const std::size_t asks = view_.folder_asks.size();
      const std::size_t rows = ReadStoredClips(db_).size();
      const TWindowState before = flow_->State();
      switch (c.event) {
        case TEvent::kBrowse3:
          flow_->Button2Click();
          break;
        case TEvent::kBrowse4:
          flow_->Button3Click();
          break;
        case TEvent::kNext:
          flow_->Button1Click();
          break;
        case TEvent::kStart:
          flow_->Button4Click();
          break;
        case TEvent::kEnter:
          flow_->DefaultAction();
          break;
      }
      const bool acted = view_.boxes.size() != boxes || view_.folder_asks.size() != asks ||
                         ReadStoredClips(db_).size() != rows || flow_->State() != before;
      EXPECT_EQ(acted, c.acts);
    };
    switch (c.state) {
      case TWindowState::kSetup:
        Open();
        fire();
        if (c.acts) {
          const TControl box =
              c.event == TEvent::kBrowse3 ? TControl::kTxtDataDir35 : TControl::kTxtDataDir40;
          EXPECT_EQ(view_.folder_asks.back(),
                    std::make_pair(std::string("Browse for Folder"), v3_));
          EXPECT_EQ(view_.Text(box), "/chosen");
        }
        break;
      case TWindowState::kCategoryChoice:
        ToChoice();
        fire();
        break;
      case TWindowState::kRunning: {
        ToChoice();
        bool fired = false;
        view_.on_pass = [&](int) {
          if (fired) return;
          fired = true;
          fire();
        };
        Choose(0);
        flow_->Button4Click();
        EXPECT_TRUE(fired);
        EXPECT_EQ(ReadStoredClips(db_).size(), 3u);
        break;
      }
      case TWindowState::kFinished:
        ToFinished();
        fire();
        break;
      case TWindowState::kFailed:
        ToFailed();
        fire();
        break;
    }
  }
}

TEST_F(WindowFlowTest, EnterPressesTheStatesDefaultButton) {
  Open();
  view_.SetText(TControl::kTxtDataDir40, v4_);
  flow_->DefaultAction();  // "Next>>"
  EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
  flow_->DefaultAction();  // "Start Transfer", with no category chosen
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Text, "Please select a category");
  EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
  Choose(2);
  flow_->DefaultAction();
  EXPECT_EQ(flow_->State(), TWindowState::kFinished);
  EXPECT_EQ(ReadStoredClips(db_).size(), 3u);
  EXPECT_EQ(ReadStoredClips(db_)[0].CatID, 3);
}

TEST_F(WindowFlowTest, NextChecksBothFoldersInTheWindowsOrder) {
  const struct {
    const char* title;
    std::function<void()> spoil;
    std::string message;
    bool stores_open;
  } cases[] = {
      {"no clipdata.qdb", [this] { std::filesystem::remove(DataFilePath(v3_, kItemsFileName)); },
       "Cannot Locate Brevillon 3.x Data Files", false},
      {"no brevillon.db3", [this] { std::filesystem::remove(db_); },
       "Cannot Locate Brevillon 4.x Database", true},
      {"no Categories table", [this] { ExecSampleSql(db_, "DROP TABLE Categories"); },
       "Error retrieving category list", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const TFakeWindowView::TBox* box = NextRefusedAfter(c.spoil);
    if (box == nullptr) continue;
    // The whole texts are those of MessagesKeyPartsAndKinds below.
    EXPECT_EQ(box->Text.rfind(c.message, 0), 0u) << box->Text;
    ExpectControls(true, false, false);
    // The stores it opened were closed (their files left as they were) while the folder was
    // still locked, and then the folders' locks were given back: another transfer may have
    // them now.
    EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
    EXPECT_EQ(closes_, std::vector<bool>(c.stores_open ? 4 : 0, true));
    TRunLocks other;
    EXPECT_EQ(other.Take(v3_, v4_), "");
  }
  // After the message, a corrected folder goes through.
  std::filesystem::remove(db_);
  CreateSampleV4(db_, {"Inbox"});
  flow_->Button1Click();
  EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
}

// A version-3 folder on a read-only medium is refused as one, never as "another transfer":
// the window rewrites the files when it closes, and the box says what leaves them as they are.
TEST_F(WindowFlowTest, NextRefusesAFolderThatCannotBeWritten) {
  TSmallFileSystem medium(256);
  if (!medium.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  for (const auto& entry : std::filesystem::directory_iterator(v3_)) {
    std::filesystem::copy_file(entry.path(), medium.File(entry.path().filename().string()));
  }
  ASSERT_TRUE(medium.RemountReadOnly());
  data_dir_ = medium.Path();
  OpenAndNext();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Text.find("The version-3 folder " + medium.Path() +
                                     " cannot be written (Read-only file system): the window "
                                     "rewrites the version-3 files there when it closes. Nothing "
                                     "was written."),
            0u)
      << view_.boxes[0].Text;
  EXPECT_NE(view_.boxes[0].Text.find("brevillon-transfer-cli --read-only"), std::string::npos);
  EXPECT_EQ(flow_->State(), TWindowState::kSetup);
  EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
  EXPECT_FALSE(platform::FileExists(DatabaseLockPath(v4_)));
}

// The faults of the fault matrix (tests/support/fault_matrix.h) that "Next>>" meets, through
// the flow as each view shows them: one box that starts with the command line's words, names
// the file or folder by its full path, says why and what to do, and the window stays in Setup.
TEST_F(WindowFlowTest, FaultMatrixCellsInTheWindow) {
  const auto words = [](std::string_view file, std::string_view fault) {
    for (const TFaultCell& cell : kFaultMatrix) {
      if (cell.Program == kCli && cell.File == file && cell.Fault == fault) {
        return std::pair{std::string(cell.FirstWords), std::string(cell.NextStep)};
      }
    }
    ADD_FAILURE() << "no cell " << file << ": " << fault;
    return std::pair{std::string(), std::string()};
  };
  const auto replace = [](const std::string& path, const std::string& text) {
    std::filesystem::remove_all(path);
    WriteFileBytes(path, text);
  };
  // Names within a name's limit, the whole over the longest path Linux takes (4096).
  std::string too_long = dir_.Path();
  while (too_long.size() <= 4096) too_long += platform::kPathSeparator + std::string(200, 'p');
  const struct {
    std::string_view file, fault;
    std::function<void()> spoil;
    std::string named, reason, next;  // next: the window's own next step, when it differs
  } cases[] = {
      {"version-3 folder", "a file, not a folder", [&] { replace(v3_, "x"); }, v3_,
       "is a file, not a folder", "fill in the box"},
      {"version-3 folder", "path too long", [&] { data_dir_ = too_long; }, too_long,
       "its path is too long for the system", ""},
      {"brevillon.qdb", "a folder, not a file",
       [&] {
         std::filesystem::remove(DataFilePath(v3_, kDetailsFileName));
         std::filesystem::create_directory(DataFilePath(v3_, kDetailsFileName));
       },
       DataFilePath(v3_, kDetailsFileName), "is a folder, where the file belongs",
       "fill in the box"},
      {"notes.qdb", "a folder, not a file",
       [&] {
         std::filesystem::remove(DataFilePath(v3_, kNotesFileName));
         std::filesystem::create_directory(DataFilePath(v3_, kNotesFileName));
       },
       DataFilePath(v3_, kNotesFileName), "it is a folder, where a file belongs", ""},
      {"brevillon.qdb", "not a QDB file",
       [&] { replace(DataFilePath(v3_, kDetailsFileName), "my notes\n"); },
       DataFilePath(v3_, kDetailsFileName), "is corrupt", ""},
      {"brevillon.db3", "a folder, not a file",
       [&] {
         std::filesystem::remove(db_);
         std::filesystem::create_directory(db_);
       },
       db_, "is a folder, where the file belongs", "fill in the box"},
      {"brevillon.db3", "a text file", [&] { replace(db_, "no database\n"); }, db_,
       "is not a database", ""},
      {"brevillon.db3", "an empty file", [&] { replace(db_, ""); }, db_, "is an empty file", ""},
      {"brevillon.db3", "no Categories table", [&] { ExecSampleSql(db_, "DROP TABLE Categories"); },
       db_, "no such table: Categories", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + std::string(c.fault));
    const TFakeWindowView::TBox* box = NextRefusedAfter(c.spoil);
    if (box == nullptr) continue;
    const std::string& text = box->Text;
    const auto [first, next] = words(c.file, c.fault);
    EXPECT_EQ(text.rfind(first, 0), 0u) << text;
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find(c.next.empty() ? next : c.next), std::string::npos) << text;
  }
}

// A window that wrote no clip leaves the four version-3 files exactly as they were when it
// closes (bytes and modification times), as the command line does after a run that wrote
// nothing; once a transfer wrote clips, closing rewrites them (also after a refused "Next>>").
TEST_F(WindowFlowTest, NothingWrittenLeavesTheVersion3FilesAsTheyWere) {
  const struct {
    const char* title;
    std::function<void()> act;
    bool rewritten;
  } cases[] = {
      {"Next>> refused: no brevillon.db3",
       [this] {
         std::filesystem::remove(db_);
         flow_->Button1Click();
         ASSERT_EQ(flow_->State(), TWindowState::kSetup);
       },
       false},
      {"Next>> refused: no Categories table",
       [this] {
         ExecSampleSql(db_, "DROP TABLE Categories");
         flow_->Button1Click();
         ASSERT_EQ(flow_->State(), TWindowState::kSetup);
       },
       false},
      {"closed while choosing the category",
       [this] {
         flow_->Button1Click();
         ASSERT_EQ(flow_->State(), TWindowState::kCategoryChoice);
       },
       false},
      {"Next>> refused, then a transfer",
       [this] {
         const std::string kept = ReadFileBytes(db_);
         std::filesystem::remove(db_);
         flow_->Button1Click();
         ASSERT_EQ(flow_->State(), TWindowState::kSetup);
         WriteFileBytes(db_, kept);
         flow_->Button1Click();
         ASSERT_EQ(flow_->State(), TWindowState::kCategoryChoice);
         Choose(0);
         flow_->Button4Click();
         ASSERT_EQ(flow_->State(), TWindowState::kFinished);
         ASSERT_EQ(ReadStoredClips(db_).size(), 3u);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fresh();
    AgeVersion3Files(v3_);
    const TFolderFiles before = FolderFiles(v3_);
    Open();
    view_.SetText(TControl::kTxtDataDir40, v4_);
    c.act();
    EXPECT_TRUE(flow_->CloseRequested());
    EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
    const TFolderFiles after = FolderFiles(v3_);
    if (!c.rewritten) {
      EXPECT_EQ(after, before) << "a version-3 file changed";
      continue;
    }
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, file] : before) {
      EXPECT_NE(after.at(name).second, file.second) << name << " was not rewritten";
      EXPECT_EQ(ParseQdb(after.at(name).first).Entries.size(), ParseQdb(file.first).Entries.size())
          << name;
    }
  }
}

// A missing hotkeys.qdb or notes.qdb that "Next>>" creates empty is said in the command line's
// words: in a box of its own when "Next>>" goes through, after the refusal when it does not
// (the file stays as it was created).
TEST_F(WindowFlowTest, CreatedEmptyFilesAreSaid) {
  enum class TEnd { kThrough, kRefused, kFailed };
  const struct {
    const char* title;
    TEnd end;
  } cases[] = {{"Next>> goes through", TEnd::kThrough},
               {"Next>> refused", TEnd::kRefused},
               {"a later file cannot be opened", TEnd::kFailed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fresh();
    const std::string hotkeys = DataFilePath(v3_, kHotkeysFileName);
    const std::string notes = DataFilePath(v3_, kNotesFileName);
    std::filesystem::remove(hotkeys);
    std::filesystem::remove(notes);
    if (c.end == TEnd::kRefused) std::filesystem::remove(db_);
    // notes.qdb a folder: it cannot be opened after hotkeys.qdb was made.
    if (c.end == TEnd::kFailed) std::filesystem::create_directory(notes);
    Open();
    view_.SetText(TControl::kTxtDataDir40, v4_);
    flow_->Button1Click();
    const std::string said = c.end == TEnd::kFailed
                                 ? CreatedFileLine(hotkeys)
                                 : CreatedFileLine(hotkeys) + "\n" + CreatedFileLine(notes);
    EXPECT_NE(CreatedFileLine(notes).find("The version-3 folder had no notes.qdb: an empty " +
                                          notes + " was created"),
              std::string::npos);
    ASSERT_EQ(view_.boxes.size(), 1u);
    const std::string& text = view_.boxes[0].Text;
    switch (c.end) {
      case TEnd::kThrough:
        EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
        EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kInformation);
        EXPECT_EQ(text, said);
        break;
      case TEnd::kRefused:
      case TEnd::kFailed:
        EXPECT_EQ(flow_->State(), TWindowState::kSetup);
        EXPECT_EQ(view_.boxes[0].Kind,
                  c.end == TEnd::kRefused ? TMessageKind::kWarning : TMessageKind::kError);
        EXPECT_EQ(text.rfind(c.end == TEnd::kRefused ? setup_msg::kCannotLocateV4 : "The file", 0),
                  0u)
            << text;
        if (c.end == TEnd::kFailed) {
          EXPECT_NE(text.find(notes), std::string::npos) << text;
        }
        ASSERT_GE(text.size(), said.size());
        EXPECT_EQ(text.substr(text.size() - said.size()), said) << text;
        break;
    }
    if (c.end == TEnd::kRefused) {
      EXPECT_EQ(ReadFileBytes(notes).size(), 21u) << "the created file was rewritten";
    }
    EXPECT_TRUE(flow_->CloseRequested());
    EXPECT_TRUE(platform::FileExists(hotkeys));
    if (c.end != TEnd::kFailed) {
      EXPECT_TRUE(platform::FileExists(notes));
    }
  }
}

// The DataDir setting is named with the place it is kept, so that the user can change it.
TEST_F(WindowFlowTest, TheDataDirSettingIsNamedWithItsPlace) {
  data_dir_ = DataFilePath(dir_.Path(), "gone");
  Open();
  flow_->Button1Click();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_NE(view_.boxes[0].Text.find("comes from the DataDir setting (" +
                                     platform::SettingsPlace() + ")"),
            std::string::npos)
      << view_.boxes[0].Text;
}

// What the window says where the user must act, through the flow as each view shows it: the
// folder checks (which folder, which file, DataDir), a corrupt file (the corrupt-file sentence
// first, then what it means, what "Transfer what can be read" does and what can be recovered),
// and the password dialog's notice after a wrong password.
TEST_F(WindowFlowTest, MessagesKeyPartsAndKinds) {
  struct TMessageCase {
    const char* name;
    std::function<void()> prepare;  // before the window opens; the boxes then hold DataDir
    std::string v4_box;             // "{v4}" or "{v3}"
    bool start = false;             // then "Start Transfer" on the first category
    // Where the text is: a box of this kind, or a question.
    std::optional<TMessageKind> kind;
    std::string starts;              // "{v3}", "{v4}" stand for the folders
    std::vector<std::string> parts;  // after it, in this order
  };
  const std::string kSep(1, platform::kPathSeparator);
  const std::string corrupt =
      " is corrupt. Disable automatic backups and restore. That is: first turn off Brevillon 3's "
      "automatic backups, so that its next backup does not replace the good copy of this file "
      "with the damaged one; then restore the file from that backup.";
  const auto cut = [this](const char* name) {
    return [this, name] {
      const std::string path = DataFilePath(v3_, name);
      WriteFileBytes(path, ReadFileBytes(path).substr(0, 10));
    };
  };
  // clang-format off
  const TMessageCase cases[] = {
      {"no clipdata.qdb in the DataDir folder",
       [this] { std::filesystem::remove(DataFilePath(v3_, kItemsFileName)); }, "{v4}", false,
       TMessageKind::kWarning,
       "Cannot Locate Brevillon 3.x Data Files\n\nLooked in: {v3}\nMissing: clipdata.qdb\nThis "
       "folder comes from the DataDir setting (" + platform::SettingsPlace() +
           "). If the data is elsewhere, fill in the box "
       "\"Brevillon 3.x Data Folder:\" (or use \"Browse...\") with the folder that holds "
       "brevillon.qdb and clipdata.qdb.", {}},
      {"DataDir not set", [this] { data_dir_.clear(); }, "{v4}", false, TMessageKind::kWarning,
       "Cannot Locate Brevillon 3.x Data Files\n\nNo folder was given, and the DataDir setting "
       "is not set: fill in the box \"Brevillon 3.x Data Folder:\"", {}},
      {"no database in the DataDir folder", [] {}, "{v3}", false, TMessageKind::kWarning,
       "Cannot Locate Brevillon 4.x Database\n\nLooked in: {v3}\nMissing: brevillon.db3\nThis "
       "folder comes from the DataDir setting (" + platform::SettingsPlace() +
           "). If the data is elsewhere, fill in the box "
       "\"Brevillon 4.x Data Folder:\"", {}},
      {"a typed database folder without its file",
       [this] { std::filesystem::remove(db_); }, "{v4}", false, TMessageKind::kWarning,
       "Cannot Locate Brevillon 4.x Database\n\nLooked in: {v4}\nMissing: brevillon.db3\nIf the "
       "data is elsewhere, fill in the box", {}},
      {"brevillon.qdb of another kind (its magic)",
       [this] {
         TBuildOptions damaged;
         damaged.Magic = std::string("QDX\0", 4);
         WriteQdb(DataFilePath(v3_, kDetailsFileName), {}, damaged);
       },
       "{v4}", false, TMessageKind::kError, "", {"brevillon.qdb is corrupt"}},
      {"corrupt brevillon.qdb", cut(kDetailsFileName), "{v4}", false, TMessageKind::kError,
       "The file {v3}{/}brevillon.qdb" + corrupt,
       {"What is wrong: it cannot be opened at all", "nothing can be transferred",
        "Nothing can be recovered from it"}},
      {"notes.qdb cut short", cut(kNotesFileName), "{v4}", true, std::nullopt,
       "Some of the version-3 data cannot be read:\nThe file {v3}{/}notes.qdb" + corrupt,
       {"What is wrong: it cannot be opened at all", "Nothing can be recovered from it",
        "With \"Transfer what can be read\" the damaged files are left exactly as they are",
        "every clip is written without its note", "Transfer what can be read?"}},
      {"an item that cannot be read",
       [this] {
         TBuildItem damaged{"c", std::string("\xff\xff\x01", 3)};
         damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
         WriteQdb(DataFilePath(v3_, kItemsFileName), {{"a", "payload a"}, damaged});
       },
       "{v4}", true, std::nullopt,
       "Some of the version-3 data cannot be read:\nThe file {v3}{/}clipdata.qdb" + corrupt,
       {"1 item of it cannot be read", "qdb-tool salvage {v3}{/}clipdata.qdb OUT copies every "
        "entry that can still be read", "Clip 'c': its payload cannot be read",
        "- 1 clip is written without a part that cannot be read"}},
  };
  // clang-format on
  for (const TMessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.prepare();
    Open();
    auto fill = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair{"{v3}", v3_}, {"{v4}", v4_}, {"{/}", kSep}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
          text.replace(at, std::string(mark).size(), value);
        }
      }
      return text;
    };
    view_.SetText(TControl::kTxtDataDir40, fill(c.v4_box));
    flow_->Button1Click();
    if (c.start) {
      ASSERT_EQ(flow_->State(), TWindowState::kCategoryChoice) << view_.boxes.size();
      Choose(0);
      flow_->Button4Click();  // the question closed: cancel
    }
    std::string text;
    if (c.kind) {
      ASSERT_EQ(view_.boxes.size(), 1u);
      EXPECT_EQ(view_.boxes[0].Kind, *c.kind);
      text = view_.boxes[0].Text;
      EXPECT_EQ(flow_->State(), TWindowState::kSetup);
    } else {
      ASSERT_EQ(view_.questions.size(), 1u);
      text = view_.questions[0].Text;
      EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
      EXPECT_TRUE(ReadStoredClips(db_).empty());
    }
    EXPECT_EQ(text.rfind(fill(c.starts), 0), 0u) << text;
    std::size_t at = 0;
    for (const std::string& part : c.parts) {
      const std::size_t found = text.find(fill(part), at);
      EXPECT_NE(found, std::string::npos) << part << "\n" << text;
      if (found != std::string::npos) at = found;
    }
  }
}

// The folders are those of "Next>>": the boxes are disabled from then on, and even a box
// changed behind the flow's back does not reach the run.
TEST_F(WindowFlowTest, TheRunUsesTheFoldersCapturedByNext) {
  ToChoice();
  EXPECT_FALSE(view_.At(TControl::kTxtDataDir40).Enabled);
  EXPECT_FALSE(view_.At(TControl::kButton3).Enabled);
  view_.SetText(TControl::kTxtDataDir40, dir_.Path());
  Choose(0);
  flow_->Button4Click();
  EXPECT_EQ(ReadStoredClips(db_).size(), 3u);
}

// The password dialog: the notice says the last password did not open the file and how many
// tries are left; Cancel says why the transfer ended. The view's UTF-8 becomes version 3's
// Windows-1252 bytes; a character Windows-1252 lacks is refused in the dialog without costing a
// try.
TEST_F(WindowFlowTest, PasswordTries) {
  const std::string details = DataFilePath(v3_, kDetailsFileName);
  // After the third wrong password: the file, then what to do.
  const std::string invalid = "The password you have provided is invalid: " + details +
                              ". 3 passwords did not open it, and nothing was written. Check the "
                              "password (version 3's for this file; Caps Lock and the keyboard "
                              "layout matter), then try again.";
  const std::string wrong = "The last password did not open this file. ";
  const std::string snowman = kPasswordCharacterRefusal;
  const struct {
    const char* title;
    std::string password;  // the bytes the files are protected with
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> notices;
    std::string message;  // empty: "Next>>" succeeds
  } cases[] = {
      {"right at once", "s3cret", {"s3cret"}, {""}, ""},
      {"wrong then right", "s3cret", {"wrong", "s3cret"}, {"", wrong + "2 tries left."}, ""},
      {"three wrong",
       "s3cret",
       {"w1", "w2", "w3"},
       {"", wrong + "2 tries left.", wrong + "1 try left."},
       invalid},
      {"cancel",
       "s3cret",
       {std::nullopt},
       {""},
       "The transfer was cancelled: no password was given for " + details + "."},
      {"wrong then cancel",
       "s3cret",
       {"wrong", std::nullopt},
       {"", wrong + "2 tries left."},
       "The transfer was cancelled: no password was given for " + details + "."},
      {"letters beyond ASCII",
       "Caf\xE9 \x80"
       "5",
       {"Caf\xC3\xA9 \xE2\x82\xAC"
        "5"},
       {""},
       ""},
      {"the UTF-8 bytes are not the password",
       "Caf\xE9",
       {"Caf\xC3\x83\xC2\xA9", "Caf\xC3\xA9"},
       {"", wrong + "2 tries left."},
       ""},
      {"no Windows-1252 form: refused, no try lost",
       "Caf\xE9",
       {"w1", "\xE2\x98\x83", "w2", "w3"},
       {"", wrong + "2 tries left.", snowman + " 2 tries left.", wrong + "1 try left."},
       invalid},
      {"refused then cancel",
       "Caf\xE9",
       {"\xE2\x98\x83", std::nullopt},
       {"", snowman},
       "The transfer was cancelled: no password was given for " + details + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    DropWindow();
    TBuildOptions protect;
    protect.Password = c.password;
    WriteQdb(details, {{"a", DetailsItem("Alpha")}}, protect);
    WriteQdb(DataFilePath(v3_, kItemsFileName), {{"a", "payload a"}}, protect);
    WriteQdb(DataFilePath(v3_, kNotesFileName), {{"a", "note"}}, protect);
    view_.password_answers.assign(c.answers.begin(), c.answers.end());
    OpenAndNext();
    std::vector<std::string> notices;
    for (const auto& [file, notice] : view_.password_asks) {
      EXPECT_EQ(file, details);  // the other files open with the same password, unasked
      notices.push_back(notice);
    }
    EXPECT_EQ(notices, c.notices);
    if (c.message.empty()) {
      EXPECT_TRUE(view_.boxes.empty());
      EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
      EXPECT_FALSE(StoreFiles()[3].empty());
    } else {
      ASSERT_EQ(view_.boxes.size(), 1u);
      EXPECT_EQ(view_.boxes[0].Text, c.message);
      EXPECT_EQ(flow_->State(), TWindowState::kSetup);
      EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
    }
  }
}

// The question about clips already in the category, each answer (closing the box is Cancel).
TEST_F(WindowFlowTest, ClipsAlreadyThereAnswers) {
  ToFinished();  // three clips in "Work"
  const struct {
    const char* title;
    std::optional<int> answer;
    TWindowState state;
    std::size_t rows;
    std::string box;
  } cases[] = {
      {"skip them", 0, TWindowState::kFinished, 3,
       "Nothing to write: all 3 clips are already in category \"Work\"."},
      {"write them all again", 1, TWindowState::kFinished, 6, "Finished inserting: 3 items"},
      {"cancel", 2, TWindowState::kCategoryChoice, 3, ""},
      {"box closed", std::nullopt, TWindowState::kCategoryChoice, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    DropWindow();
    ExecSampleSql(db_, "DELETE FROM CLIPDATA WHERE rowid > 3; DELETE FROM Blobs WHERE rowid > 2");
    ToChoice();
    Choose(1);
    if (c.answer) view_.answers = {*c.answer};
    flow_->Button4Click();
    ASSERT_EQ(view_.questions.size(), 1u);
    EXPECT_EQ(view_.questions[0].Buttons,
              (std::vector<std::string>{window_msg::kSkipThem, window_msg::kWriteAllAgain,
                                        window_msg::kCancel}));
    EXPECT_EQ(view_.questions[0].Default, 2);
    EXPECT_EQ(view_.questions[0].Text.rfind("3 clips of 3 are already in category \"Work\"", 0),
              0u);
    EXPECT_EQ(flow_->State(), c.state);
    EXPECT_EQ(ReadStoredClips(db_).size(), c.rows);
    if (c.box.empty()) {
      EXPECT_TRUE(view_.boxes.empty());
      ExpectControls(false, true, true);  // the choice is open again
      EXPECT_EQ(view_.Label4(), "");
    } else {
      ASSERT_EQ(view_.boxes.size(), 1u);
      EXPECT_EQ(view_.boxes[0].Text.rfind(c.box, 0), 0u) << view_.boxes[0].Text;
    }
  }
}

// Damaged data: the question, and going on ends with one box that says what was lost and
// that the damaged file was left as it was.
TEST_F(WindowFlowTest, DamagedDataAnswers) {
  TBuildItem damaged{"c", std::string("\xff\xff\x01", 3)};
  damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
  WriteQdb(DataFilePath(v3_, kItemsFileName), {{"a", "payload a"}, damaged});
  ToChoice();
  Choose(0);
  flow_->Button4Click();  // the box closed: cancel
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_NE(view_.questions[0].Text.find("Clip 'c': its payload cannot be read"),
            std::string::npos);
  EXPECT_EQ(view_.questions[0].Buttons,
            (std::vector<std::string>{window_msg::kTransferReadable, window_msg::kCancel}));
  EXPECT_EQ(flow_->State(), TWindowState::kCategoryChoice);
  EXPECT_TRUE(ReadStoredClips(db_).empty());
  EXPECT_TRUE(view_.boxes.empty());

  view_.answers = {0};
  flow_->Button4Click();
  EXPECT_EQ(flow_->State(), TWindowState::kFinished);
  EXPECT_EQ(ReadStoredClips(db_).size(), 3u);
  ASSERT_EQ(view_.boxes.size(), 1u);
  const TFakeWindowView::TBox& box = view_.boxes[0];
  EXPECT_EQ(box.Kind, TMessageKind::kWarning);
  EXPECT_EQ(box.Text.rfind("Finished inserting: 3 items\nVerified: 3 clips and 1 payload", 0), 0u)
      << box.Text;
  EXPECT_NE(box.Text.find("1 clip was written without a part that could not be read"),
            std::string::npos)
      << box.Text;
  EXPECT_NE(box.Details.find("Clip 'c': written without its payload"), std::string::npos);
  ExpectPlainWords(box.Text);
}

TEST_F(WindowFlowTest, OneBoxEndsARunThatDidNotFail) {
  ToFinished();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kInformation);
  // The box ends by naming the run's record, which lists the rows written.
  const std::string record = RecordNamed(view_.boxes[0].Text);
  EXPECT_EQ(view_.boxes[0].Text,
            "Finished inserting: 3 items\nVerified: 3 clips and 2 payloads read back identical"
            "\n\n" +
                RecordSentence(record));
  EXPECT_EQ(view_.boxes[0].Details, "");
  const TRunRecord written = ReadRecord(record);
  EXPECT_EQ(written.Program, std::string("brevillon-transfer ") + kProgramVersion);
  EXPECT_EQ(written.Rows.size(), 3u);
  EXPECT_EQ(written.Category, "Work");
  EXPECT_EQ(written.Outcome, "done");
}

TEST_F(WindowFlowTest, AFailureWhileWritingEndsInOneErrorBox) {
  ToFailed();
  ASSERT_EQ(view_.boxes.size(), 1u);
  const TFakeWindowView::TBox& box = view_.boxes[0];
  EXPECT_EQ(box.Kind, TMessageKind::kError);
  EXPECT_EQ(box.Text.rfind("SQLite Error 19 - the disk said no\n\nThe transfer failed on the "
                           "database ",
                           0),
            0u)
      << box.Text;
  EXPECT_NE(box.Text.find("after 1 clip had been written into category \"Inbox\""),
            std::string::npos);
  ExpectPlainWords(box.Text);
  EXPECT_EQ(view_.Label4(), "1 items inserted ...");  // the last text it had
  EXPECT_EQ(ReadStoredClips(db_).size(), 1u);
}

// A database that refuses the clips (its text is not UTF-8) fails before writing: one error
// box, nothing written, and nothing more to start.
TEST_F(WindowFlowTest, ARefusalBeforeWritingEndsInFailed) {
  std::filesystem::remove(db_);
  CreateSampleV4(db_, {"Inbox"}, "UTF-16le");
  ToChoice();
  Choose(0);
  flow_->Button4Click();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kError);
  EXPECT_NE(view_.boxes[0].Text.find("Nothing was written."), std::string::npos);
  EXPECT_EQ(flow_->State(), TWindowState::kFailed);
  ExpectControls(false, false, true);
  EXPECT_TRUE(ReadStoredClips(db_).empty());
}

// Closing during the run asks; either answer closes the window after the run, and the stores
// are closed then (their files rewritten).
TEST_F(WindowFlowTest, CloseDuringTheRun) {
  const struct {
    const char* title;
    int answer;
    std::size_t rows;
    std::string box;
  } cases[] = {
      {"stop after this clip", 0, 1,
       "Finished inserting: 1 items\nVerified: 1 clip and 1 payload read back identical\n\n"
       "Stopped on request after 1 of 3 clips had been written into category \"Inbox\"; no clip "
       "was left half-written."},
      {"let it finish", 1, 3,
       "Finished inserting: 3 items\nVerified: 3 clips and 2 payloads read back identical"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    DropWindow();
    ExecSampleSql(db_, "DELETE FROM CLIPDATA; DELETE FROM Blobs");
    ToChoice();
    view_.answers = {c.answer};
    view_.on_pass = [&](int pass) {
      // A second close is not asked again.
      if (pass <= 2) {
        EXPECT_FALSE(flow_->CloseRequested());
      }
    };
    Choose(0);
    flow_->Button4Click();
    ASSERT_EQ(view_.questions.size(), 1u);
    EXPECT_EQ(view_.questions[0].Text, window_msg::kStopQuestion);
    EXPECT_EQ(view_.questions[0].Buttons,
              (std::vector<std::string>{window_msg::kStopAfterClip, window_msg::kLetItFinish}));
    EXPECT_EQ(ReadStoredClips(db_).size(), c.rows);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].Text.rfind(c.box, 0), 0u) << view_.boxes[0].Text;
    ExpectPlainWords(view_.boxes[0].Text);
    EXPECT_EQ(view_.close_calls, 1);
    EXPECT_TRUE(view_.closed);
    EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
  }
}

// A stop request from outside (SIGTERM, SIGHUP, logout): during the run it stops after the
// current clip without a question or a box, keeps its ending in the note, then the window
// closes; at rest it closes at once.
TEST_F(WindowFlowTest, StopRequests) {
  ToChoice();
  view_.on_pass = [&](int pass) {
    if (pass == 1) flow_->StopRequested();
  };
  Choose(0);
  flow_->Button4Click();
  EXPECT_TRUE(view_.questions.empty());
  EXPECT_TRUE(view_.boxes.empty());
  ASSERT_EQ(view_.kept.size(), 1u);
  EXPECT_EQ(view_.kept[0].Kind, TMessageKind::kWarning);
  EXPECT_NE(view_.kept[0].Text.find("Stopped on request"), std::string::npos) << view_.kept[0].Text;
  EXPECT_EQ(ReadStoredClips(db_).size(), 1u);
  EXPECT_EQ(ReadStoredBlobs(db_).size(), 1u);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));

  // The flag set by a signal handler is taken too, between two clips.
  DropWindow();
  ExecSampleSql(db_, "DELETE FROM CLIPDATA; DELETE FROM Blobs");
  ToChoice();
  view_.on_pass = [&](int pass) {
    if (pass == 2) platform::RequestStop();
  };
  flow_->Button4Click();  // no choice yet: only the request
  Choose(0);
  flow_->Button4Click();
  platform::ClearStopRequest();
  EXPECT_EQ(ReadStoredClips(db_).size(), 2u);
  EXPECT_TRUE(view_.closed);

  // At rest.
  DropWindow();
  ToChoice();
  flow_->StopRequested();
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
}

// Another program (Brevillon 4) holding the database's write lock on a connection of its own,
// from a successful Take until Release.
class THeldDatabase {
 public:
  explicit THeldDatabase(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  }
  ~THeldDatabase() {
    Release();
    sqlite3_close_v2(db_);
  }
  // Takes the lock if nobody writes now (no wait).
  bool Take() {
    held_ = held_ || sqlite3_exec(db_,
                                  "BEGIN IMMEDIATE; INSERT INTO Categories (CATNAME) "
                                  "VALUES ('held');",
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!held_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", 0, 0, 0);
    return held_;
  }
  bool Held() const { return held_; }
  void Release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

// While another program holds the database, the run waits and the window lives: it goes on
// passing over its messages, and after a second the label says why the run waits; the label
// is back to the count once the wait is over.
TEST_F(WindowFlowTest, WaitForTheDatabaseIsShownThenCleared) {
  ToChoice();
  THeldDatabase held(db_);
  ASSERT_TRUE(held.Take());
  std::vector<std::string> labels;
  view_.on_pass = [&](int) {
    labels.push_back(view_.Label4());
    if (view_.Label4() == transfer_msg::kWaitingForDatabase) held.Release();
  };
  Choose(1);
  flow_->Button4Click();
  ASSERT_EQ(flow_->State(), TWindowState::kFinished);
  const auto waiting =
      std::find(labels.begin(), labels.end(), std::string(transfer_msg::kWaitingForDatabase));
  ASSERT_NE(waiting, labels.end());
  // Before it, passes of the wait with the label as it was; after it, the count.
  EXPECT_EQ(labels.front(), window_msg::kPleaseWait);
  ASSERT_NE(waiting + 1, labels.end());
  EXPECT_EQ(*(waiting + 1), "1 items inserted ...");
  EXPECT_EQ(std::count(labels.begin(), labels.end(), *waiting), 1);
  EXPECT_EQ(view_.Label4(), "3 items inserted ...");
  EXPECT_TRUE(view_.questions.empty());
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kInformation);
  EXPECT_EQ(ReadStoredClips(db_).size(), 3u);
}

// A database another program holds all the time the run waits, before anything is written:
// the box gives the engine's message, then who most likely holds it, that nothing was written
// and what to do.
TEST_F(WindowFlowTest, ADatabaseHeldBeforeWritingSaysWhoAndWhatToDo) {
  ToChoice();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  Choose(1);
  flow_->Button4Click();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
  EXPECT_EQ(flow_->State(), TWindowState::kFailed);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kError);
  EXPECT_EQ(view_.boxes[0].Text.rfind("SQLite Error 5 - ", 0), 0u) << view_.boxes[0].Text;
  EXPECT_NE(view_.boxes[0].Text.find("\n\n" + DatabaseBusyLine(false, TAdvice::kWindow)),
            std::string::npos)
      << view_.boxes[0].Text;
  EXPECT_TRUE(ReadStoredClips(db_).empty());
}

// Closing the window while the run waits for a database another program holds asks at once,
// and "Stop after this clip" ends the run as stopped without waiting further: whole clips only,
// and "Skip them" afterwards gives the database of a run that was never stopped.
TEST_F(WindowFlowTest, StopWhileAnotherProgramHoldsTheDatabase) {
  // More clips than one transaction takes, so that the run commits before its end and the
  // other program gets the lock in the middle of the run.
  WriteManyClips();
  auto again = [this] {
    DropWindow();
    ToChoice();
    Choose(1);
  };
  // A run never stopped, for comparison.
  ToChoice();
  Choose(1);
  flow_->Button4Click();
  ASSERT_EQ(flow_->State(), TWindowState::kFinished);
  const std::vector<TStoredClip> clean_clips = ReadStoredClips(db_);
  const std::vector<TStoredBlob> clean_blobs = ReadStoredBlobs(db_);
  ASSERT_EQ(clean_clips.size(), static_cast<std::size_t>(kClips));
  flow_.reset();
  std::filesystem::remove(db_);
  CreateSampleV4(db_, {"Inbox", "Work", "Home"});

  again();
  THeldDatabase held(db_);
  int asked_at_pass = 0;
  view_.answers = {0};  // Stop after this clip
  view_.on_pass = [&](int pass) {
    // The lock is taken as soon as the run has committed clips (not during the scan before
    // them); the next pass is in the run's wait.
    if (!held.Held()) {
      if (view_.Label4() != window_msg::kPleaseWait) held.Take();
    } else if (asked_at_pass == 0) {
      asked_at_pass = pass;
      EXPECT_FALSE(flow_->CloseRequested());
    }
  };
  flow_->Button4Click();
  ASSERT_TRUE(held.Held());
  ASSERT_NE(asked_at_pass, 0);
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.questions[0].Text, window_msg::kStopQuestion);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kWarning);
  EXPECT_NE(view_.boxes[0].Text.find("Stopped on request after "), std::string::npos)
      << view_.boxes[0].Text;
  EXPECT_TRUE(view_.closed);
  held.Release();
  const std::vector<TStoredClip> stopped_clips = ReadStoredClips(db_);
  ASSERT_GT(stopped_clips.size(), 0u);
  ASSERT_LT(stopped_clips.size(), static_cast<std::size_t>(kClips));
  // Whole clips: each row with its payload linked.
  const std::vector<TStoredBlob> stopped_blobs = ReadStoredBlobs(db_);
  ASSERT_EQ(stopped_blobs.size(), stopped_clips.size());
  for (std::size_t i = 0; i < stopped_clips.size(); ++i) {
    EXPECT_EQ(stopped_clips[i], clean_clips[i]);
    EXPECT_EQ(stopped_blobs[i], clean_blobs[i]);
  }

  again();
  view_.answers = {0};  // Skip them
  flow_->Button4Click();
  ASSERT_EQ(flow_->State(), TWindowState::kFinished);
  EXPECT_EQ(ReadStoredClips(db_), clean_clips);
  EXPECT_EQ(ReadStoredBlobs(db_), clean_blobs);
}

// Closing the window while a commit of the run waits for another program's reader: the run
// then holds the write lock, and no other program could read or write while a person reads a
// box, so no question opens until the commit is through; then it is asked, and meanwhile a
// third connection reads and could write.
TEST_F(WindowFlowTest, StopQuestionWaitsForACommitThatWaitsForAReader) {
  // More clips than one transaction takes: the run commits in the middle of its clips.
  WriteManyClips();
  ToChoice();
  Choose(1);
  TOtherReader reader(db_);
  ASSERT_TRUE(reader.Take());  // reading from before the run on
  int closed_at_pass = 0;
  int passes_in_commit = 0;
  bool read_while_asked = false;
  bool could_write_while_asked = false;
  view_.answers = {0};  // Stop after this clip
  view_.on_pass = [&](int pass) {
    if (!reader.Held() || ReadsNow(db_)) return;
    // The run's commit waits for the reader, holding the write lock (no fresh reader gets in).
    ++passes_in_commit;
    if (closed_at_pass == 0) {
      closed_at_pass = pass;
      EXPECT_FALSE(flow_->CloseRequested());
    }
    EXPECT_TRUE(view_.questions.empty()) << "a box opened while the run held the write lock";
    if (passes_in_commit == 5) reader.Release();
  };
  view_.on_ask = [&] {
    read_while_asked = ReadsNow(db_);
    could_write_while_asked = WritesNow(db_);
  };
  flow_->Button4Click();
  ASSERT_NE(closed_at_pass, 0) << "no commit waited for the reader";
  EXPECT_EQ(passes_in_commit, 5);
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.questions[0].Text, window_msg::kStopQuestion);
  EXPECT_TRUE(read_while_asked);
  EXPECT_TRUE(could_write_while_asked);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_NE(view_.boxes[0].Text.find("Stopped on request after "), std::string::npos)
      << view_.boxes[0].Text;
  EXPECT_TRUE(view_.closed);
  // Whole clips: the commit that waited went through, every row with its payload.
  const std::vector<TStoredClip> clips = ReadStoredClips(db_);
  ASSERT_GT(clips.size(), 0u);
  ASSERT_LT(clips.size(), static_cast<std::size_t>(kClips));
  EXPECT_EQ(ReadStoredBlobs(db_).size(), clips.size());
}

// Closing the window during the check before writing asks the stop question; "Stop after
// this clip" ends the check at the next clip with nothing written, in the stopped ending.
TEST_F(WindowFlowTest, CloseDuringTheCheckBeforeWritingWritesNothing) {
  WriteManyClips();  // the check passes over the window's messages every 256 clips
  ToChoice();
  Choose(1);
  view_.answers = {0};  // Stop after this clip
  view_.on_pass = [&](int pass) {
    if (pass == 1) {
      EXPECT_FALSE(flow_->CloseRequested());
    }
  };
  flow_->Button4Click();
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.questions[0].Text, window_msg::kStopQuestion);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kWarning);
  EXPECT_EQ(view_.boxes[0].Text.rfind("Stopped during the check before writing: nothing was "
                                      "written.",
                                      0),
            0u)
      << view_.boxes[0].Text;
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(ReadStoredClips(db_).empty());
  EXPECT_TRUE(ReadStoredBlobs(db_).empty());
}

// A close while "Next>>" waits in the password dialog follows once "Next>>" has ended.
// Version-3 files that another program saved while the window had them open are left as that
// program saved them: after a transfer one warning names every copy saved (what the other
// program added is not in the transfer); with nothing transferred the window rewrites nothing,
// so there is no copy and nothing to say.
TEST_F(WindowFlowTest, FilesChangedBehindTheWindowsBackGiveOneWarning) {
  const struct {
    const char* title;
    bool transfer;
    const char* says;
    const char* never;
  } cases[] = {
      {"no transfer", false, "", ""},
      {"after a transfer", true,
       "What the other program added is not in this transfer: close that program, start the "
       "transfer again and choose to skip the clips already there",
       "Nothing was transferred"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fresh();
    if (c.transfer) {
      ToFinished();
    } else {
      ToChoice();
    }
    view_.boxes.clear();
    for (const char* name : {kDetailsFileName, kNotesFileName}) {
      const std::filesystem::path file = PathOf(DataFilePath(v3_, name));
      std::filesystem::last_write_time(
          file, std::filesystem::last_write_time(file) - std::chrono::hours(24 * 400));
    }
    const TFolderFiles saved = FolderFiles(v3_);
    EXPECT_TRUE(flow_->CloseRequested());
    if (!c.transfer) {
      EXPECT_TRUE(view_.boxes.empty());
      EXPECT_EQ(FolderFiles(v3_), saved) << "the other program's files changed";
      continue;
    }
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].Kind, TMessageKind::kWarning);
    const std::string& text = view_.boxes[0].Text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one paragraph: " << text;
    EXPECT_EQ(text.rfind("2 version-3 files changed on disk while this window was open", 0), 0u)
        << text;
    const std::string details_copy = DataFilePath(v3_, std::string("1.") + kDetailsFileName);
    const std::string notes_copy = DataFilePath(v3_, std::string("1.") + kNotesFileName);
    EXPECT_NE(text.find("saved beside them as " + details_copy + " and " + notes_copy + "."),
              std::string::npos)
        << text;
    EXPECT_TRUE(std::filesystem::exists(PathOf(details_copy)));
    EXPECT_TRUE(std::filesystem::exists(PathOf(notes_copy)));
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find(c.never), std::string::npos) << text;
    EXPECT_EQ(text.find("during the transfer"), std::string::npos) << text;
  }
}

TEST_F(WindowFlowTest, CloseDuringNextFollowsIt) {
  TBuildOptions protect;
  protect.Password = "s3cret";
  WriteQdb(DataFilePath(v3_, kDetailsFileName), {{"a", DetailsItem("Alpha")}}, protect);
  view_.password_answers = {std::string("s3cret")};
  view_.on_password = [&] {
    EXPECT_FALSE(flow_->CloseRequested());
    flow_->Button1Click();  // a second press meanwhile is ignored
  };
  OpenAndNext();
  EXPECT_EQ(view_.password_asks.size(), 1u);
  EXPECT_TRUE(view_.questions.empty());  // no run: nothing to ask
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(StoreFiles(), std::vector<std::string>(4));
}

}  // namespace
