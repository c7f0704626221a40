// Widget tests of the main window: real button clicks on an offscreen TForm1 whose message
// boxes and folder dialog are answered through their seams. The version-3 stores are
// in-memory fakes with injectable failures; the version-4 database is a real SQLite file.
#include "app/window/form1.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_stream.h"
#include "platform/message_pump.h"
#include "tests/support/sample_v4.h"
#include "tests/support/temp_dir.h"

namespace {

// The contents of the fake version-3 files, by full path: key -> item bytes.
using TFakeFile = std::map<std::string, std::string>;
// A function-local static shared by every fake store and the fixture. init fills it with the
// version-3 contents, a store copies a file's map in on open and writes it back on close, so a
// later open of the same path sees what the last close wrote.
std::map<std::string, TFakeFile>& FakeFiles() {
  static std::map<std::string, TFakeFile> files;
  return files;
}

// An in-memory store over FakeFiles(): opening a missing file creates it empty, closing
// writes the items back (and counts the close). Failures can be injected on open, on close
// and on the n-th Get.
class TFakeStore final : public IWindowStore {
 public:
  // When set, the next open throws this text before the file is taken, which leaves the store
  // without a file.
  std::optional<std::string> fail_open;
  // When set, a close throws this text after the name is already cleared, so the store still ends
  // without a file and closes is not counted.
  std::optional<std::string> fail_close;
  // Compared with the post-incremented Get counter, so 1 makes the second Get throw.
  int fail_get_at = -1;  // 0-based number of the Get call that throws
  // Called at the start of every Get, before the injected failure, so a test can act in the middle
  // of a run.
  std::function<void()> on_get;
  int closes = 0;

  // Changing the name first closes the current file, then opens the new one; an empty name only
  // closes. Setting the name already held does nothing, so a second "Next>>" on the same folder
  // neither rewrites nor reloads the file.
  void SetFileName(const std::string& name) override {
    if (name == name_) return;
    if (!name_.empty()) {
      // The name is taken out before the close can throw, so a failed close is not retried by a
      // later SetFileName or by the window's destruction.
      const std::string closing = std::exchange(name_, std::string());
      if (fail_close) throw std::runtime_error(*fail_close);
      FakeFiles()[closing] = items_;
      ++closes;
    }
    if (name.empty()) return;
    if (fail_open) throw std::runtime_error(*fail_open);
    // operator[] adds an empty entry for a path never written, which is how opening a missing file
    // creates it empty.
    items_ = FakeFiles()[name];
    name_ = name;
    // For an empty file begin equals end, so CurrentKey gives an empty string.
    current_ = items_.begin();
  }
  std::string FileName() const override { return name_; }
  std::int32_t ItemCount() const override { return static_cast<std::int32_t>(items_.size()); }

  void First() override {
    // Unlike Next, First refuses an empty file with an error that names it.
    if (items_.empty()) throw std::runtime_error("File " + name_ + " is empty");
    current_ = items_.begin();
  }
  void Next() override {
    // Never moves past the last item; it stays there, which is where Eof turns true.
    if (std::next(current_) != items_.end()) ++current_;
  }
  // True while on the last item, not after it: with a, b and c it becomes true after First and two
  // Next calls, and it is never true for an empty file.
  bool Eof() const override { return !items_.empty() && std::next(current_) == items_.end(); }
  std::string CurrentKey() const override {
    return current_ == items_.end() ? std::string() : current_->first;
  }
  bool Find(const std::string& key) override {
    const auto found = items_.find(key);
    if (found == items_.end()) return false;
    current_ = found;
    return true;
  }
  void Get(TMemoryStream& stream) override {
    // on_get runs and gets_ counts before the failure check, so the failing call is counted too.
    if (on_get) on_get();
    if (gets_++ == fail_get_at) throw std::runtime_error("Cannot read the item");
    const std::string& bytes = current_->second;
    stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    // Rewound so the reader starts at the item's first byte.
    stream.SetPosition(0);
  }

 private:
  std::string name_;
  TFakeFile items_;
  // items_ is declared above, so it is constructed first and end() here refers to the live map.
  TFakeFile::iterator current_ = items_.end();
  int gets_ = 0;
};

// A details item with the clip's name in place and everything else filler.
std::string DetailsItem(const std::string& name) {
  // Zero bytes with the name written over the same number of them at offset 50; the item stays 688
  // bytes long while the name fits.
  std::string item(688, '\0');
  item.replace(50, name.size(), name);
  return item;
}

}  // namespace

// QtTest calls init before and cleanup after each private slot, so each test starts with fresh
// files and a fresh version-4 database.
class TForm1Test : public QObject {
  Q_OBJECT

 private:
  // One window over fake stores, with its messages captured and its controls at hand.
  struct TWindow {
    // Filled by the factory in the order the window asks for stores; the pointers stay valid while
    // form owns the stores.
    std::vector<TFakeStore*> stores;  // details, items, hotkeys, notes
    QStringList messages;             // "info: text" or "error: text", in order
    std::unique_ptr<TForm1> form;

    TWindow() {
      // The factory keeps a raw pointer to each store before handing ownership to the window, so
      // tests can inject failures and read the counters.
      form = std::make_unique<TForm1>([this] {
        auto store = std::make_unique<TFakeStore>();
        stores.push_back(store.get());
        return store;
      });
      form->SetMessageSink([this](TMessageKind kind, const std::string& text) {
        messages << (kind == TMessageKind::kError ? "error: " : "info: ") +
                        QString::fromStdString(text);
      });
      // Shown so that isVisible on the panel and the progress bar reports their own state;
      // children of a hidden window are never visible.
      form->show();
    }
    template <class T>
    T* Get(const char* name) const {
      T* control = form->findChild<T*>(QString::fromLatin1(name));
      // A renamed control stops the whole run here instead of causing a null dereference later.
      if (control == nullptr) qFatal("no control %s", name);
      return control;
    }
    QLineEdit* Box35() const { return Get<QLineEdit>("txtDataDir35"); }
    QLineEdit* Box40() const { return Get<QLineEdit>("txtDataDir40"); }
    QPushButton* Next() const { return Get<QPushButton>("Button1"); }
    QPushButton* Start() const { return Get<QPushButton>("Button4"); }
    QWidget* Panel() const { return Get<QWidget>("Panel1"); }
    QComboBox* Cats() const { return Get<QComboBox>("cboCats"); }
    QLabel* Status() const { return Get<QLabel>("Label4"); }
    QProgressBar* Progress() const { return Get<QProgressBar>("ProgressBar1"); }

    // A real mouse click is ignored by a disabled button, which the tests use to check that a
    // disabled button starts nothing.
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void SetFolders(const std::string& v3, const std::string& v4) {
      Box35()->setText(QString::fromStdString(v3));
      Box40()->setText(QString::fromStdString(v4));
    }
  };

  QTemporaryDir settings_dir_;
  std::unique_ptr<TTestDir> dir_;
  std::string v3_;  // a complete version-3 folder: clips a, b, c
  std::string v4_;  // a version-4 folder with the categories Inbox, Work, Home

  // Writes the DataDir value, or removes it for an invalid QVariant, under the same organization,
  // application and group the window reads; initTestCase has pointed the user-scope path at a
  // temporary folder first.
  static void WriteDataDir(const QVariant& value) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "TORNIV", "Brevillon");
    settings.beginGroup("Settings");
    if (value.isValid()) {
      settings.setValue("DataDir", value);
    } else {
      settings.remove("DataDir");
    }
  }

  // Brings the window to Category choice on the prepared folders.
  static void PassSetup(TWindow& window, const std::string& v3, const std::string& v4) {
    window.SetFolders(v3, v4);
    window.Click(window.Next());
    QVERIFY(window.Panel()->isVisible());
    // Cleared so that each test compares only the messages its own steps cause.
    window.messages.clear();
  }

 private slots:
  void initTestCase() {
    QVERIFY(settings_dir_.isValid());
    // Must happen before any QSettings object is made, so that settings go to the temporary
    // folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
    // Routes the window's passes over pending events to Qt's event loop, as main.cpp does.
    platform::SetMessagePump([] { QCoreApplication::processEvents(); });
  }

  void init() {
    // The fake contents are keyed by the same paths as the empty real files below: the window
    // checks that the real files exist, and the fake stores supply what is in them.
    FakeFiles().clear();
    dir_ = std::make_unique<TTestDir>();
    v3_ = dir_->Path() + "/v3";
    v4_ = dir_->Path() + "/v4";
    QVERIFY(QDir().mkpath(QString::fromStdString(v3_)));
    QVERIFY(QDir().mkpath(QString::fromStdString(v4_)));
    for (const char* name : {"brevillon.qdb", "clipdata.qdb", "hotkeys.qdb", "notes.qdb"}) {
      WriteFileBytes(v3_ + "/" + name, "");
    }
    // Clip b has no clip data and is the only one with a note; hotkeys stays empty.
    FakeFiles()[v3_ + "/brevillon.qdb"] = {
        {"a", DetailsItem("Alpha")}, {"b", DetailsItem("Bravo")}, {"c", DetailsItem("Charlie")}};
    // The length argument keeps the embedded zero byte, where a plain literal would end.
    FakeFiles()[v3_ + "/clipdata.qdb"] = {{"a", "payload a"}, {"c", std::string("c\0c", 3)}};
    FakeFiles()[v3_ + "/hotkeys.qdb"] = {};
    FakeFiles()[v3_ + "/notes.qdb"] = {{"b", "note\nb"}};
    // The categories get the internal IDs 1, 2 and 3 in this order, as
    // nextWithWrongV4FolderThenCorrected checks.
    CreateSampleV4(v4_ + "/brevillon.db3", {"Inbox", "Work", "Home"});
  }

  void cleanup() { dir_.reset(); }

  void formCreateReadsDataDir_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("string") << QVariant(QStringLiteral("/data/brevillon")) << "/data/brevillon";
    QTest::newRow("missing") << QVariant() << "";
    // A stored value that is not a string fills both boxes with empty text, as a missing one does.
    QTest::newRow("not a string") << QVariant(QStringList{"a", "b"}) << "";
  }
  void formCreateReadsDataDir() {
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    WriteDataDir(stored);
    TWindow window;
    QCOMPARE(window.Box35()->text(), expected);
    QCOMPARE(window.Box40()->text(), expected);
    QCOMPARE(window.form->windowTitle(), QStringLiteral("Brevillon 3.x to 4.x Data Transfer"));
  }

  void browseSetsTheChosenFolderAndCancelKeepsTheText() {
    TWindow window;
    window.SetFolders("/start/three", "/start/four");
    QString seen_title;
    QString seen_directory;
    std::optional<QString> answer;
    window.form->FolderDialog1().SetChooser(
        [&](QWidget*, const QString& title, QString& directory) {
          seen_title = title;
          seen_directory = directory;
          // With no answer set the chooser reports Cancel, which must leave the box's text as it
          // was.
          if (!answer) return false;
          directory = *answer;
          return true;
        });

    window.Click(window.Get<QPushButton>("Button2"));
    QCOMPARE(seen_title, QStringLiteral("Browse for Folder"));
    // The dialog starts in the folder the box names.
    QCOMPARE(seen_directory, QStringLiteral("/start/three"));
    QCOMPARE(window.Box35()->text(), QStringLiteral("/start/three"));

    answer = QStringLiteral("/chosen/four");
    window.Click(window.Get<QPushButton>("Button3"));
    QCOMPARE(seen_directory, QStringLiteral("/start/four"));
    QCOMPARE(window.Box40()->text(), QStringLiteral("/chosen/four"));
    // Browsing for the version-4 folder leaves the version-3 box alone.
    QCOMPARE(window.Box35()->text(), QStringLiteral("/start/three"));
  }

  void nextWithoutClipdataOpensNothing() {
    // With one of the four version-3 files missing, no store is given a file name at all.
    QVERIFY(QFile::remove(QString::fromStdString(v3_ + "/clipdata.qdb")));
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    QCOMPARE(window.messages, QStringList{"info: Cannot Locate Brevillon 3.x Data Files"});
    for (TFakeStore* store : window.stores) QCOMPARE(store->FileName(), std::string());
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
  }

  void nextWithWrongV4FolderThenCorrected() {
    TWindow window;
    // A folder text ending in a separator gives a doubled one in the file names.
    window.SetFolders(v3_ + "/", dir_->Path());
    window.Click(window.Next());
    QCOMPARE(window.messages, QStringList{"info: Cannot Locate Brevillon 4.x Database"});
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
    const std::vector<std::string> names = {"brevillon.qdb", "clipdata.qdb", "hotkeys.qdb",
                                            "notes.qdb"};
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The stores keep these files although the version-4 check failed; the second press names
      // the same files, so the fake neither rewrites nor reloads them.
      QCOMPARE(window.stores[i]->FileName(), v3_ + "//" + names[i]);
    }

    window.messages.clear();
    // Only the version-4 folder changes; the version-3 text still ends in a separator.
    window.Box40()->setText(QString::fromStdString(v4_));
    window.Click(window.Next());
    QCOMPARE(window.messages, QStringList{});
    QVERIFY(window.Panel()->isVisible());
    QVERIFY(!window.Next()->isEnabled());
    QCOMPARE(window.form->Version4Folder(), v4_);
    QCOMPARE(window.Cats()->count(), 3);
    // Each entry is the category's name followed by its internal ID, and nothing is selected until
    // the user picks one.
    QCOMPARE(window.Cats()->itemText(0), QStringLiteral("Inbox - InternalID:1"));
    QCOMPARE(window.Cats()->itemText(1), QStringLiteral("Work - InternalID:2"));
    QCOMPARE(window.Cats()->itemText(2), QStringLiteral("Home - InternalID:3"));
    QCOMPARE(window.Cats()->currentIndex(), -1);
    QVERIFY(!window.Cats()->isEditable());
  }

  void nextWithUnreadableCategories() {
    // A file that exists but is not a database passes the locate step and fails only when the
    // categories are read.
    WriteFileBytes(v4_ + "/brevillon.db3", "this is not a database, just some text bytes");
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    QCOMPARE(window.messages, QStringList{"info: Error retrieving category list"});
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
    QCOMPARE(window.Cats()->count(), 0);
  }

  void nextWithAStoreThatCannotOpen() {
    TWindow window;
    // stores[2] is the hotkeys store; stores[3] must stay without a file, so opening stops at the
    // first failure and the thrown text becomes the message.
    window.stores[2]->fail_open = "The file is corrupt";
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    QCOMPARE(window.messages, QStringList{"error: The file is corrupt"});
    QCOMPARE(window.stores[3]->FileName(), std::string());
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
  }

  void startTransferWithoutThenWithAChoice() {
    TWindow window;
    PassSetup(window, v3_, v4_);
    window.Box40()->setText("/edited/after/next");  // the run keeps the captured folder

    window.Click(window.Start());
    QCOMPARE(window.messages, QStringList{"info: Please select a category"});
    QVERIFY(window.Start()->isEnabled());
    QCOMPARE(window.Status()->text(), QString());
    QVERIFY(!window.Progress()->isVisible());

    window.messages.clear();
    // Index 1 is Work, whose internal ID 2 every written clip must carry.
    window.Cats()->setCurrentIndex(1);
    window.Click(window.Start());
    QCOMPARE(window.messages, QStringList{"info: Finished inserting: 3 items"});
    QCOMPARE(window.Status()->text(), QStringLiteral("3 items inserted ..."));
    // The label is wide enough to show the whole count text.
    QVERIFY(window.Status()->width() >= window.Status()->sizeHint().width());
    QVERIFY(!window.Start()->isEnabled());
    QVERIFY(window.Progress()->isVisible());
    QCOMPARE(window.Progress()->maximum(), 3);
    QCOMPARE(window.Progress()->value(), 3);

    const std::string db = v4_ + "/brevillon.db3";
    const std::vector<TStoredClip> clips = ReadStoredClips(db);
    QCOMPARE(clips.size(), std::size_t{3});
    const std::vector<std::string> names = {"Alpha", "Bravo", "Charlie"};
    for (std::size_t i = 0; i < clips.size(); ++i) {
      QCOMPARE(clips[i].Name, names[i]);
      QCOMPARE(clips[i].CatID, std::int64_t{2});
    }
    // The note's line feed is written as a carriage return and line feed.
    QCOMPARE(clips[1].Notes, std::string("note\r\nb"));
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db);
    // Only a and c have clip data, so there are two blobs, each tied to its own clip's row.
    QCOMPARE(blobs.size(), std::size_t{2});
    QCOMPARE(blobs[0].Item, std::optional<std::string>("payload a"));
    QCOMPARE(blobs[0].ClipID, std::optional<std::int64_t>(clips[0].RowID));
    QCOMPARE(blobs[1].Item, std::optional<std::string>(std::string("c\0c", 3)));
    QCOMPARE(blobs[1].ClipID, std::optional<std::int64_t>(clips[2].RowID));
  }

  void failureDuringTheRunLeavesStartDisabled() {
    TWindow window;
    PassSetup(window, v3_, v4_);
    window.stores[0]->fail_get_at = 1;  // the second details item
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());
    // Alpha is written and the read of Bravo throws: the error box shows the thrown text, the
    // label keeps the count, and the window stays open with both buttons disabled.
    QCOMPARE(window.messages, QStringList{"error: Cannot read the item"});
    QCOMPARE(window.Status()->text(), QStringLiteral("1 items inserted ..."));
    QVERIFY(!window.Start()->isEnabled());
    QVERIFY(!window.Next()->isEnabled());
    QVERIFY(window.form->isVisible());
    // Only the clip written before the failure is in the database.
    QCOMPARE(ReadStoredClips(v4_ + "/brevillon.db3").size(), std::size_t{1});

    window.Click(window.Start());  // disabled: no second run
    QCOMPARE(window.messages.size(), 1);
  }

  void closingClosesEveryStoreAndShowsFailures() {
    TWindow window;
    PassSetup(window, v3_, v4_);
    // stores[1] is the items store.
    window.stores[1]->fail_close = "The drive is full";
    // close() still succeeds: the failure is shown rather than thrown, and every other store
    // closes.
    QVERIFY(window.form->close());
    QCOMPARE(window.messages, QStringList{"error: The drive is full"});
    for (TFakeStore* store : window.stores) QCOMPARE(store->FileName(), std::string());
    QCOMPARE(window.stores[0]->closes, 1);
    // The fake throws before counting, yet its name was already cleared, so it has no file
    // afterwards.
    QCOMPARE(window.stores[1]->closes, 0);
    QCOMPARE(window.stores[2]->closes, 1);
    QCOMPARE(window.stores[3]->closes, 1);

    window.form.reset();  // nothing left to close
    // The destructor finds no store with a file left, so it shows nothing further.
    QCOMPARE(window.messages.size(), 1);
  }

  void inputDuringTheRun() {
    TWindow window;
    PassSetup(window, v3_, v4_);
    int dialogs = 0;
    window.form->FolderDialog1().SetChooser([&](QWidget*, const QString&, QString&) {
      ++dialogs;
      return false;
    });
    TFakeStore* details = window.stores[0];
    bool closed_during_run = false;
    // Runs inside the run's read of clip b, so both the click and the close arrive while the
    // transfer is in progress.
    details->on_get = [&] {
      if (details->CurrentKey() != "b") return;
      window.Click(window.Get<QPushButton>("Button2"));  // still responds
      window.form->close();                              // waits for the run
      // Records whether the details store lost its file during the run; it must not.
      closed_during_run = details->FileName().empty();
    };
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());
    // The browse dialog opened once, during the run.
    QCOMPARE(dialogs, 1);
    QVERIFY(!closed_during_run);
    // All three clips are written although a close was requested halfway through.
    QCOMPARE(ReadStoredClips(v4_ + "/brevillon.db3").size(), std::size_t{3});
    QCoreApplication::sendPostedEvents();  // the close that waited for the run
    QVERIFY(!window.form->isVisible());
    // Each store is closed exactly once, after the run.
    for (TFakeStore* store : window.stores) QCOMPARE(store->closes, 1);
  }
};

// Makes main create the application and run every private slot of TForm1Test.
QTEST_MAIN(TForm1Test)
#include "form1_test.moc"
