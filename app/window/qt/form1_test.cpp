// Widget tests of the main window: real button clicks on an offscreen TForm1 with its
// message boxes and folder dialog answered through their seams, over version-3 folders made
// with the QDB builder, the program's own stores and a real version-4 database.
#include "app/window/qt/form1.h"

#include <sqlite3.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/run/transfer_report.h"
#include "app/sample/sample_v4.h"
#include "app/window/ending_note.h"
#include "app/window/window_flow.h"
#include "platform/memory_stream.h"
#include "platform/message_pump.h"
#include "platform/settings_ini.h"
#include "qdb/store_passwords.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/fault_matrix.h"
#include "tests/support/other_reader.h"
#include "tests/support/small_fs.h"
#include "tests/support/store_settings.h"
#include "tests/support/temp_dir.h"

namespace {

// A store that reads its file's main items at open and can fail on close; it stands in for
// the real one where a failure must be forced whatever the machine allows.
class TFailingCloseStore final : public IV3Store {
 public:
  std::optional<std::string> fail_close;
  int closes = 0;

  void SetFileName(const std::string& name) override {
    if (!name_.empty()) {
      name_.clear();
      if (fail_close) throw std::runtime_error(*fail_close);
      ++closes;
    }
    if (name.empty()) return;
    for (const TParsedEntry& entry : ParseQdb(ReadFileBytes(name)).Entries) {
      if ((entry.Flags & 1) == 0) keys_.push_back(entry.Key);
    }
    name_ = name;
  }
  std::string FileName() const override { return name_; }
  std::int32_t ItemCount() const override { return static_cast<std::int32_t>(keys_.size()); }
  void First() override {}
  void Next() override {}
  bool Eof() const override { return true; }
  std::string CurrentKey() const override { return keys_.empty() ? "" : keys_.front(); }
  bool Find(const std::string&) override { return false; }
  void Get(TMemoryStream&) override {}

 private:
  std::string name_;
  std::vector<std::string> keys_;
};

// A details item with the clip's name in place and everything else filler.
std::string DetailsItem(const std::string& name) {
  std::string item(688, '\0');
  item.replace(50, name.size(), name);
  return item;
}

// A hotkey item: the characters and the two action flags.
std::string HotkeyItem(const std::string& chars, char first_flag, char second_flag) {
  std::string item(52, '\0');
  item.replace(0, chars.size(), chars);
  item[50] = first_flag;
  item[51] = second_flag;
  return item;
}

}  // namespace

// What a screen reader says for a control.
QString AccessibleName(QWidget* control) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
  return face == nullptr ? QString() : face->text(QAccessible::Name);
}

// The controls of top whose text is not whole: each shown control must lie within its parent
// (and so within the window), overlap no shown sibling, and hold its text by its own font's
// metrics: a label's lines at its width, a button's or check box's text with the room its style
// gives it (its size hint) and half a character to spare on each side, a box's line of text.
QStringList CutTexts(QWidget* top) {
  QStringList cut;
  QList<QWidget*> shown;
  for (QWidget* widget : top->findChildren<QWidget*>()) {
    if (widget->isVisible() && !widget->objectName().startsWith("qt_") &&
        widget->isWindow() == false)
      shown << widget;
  }
  for (QWidget* widget : shown) {
    const QString name = widget->objectName();
    if (widget->parentWidget() != top &&
        !widget->parentWidget()->rect().contains(widget->geometry()))
      cut << name + " reaches out of " + widget->parentWidget()->objectName();
    if (widget->parentWidget() == top && !top->rect().contains(widget->geometry()))
      cut << name + " reaches out of the window";
    for (QWidget* other : shown) {
      if (other < widget && other->parentWidget() == widget->parentWidget() &&
          other->geometry().intersects(widget->geometry())) {
        cut << name + " overlaps " + other->objectName();
      }
    }
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      const QString text = label->buddy() != nullptr
                               ? QString::fromStdString(PlainText(label->text().toStdString()))
                               : label->text();
      if (text.isEmpty()) continue;
      const QRect room = label->contentsRect();
      const QRect needed = metrics.boundingRect(
          QRect(0, 0, room.width(), INT_MAX),
          static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), text);
      if (needed.width() > room.width() || needed.height() > room.height()) {
        cut << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                   .arg(name, text)
                   .arg(needed.width())
                   .arg(needed.height())
                   .arg(room.width())
                   .arg(room.height());
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      const QString text = QString::fromStdString(PlainText(button->text().toStdString()));
      const QSize hint = button->sizeHint();
      if (button->width() < hint.width() || button->height() < hint.height() ||
          button->width() < metrics.horizontalAdvance(text) + metrics.averageCharWidth()) {
        cut << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                   .arg(name, text)
                   .arg(hint.width())
                   .arg(hint.height())
                   .arg(button->width())
                   .arg(button->height());
      }
    } else if (qobject_cast<QLineEdit*>(widget) != nullptr ||
               qobject_cast<QComboBox*>(widget) != nullptr) {
      if (widget->height() < widget->sizeHint().height() ||
          widget->contentsRect().height() < metrics.height()) {
        cut << name + QStringLiteral(": a line of text needs %1, has %2")
                          .arg(widget->sizeHint().height())
                          .arg(widget->height());
      }
    }
  }
  return cut;
}

// Fails with the list of what is cut, when something is.
#define EXPECT_WHOLE(cut)                                                  \
  do {                                                                     \
    const QStringList faults = (cut);                                      \
    QVERIFY2(faults.isEmpty(), qPrintable(at + ": " + faults.join("; "))); \
  } while (false)

// The application's font made larger by a factor (the desktop's text size), for one scope.
class TTextSize {
 public:
  explicit TTextSize(double factor) : before_(QApplication::font()) {
    QFont font = before_;
    font.setPointSizeF(before_.pointSizeF() * factor);
    QApplication::setFont(font);
  }
  ~TTextSize() { QApplication::setFont(before_); }

 private:
  QFont before_;
};

class TForm1Test : public QObject {
  Q_OBJECT

 private:
  // One window, with its messages captured and its controls at hand. Without a factory it
  // has the program's own stores.
  struct TWindow {
    std::vector<TFailingCloseStore*> fakes;  // details, items, hotkeys, notes
    QStringList messages;      // "info: text", "warning: text" or "error: text", in order
    QStringList records;       // the paragraphs naming the run's record, taken out of messages
    QStringList questions;     // the questions asked, in order
    std::vector<int> answers;  // the buttons chosen, in order; then the last one
    std::unique_ptr<TForm1> form;

    explicit TWindow(bool fake_stores = false) {
      if (fake_stores) {
        form = std::make_unique<TForm1>([this] {
          auto store = std::make_unique<TFailingCloseStore>();
          fakes.push_back(store.get());
          return store;
        });
      } else {
        form = std::make_unique<TForm1>();
      }
      form->SetMessageSink([this](TMessageKind kind, const std::string& text,
                                  const std::string& details) {
        const char* prefix = kind == TMessageKind::kError     ? "error: "
                             : kind == TMessageKind::kWarning ? "warning: "
                                                              : "info: ";
        // The record's paragraph ends every run that wrote (the flow's tests check it): the
        // rest is compared here.
        std::string said = text;
        const std::size_t record = said.find("\n\nThe record of this run, ");
        if (record != std::string::npos) {
          records << QString::fromStdString(said.substr(record + 2));
          said.erase(record);
        }
        messages << prefix + QString::fromStdString(said) +
                        (details.empty() ? QString() : "\n--\n" + QString::fromStdString(details));
      });
      form->SetQuestionSink(
          [this](const std::string& text, const std::vector<std::string>& buttons) {
            questions << QString::fromStdString(text);
            if (answers.empty()) return static_cast<int>(buttons.size()) - 1;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
          });
      form->show();
    }
    template <class T>
    T* Get(const char* name) const {
      T* control = form->findChild<T*>(QString::fromLatin1(name));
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
    std::vector<std::string> StoreFiles() const {
      return {form->QDBDetails().FileName(), form->QDBItems().FileName(),
              form->QDBHotkeys().FileName(), form->QDBNotes().FileName()};
    }

    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void SetFolders(const std::string& v3, const std::string& v4) {
      Box35()->setText(QString::fromStdString(v3));
      Box40()->setText(QString::fromStdString(v4));
    }
    // "Next>>" on the two folders, expected to reach the category choice.
    void PassSetup(const std::string& v3, const std::string& v4) {
      SetFolders(v3, v4);
      Click(Next());
      QVERIFY(Panel()->isVisible());
      QCOMPARE(messages, QStringList{});
    }
  };

  QTemporaryDir settings_dir_;
  std::unique_ptr<TTestDir> dir_;
  std::string v3_;  // a complete version-3 folder: clips a, b, c
  std::string v4_;  // a version-4 folder with the categories Inbox, Work, Home
  std::string db_;

  static void WriteDataDir(const QVariant& value) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "TORNIV", "Brevillon");
    settings.beginGroup("Settings");
    if (value.isValid()) {
      settings.setValue("DataDir", value);
    } else {
      settings.remove("DataDir");
    }
  }

  static void WriteVersion3(const std::string& folder) {
    WriteQdb(
        folder + "/brevillon.qdb",
        {{"a", DetailsItem("Alpha")}, {"b", DetailsItem("Bravo")}, {"c", DetailsItem("Charlie")}});
    WriteQdb(folder + "/clipdata.qdb", {{"a", "payload a"}, {"c", std::string("c\0c", 3)}});
    WriteQdb(folder + "/hotkeys.qdb", {{"a", HotkeyItem("Ctrl+Alt+A", '0', '1')}});
    WriteQdb(folder + "/notes.qdb", {{"b", "note\nb"}});
  }

  // kLongRunClips clips with payloads in the version-3 folder: a run long enough to be stopped.
  static constexpr int kLongRunClips = 3000;
  void WriteLongRun() {
    std::vector<TBuildItem> details;
    std::vector<TBuildItem> payloads;
    for (int i = 0; i < kLongRunClips; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%05d", i);
      details.push_back({key, DetailsItem(std::string("clip ") + key)});
      payloads.push_back({key, std::string(200, static_cast<char>('a' + i % 26))});
    }
    WriteQdb(v3_ + "/brevillon.qdb", details);
    WriteQdb(v3_ + "/clipdata.qdb", payloads);
  }

  // The program's window in a child process with this home (and the environment's other
  // values), stopped by SIGTERM once its run has written a clip; what it wrote on stdout
  // and stderr, and its exit status.
  struct TStoppedChild {
    QByteArray out, err;
    int status = -1;
  };
  TStoppedChild RunStoppedChild(const QString& home,
                                const std::vector<std::pair<QString, QString>>& more = {}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", settings_dir_.path());
    environment.insert("HOME", home);
    for (const auto& [name, value] : more) environment.insert(name, value);
    child.setProcessEnvironment(environment);
    child.start(WINDOW_SIGNAL_CHILD, {QString::fromStdString(v3_), QString::fromStdString(v4_)});
    TStoppedChild result;
    if (!child.waitForStarted()) return result;
    while (!result.out.contains("running\n") && child.state() == QProcess::Running) {
      child.waitForReadyRead(100);
      result.out += child.readAllStandardOutput();
    }
    if (result.out.contains("running\n")) child.terminate();  // SIGTERM
    if (!child.waitForFinished(120000)) child.kill();
    result.out += child.readAllStandardOutput();
    result.err = child.readAllStandardError();
    if (child.exitStatus() == QProcess::NormalExit) result.status = child.exitCode();
    return result;
  }

 private slots:
  // The window's own stores carry the settings the command line's stores get (not read-only).
  void StoresHaveTheSharedSettings() {
    TWindow window;
    for (IV3Store* store : {&window.form->QDBDetails(), &window.form->QDBItems(),
                            &window.form->QDBHotkeys(), &window.form->QDBNotes()}) {
      auto* own = dynamic_cast<TV3StoreOf<TQDB>*>(store);
      QVERIFY(own != nullptr);
      QVERIFY(SettingsOf(own->Store()) == V3StoreSettings(false));
    }
  }

  // The reader of builds without Qt gives what QSettings gives, for files QSettings wrote and
  // for files written by hand.
  void SettingsFileReadWithoutQtAsQtReadsIt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.path() + "/Brevillon.conf";
    auto read_back = [&]() -> std::optional<std::string> {
      QFile in(file);
      if (!in.open(QIODevice::ReadOnly)) qFatal("cannot read the settings file");
      const QByteArray text = in.readAll();
      return platform::ReadIniText(std::string_view(text.constData(), text.size()), "Settings",
                                   "DataDir");
    };
    const QStringList written = {"/home/ann/Brevillon",
                                 " /lead and trail ",
                                 "/a;b,c=d#e",
                                 "C:\\Data\\\"x\"",
                                 "/tab\there",
                                 "@home",
                                 "@@two",
                                 "/caf\u00e9/\u65e5\u672c/\U0001F600",
                                 "",
                                 "/x\\",
                                 "/1\u00e9"
                                 "2"};
    for (const QString& value : written) {
      QFile::remove(file);
      {
        QSettings settings(file, QSettings::IniFormat);
        settings.beginGroup("Settings");
        settings.setValue("DataDir", value);
      }
      QCOMPARE(read_back(), std::optional<std::string>(value.toStdString()));
    }
    const char* by_hand[] = {
        "[Settings]\nDataDir = /a b  \n",       "[Settings]\nDataDir=/a, /b\n",
        "[Settings]\nDataDir=/d ; old\n",       "[Settings]\nDataDir=\"/q\"x\n",
        "[Settings]\nDataDir=@ByteArray(/b)\n", "[Settings]\nDataDir=@String(/s)\n",
        "[Settings]\nDataDir=\\x41\\102\n",     "[Other]\nDataDir=/o\n",
        "[Settings]\r\nDataDir=/crlf\r\n",      "[Settings]\nDataDir=7\n"};
    for (const char* text : by_hand) {
      QFile out(file);
      QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(text);
      out.close();
      QSettings settings(file, QSettings::IniFormat);
      const QVariant value = settings.value("Settings/DataDir");
      const std::optional<std::string> expected =
          value.typeId() == QMetaType::QString ? std::optional(value.toString().toStdString())
                                               : std::nullopt;
      if (read_back() != expected) qWarning("differs on: %s", text);
      QCOMPARE(read_back(), expected);
    }
  }

  void initTestCase() {
    QVERIFY(settings_dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
    platform::SetMessagePump([] { QCoreApplication::processEvents(); });
  }

  void init() {
    dir_ = std::make_unique<TTestDir>();
    v3_ = dir_->Path() + "/v3";
    v4_ = dir_->Path() + "/v4";
    db_ = v4_ + "/brevillon.db3";
    QVERIFY(QDir().mkpath(QString::fromStdString(v3_)));
    QVERIFY(QDir().mkpath(QString::fromStdString(v4_)));
    WriteVersion3(v3_);
    CreateSampleV4(db_, {"Inbox", "Work", "Home"});
  }

  void cleanup() { dir_.reset(); }

  void formCreateReadsDataDir_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("string") << QVariant(QStringLiteral("/data/brevillon")) << "/data/brevillon";
    QTest::newRow("missing") << QVariant() << "";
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
          if (!answer) return false;
          directory = *answer;
          return true;
        });

    window.Click(window.Get<QPushButton>("Button2"));
    QCOMPARE(seen_title, QStringLiteral("Browse for Folder"));
    QCOMPARE(seen_directory, QStringLiteral("/start/three"));
    QCOMPARE(window.Box35()->text(), QStringLiteral("/start/three"));

    answer = QStringLiteral("/chosen/four");
    window.Click(window.Get<QPushButton>("Button3"));
    QCOMPARE(seen_directory, QStringLiteral("/start/four"));
    QCOMPARE(window.Box40()->text(), QStringLiteral("/chosen/four"));
    QCOMPARE(window.Box35()->text(), QStringLiteral("/start/three"));
  }

  // Protected files: the dialog names each file it asks about; one answer serves every file
  // with the same password; Cancel ends "Next>>" with the store's message and nothing opened.
  // A password with letters beyond ASCII, protected as version 3 does it (Windows-1252 bytes),
  // opens from what the dialog gives; a character Windows-1252 lacks is refused in the dialog
  // without costing a try.
  void protectedFilesAskThroughTheDialog() {
    const struct {
      const char* title;
      std::string password;  // the bytes the files are protected with
      QStringList answers;   // "" stands for Cancel
      int questions;
      bool opens;
      const char* last_notice;  // words of the last question's notice ("" for none)
    } cases[] = {
        {"one answer for all four", "s3cret", {"s3cret"}, 1, true, ""},
        {"wrong then right", "s3cret", {"wrong", "s3cret"}, 2, true, "2 tries left"},
        {"cancel", "s3cret", {""}, 1, false, ""},
        {"beyond ASCII",
         "P\xE4sswort \x80"
         "5",
         {QStringLiteral("P\u00e4sswort \u20ac5")},
         1,
         true,
         ""},
        {"no Windows-1252 form, then right",
         "P\xE4sswort",
         {QStringLiteral("P\u00e4ss\u2603"), QStringLiteral("P\u00e4sswort")},
         2,
         true,
         "a character that Windows-1252 lacks"},
        {"no Windows-1252 form after a wrong one",
         "P\xE4sswort",
         {QStringLiteral("wrong"), QStringLiteral("\u0436"), QStringLiteral("P\u00e4sswort")},
         3,
         true,
         "2 tries left"},
    };
    for (const auto& c : cases) {
      TTestDir dir;
      const std::string v3 = dir.Path();
      TBuildOptions protect;
      protect.Password = c.password;
      WriteQdb(v3 + "/brevillon.qdb", {{"a", DetailsItem("Alpha")}}, protect);
      WriteQdb(v3 + "/clipdata.qdb", {{"a", "payload a"}}, protect);
      WriteQdb(v3 + "/hotkeys.qdb", {}, protect);
      WriteQdb(v3 + "/notes.qdb", {{"a", "note"}}, protect);

      TWindow window;
      QStringList asked_about;
      QStringList notices;
      QStringList answers = c.answers;
      window.form->PasswordDialog1().SetAnswerer(
          [&](QWidget*, const QString& file_name, const QString& notice) -> std::optional<QString> {
            asked_about << file_name;
            notices << notice;
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer.isEmpty()) return std::nullopt;
            return answer;
          });
      window.SetFolders(v3, v4_);
      window.Click(window.Next());
      QVERIFY2(asked_about.size() == c.questions, c.title);
      QCOMPARE(asked_about.front(), QString::fromStdString(v3 + "/brevillon.qdb"));
      QVERIFY2(notices.back().contains(QString::fromUtf8(c.last_notice)),
               qPrintable(QString::fromUtf8(c.title) + ": " + notices.back()));
      if (c.opens) {
        QCOMPARE(window.messages, QStringList{});
        QVERIFY(window.Panel()->isVisible());
        QCOMPARE(window.form->QDBNotes().ItemCount(), 1);
      } else {
        QCOMPARE(window.messages,
                 QStringList{QString::fromStdString(
                     "warning: The transfer was cancelled: no password was given for " + v3 +
                     "/brevillon.qdb.")});
        QVERIFY(!window.Panel()->isVisible());
        QCOMPARE(window.StoreFiles(), std::vector<std::string>(4));
      }
    }
  }

  void nextWithoutClipdataOpensNothing() {
    QVERIFY(QFile::remove(QString::fromStdString(v3_ + "/clipdata.qdb")));
    QVERIFY(QFile::remove(QString::fromStdString(v3_ + "/notes.qdb")));
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    // The caption's text, then the folder it looked in and the file that is missing.
    QCOMPARE(window.messages.size(), 1);
    QVERIFY2(window.messages[0].startsWith(QString::fromStdString(
                 "warning: Cannot Locate Brevillon 3.x Data Files\n\nLooked in: " + v3_ +
                 "\nMissing: clipdata.qdb\n")),
             qPrintable(window.messages[0]));
    QCOMPARE(window.StoreFiles(), std::vector<std::string>(4));
    QVERIFY(!QFile::exists(QString::fromStdString(v3_ + "/notes.qdb")));
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
  }

  void nextWithWrongV4FolderThenCorrected() {
    TWindow window;
    // A folder text ending in a separator gives a doubled one in the file names.
    window.SetFolders(v3_ + "/", dir_->Path());
    window.Click(window.Next());
    QCOMPARE(window.messages.size(), 1);
    QVERIFY2(window.messages[0].startsWith(QString::fromStdString(
                 "warning: Cannot Locate Brevillon 4.x Database\n\nLooked in: " + dir_->Path() +
                 "\nMissing: brevillon.db3\n")),
             qPrintable(window.messages[0]));
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
    // The stores opened were closed again before the folder's lock went back.
    QCOMPARE(window.StoreFiles(), std::vector<std::string>(4));

    window.messages.clear();
    window.Box40()->setText(QString::fromStdString(v4_));
    window.Click(window.Next());
    QCOMPARE(window.messages, QStringList{});
    QCOMPARE(window.StoreFiles(),
             (std::vector<std::string>{v3_ + "//brevillon.qdb", v3_ + "//clipdata.qdb",
                                       v3_ + "//hotkeys.qdb", v3_ + "//notes.qdb"}));
    QVERIFY(window.Panel()->isVisible());
    QVERIFY(!window.Next()->isEnabled());
    QCOMPARE(window.Cats()->count(), 3);
    QCOMPARE(window.Cats()->itemText(0), QStringLiteral("Inbox - InternalID:1"));
    QCOMPARE(window.Cats()->itemText(1), QStringLiteral("Work - InternalID:2"));
    QCOMPARE(window.Cats()->itemText(2), QStringLiteral("Home - InternalID:3"));
    QCOMPARE(window.Cats()->currentIndex(), -1);
    QVERIFY(!window.Cats()->isEditable());
  }

  // Category names as users wrote them: UTF-8 as it is, anything else read as Windows-1252;
  // the rows get the chosen category's id.
  void categoryNamesInUtf8OrWindows1252() {
    QVERIFY(QFile::remove(QString::fromStdString(db_)));
    CreateSampleV4(db_, {"Caf\xE9", "Th\xC3\xA9"});
    TWindow window;
    window.PassSetup(v3_, v4_);
    QCOMPARE(window.Cats()->itemText(0), QString::fromUtf8("Caf\u00e9 - InternalID:1"));
    QCOMPARE(window.Cats()->itemText(1), QString::fromUtf8("Th\u00e9 - InternalID:2"));
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});
    QCOMPARE(ReadStoredClips(db_)[0].CatID, std::int64_t{1});
  }

  void nextCreatesMissingHotkeysAndNotesEmpty() {
    for (const char* name : {"/hotkeys.qdb", "/notes.qdb"}) {
      QVERIFY(QFile::remove(QString::fromStdString(v3_ + name)));
    }
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    QVERIFY(window.Panel()->isVisible());
    // Said in the command line's words.
    QCOMPARE(
        window.messages,
        QStringList{"info: " + QString::fromStdString(CreatedFileLine(v3_ + "/hotkeys.qdb") + "\n" +
                                                      CreatedFileLine(v3_ + "/notes.qdb"))});
    QVERIFY(window.form->close());
    for (const char* name : {"/hotkeys.qdb", "/notes.qdb"}) {
      // Created as the 21-byte empty file; nothing was transferred, so closing left it so.
      const std::string bytes = ReadFileBytes(v3_ + name);
      QCOMPARE(bytes.size(), std::size_t{21});
      QVERIFY(ParseQdb(bytes).Entries.empty());
    }
    QCOMPARE(ParseQdb(ReadFileBytes(v3_ + "/brevillon.qdb")).Entries.size(), std::size_t{3});
  }

  void nextWithUnreadableCategories() {
    WriteFileBytes(db_, "this is not a database, just some text bytes");
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    // The caption's text first, then the file and what it is, and what to do.
    QCOMPARE(window.messages.size(), 1);
    QVERIFY(window.messages[0].startsWith("warning: Error retrieving category list: The database " +
                                          QString::fromStdString(db_) + " is not a database"));
    QVERIFY(window.messages[0].contains("Choose the Brevillon 4 data folder"));
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
    QCOMPARE(window.Cats()->count(), 0);
  }

  // A details file that cannot be opened stops "Next>>" (the other files cost only their part
  // of each clip: unopenableNotesCostTheirNotes).
  void nextWithADamagedStore() {
    TBuildOptions damaged;
    damaged.Magic = std::string("QDX\0", 4);
    WriteQdb(v3_ + "/brevillon.qdb", {}, damaged);
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.Click(window.Next());
    // The store's sentence first, then what it means and what can be recovered.
    QCOMPARE(window.messages.size(), 1);
    QVERIFY2(window.messages[0].startsWith(QString::fromStdString(
                 "error: The file " + v3_ +
                 "/brevillon.qdb is corrupt. Disable automatic backups and restore. That is: "
                 "first turn off Brevillon 3's automatic backups")),
             qPrintable(window.messages[0]));
    QVERIFY(window.messages[0].contains("Nothing can be recovered from it"));
    QCOMPARE(window.form->QDBDetails().FileName(), std::string());
    QCOMPARE(window.form->QDBItems().FileName(), std::string());
    QCOMPARE(window.form->QDBHotkeys().FileName(), std::string());
    QCOMPARE(window.form->QDBNotes().FileName(), std::string());
    QVERIFY(!window.Panel()->isVisible());
    QVERIFY(window.Next()->isEnabled());
  }

  void startTransferWithoutThenWithAChoice() {
    TWindow window;
    window.PassSetup(v3_, v4_);
    window.Box40()->setText("/edited/after/next");  // the run keeps the captured folder

    window.Click(window.Start());
    QCOMPARE(window.messages, QStringList{"info: Please select a category"});
    QVERIFY(window.Start()->isEnabled());
    QCOMPARE(window.Status()->text(), QString());
    QVERIFY(!window.Progress()->isVisible());
    QVERIFY(ReadStoredClips(db_).empty());

    window.messages.clear();
    window.Cats()->setCurrentIndex(1);
    window.Click(window.Start());
    QCOMPARE(window.messages, QStringList{"info: Finished inserting: 3 items\nVerified: 3 clips "
                                          "and 2 payloads read back identical"});
    QCOMPARE(window.Status()->text(), QStringLiteral("3 items inserted ..."));
    QVERIFY(window.Status()->width() >= window.Status()->sizeHint().width());
    QVERIFY(!window.Start()->isEnabled());
    QVERIFY(window.Progress()->isVisible());
    QCOMPARE(window.Progress()->maximum(), 3);
    QCOMPARE(window.Progress()->value(), 3);

    const std::vector<TStoredClip> clips = ReadStoredClips(db_);
    QCOMPARE(clips.size(), std::size_t{3});
    const std::vector<std::string> names = {"Alpha", "Bravo", "Charlie"};
    for (std::size_t i = 0; i < clips.size(); ++i) {
      QCOMPARE(clips[i].Name, names[i]);
      QCOMPARE(clips[i].CatID, std::int64_t{2});
    }
    QCOMPARE(clips[0].HotkeyChars, std::string("Ctrl+Alt+A"));
    QCOMPARE(clips[0].HotkeyAction, std::int64_t{2});
    QCOMPARE(clips[1].Notes, std::string("note\r\nb"));
    QCOMPARE(clips[2].Notes, std::string());
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db_);
    QCOMPARE(blobs.size(), std::size_t{2});
    QCOMPARE(blobs[0].Item, std::optional<std::string>("payload a"));
    QCOMPARE(blobs[0].ClipID, std::optional<std::int64_t>(clips[0].RowID));
    QCOMPARE(blobs[1].Item, std::optional<std::string>(std::string("c\0c", 3)));
    QCOMPARE(blobs[1].ClipID, std::optional<std::int64_t>(clips[2].RowID));
  }

  // "Fast transfer": off at first, in the category panel beside the list's caption, clear of
  // every other control of the panel, and taking effect for the run: the same rows, and a
  // failure on the third clip rolls back its whole batch (the first two clips with it),
  // where the default keeps them.
  void fastTransferCheckBox_data() {
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("rows_after_failure");
    QTest::addColumn<QString>("failure");
    // failure: the line of the ending that tells the modes apart (none in the default mode).
    QTest::newRow("default") << false << 2 << "";
    QTest::newRow("fast") << true << 0
                          << "\n\n0 clips were committed; the unfinished transaction (2 "
                             "clips) was rolled back and is not in the database.";
  }
  void fastTransferCheckBox() {
    QFETCH(bool, fast);
    QFETCH(int, rows_after_failure);
    QFETCH(QString, failure);
    for (const bool fails : {false, true}) {
      ExecSampleSql(db_, "DELETE FROM CLIPDATA; DELETE FROM Blobs; DROP TRIGGER IF EXISTS refuse;");
      if (fails) {
        ExecSampleSql(db_,
                      "CREATE TRIGGER refuse BEFORE INSERT ON CLIPDATA WHEN (SELECT count(*) "
                      "FROM CLIPDATA) = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
      }
      TWindow window;
      QCheckBox* box = window.Get<QCheckBox>("chkFast");
      QCOMPARE(box->text(), QString::fromUtf8(window_msg::kFast));
      QVERIFY(!box->isChecked());
      QCOMPARE(box->parentWidget(), window.Panel());
      for (const char* other : {"Label3", "cboCats", "ProgressBar1", "Button4", "Label4"}) {
        QVERIFY2(!box->geometry().intersects(window.Get<QWidget>(other)->geometry()), other);
      }
      QVERIFY(window.Panel()->rect().contains(box->geometry()));
      window.PassSetup(v3_, v4_);
      QVERIFY(box->isVisible());
      if (fast) window.Click(box);  // a real click, as a user would
      QCOMPARE(box->isChecked(), fast);
      window.Cats()->setCurrentIndex(1);
      window.Click(window.Start());
      QVERIFY(!box->isEnabled());  // the run took the mode; the box cannot change it now
      if (fails) {
        QCOMPARE(window.messages.size(), 1);
        const QString& shown = window.messages.front();
        QVERIFY2(shown.startsWith("error: SQLite Error 19 - refused\n\n"), qPrintable(shown));
        if (failure.isEmpty()) {
          QVERIFY2(!shown.contains("Fast transfer"), qPrintable(shown));
        } else {
          QVERIFY2(shown.contains(failure), qPrintable(shown));
        }
        QCOMPARE(ReadStoredClips(db_).size(), static_cast<std::size_t>(rows_after_failure));
      } else {
        QCOMPARE(window.messages,
                 QStringList{"info: Finished inserting: 3 items\nVerified: 3 clips and 2 "
                             "payloads read back identical"});
        QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});
        QCOMPARE(ReadStoredBlobs(db_).size(), std::size_t{2});
      }
    }
  }

  void failureDuringTheRunLeavesStartDisabled() {
    TWindow window;
    window.PassSetup(v3_, v4_);
    // The first clip's payload cannot be written.
    ExecSampleSql(db_,
                  "CREATE TRIGGER refuse BEFORE INSERT ON Blobs BEGIN "
                  "SELECT RAISE(ABORT, 'no room for Blobs'); END;");
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());
    QCOMPARE(window.messages.size(), 1);
    QVERIFY2(window.messages[0].startsWith("error: SQLite Error 19 - no room for Blobs\n\nThe "
                                           "transfer failed on the database "),
             qPrintable(window.messages[0]));
    // The clip is taken back whole: its row does not stay without its payload.
    QVERIFY(window.messages[0].contains("Nothing was written"));
    QCOMPARE(window.Status()->text(), QStringLiteral("Please wait ...."));
    QVERIFY(!window.Start()->isEnabled());
    QVERIFY(!window.Next()->isEnabled());
    QVERIFY(window.form->isVisible());
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{0});

    window.Click(window.Start());  // disabled: no second run
    QCOMPARE(window.messages.size(), 1);
  }

  // A window holds its folder and database from "Next>>" to its close: a second window is
  // refused at "Next>>", opening nothing, until the first one closes.
  void secondWindowIsRefusedUntilTheFirstCloses() {
    TWindow first;
    first.PassSetup(v3_, v4_);
    TWindow second;
    second.SetFolders(v3_, v4_);
    second.Click(second.Next());
    QCOMPARE(second.messages.size(), 1);
    QVERIFY2(second.messages[0].startsWith(QString::fromStdString(
                 "warning: Another transfer is using the version-3 folder " + v3_ + ": ")),
             qPrintable(second.messages[0]));
    QVERIFY(!second.Panel()->isVisible());
    QVERIFY(first.form->close());
    second.messages.clear();
    second.PassSetup(v3_, v4_);
  }

  // The controls follow the flow: after "Next>>" the folders are fixed, during the run the
  // list, the box and the buttons are disabled (a click on "Browse..." does nothing), and a
  // close waits for the run.
  void controlsFollowTheFlow() {
    TWindow window;
    window.PassSetup(v3_, v4_);
    for (const char* name : {"txtDataDir35", "txtDataDir40", "Button1", "Button2", "Button3"}) {
      QVERIFY2(!window.Get<QWidget>(name)->isEnabled(), name);
    }
    for (const char* name : {"cboCats", "chkFast", "Button4"}) {
      QVERIFY2(window.Get<QWidget>(name)->isEnabled(), name);
    }
    QVERIFY(window.Start()->isDefault());
    QVERIFY(!window.Next()->isDefault());
    int dialogs = 0;
    window.form->FolderDialog1().SetChooser([&](QWidget*, const QString&, QString&) {
      ++dialogs;
      return false;
    });
    window.Cats()->setCurrentIndex(0);
    QStringList live_during_run;
    QString label_during_run;
    // Queued in this order, the look and the close arrive during the run's first pass over
    // pending events.
    QMetaObject::invokeMethod(window.Start(), &QPushButton::click, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        window.form.get(),
        [&] {
          for (const char* name : {"cboCats", "chkFast", "Button4", "Button1", "Button2"}) {
            if (window.Get<QWidget>(name)->isEnabled()) live_during_run << name;
          }
          label_during_run = window.Status()->text();
          window.Get<QPushButton>("Button2")->click();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(window.form.get(), &QWidget::close, Qt::QueuedConnection);
    window.answers = {1};  // let the run finish
    QCoreApplication::sendPostedEvents();
    QCOMPARE(live_during_run, QStringList{});
    QCOMPARE(label_during_run, QStringLiteral("1 items inserted ..."));
    QCOMPARE(dialogs, 0);
    QCOMPARE(window.questions, QStringList{QString::fromUtf8(window_msg::kStopQuestion)});
    QCOMPARE(window.messages, QStringList{"info: Finished inserting: 3 items\nVerified: 3 clips "
                                          "and 2 payloads read back identical"});
    QCoreApplication::sendPostedEvents();  // the close that waited for the run
    QVERIFY(!window.form->isVisible());
    QCOMPARE(window.StoreFiles(), std::vector<std::string>(4));
  }

  // Enter in a folder box presses "Next>>"; in the list, "Start Transfer"; on a focused
  // "Browse...", that button.
  void enterPressesTheDefaultButton() {
    TWindow window;
    int dialogs = 0;
    window.form->FolderDialog1().SetChooser([&](QWidget*, const QString&, QString&) {
      ++dialogs;
      return false;
    });
    window.SetFolders(v3_, v4_);
    window.form->activateWindow();
    window.Get<QPushButton>("Button3")->setFocus();
    QTest::keyClick(window.Get<QPushButton>("Button3"), Qt::Key_Return);
    QCOMPARE(dialogs, 1);
    QVERIFY(!window.Panel()->isVisible());
    window.Box40()->setFocus();
    QTest::keyClick(window.Box40(), Qt::Key_Return);
    QVERIFY(window.Panel()->isVisible());
    QCOMPARE(window.form->State(), TWindowState::kCategoryChoice);
    window.Cats()->setCurrentIndex(1);
    window.Cats()->setFocus();
    QTest::keyClick(window.Cats(), Qt::Key_Enter);
    QCOMPARE(window.form->State(), TWindowState::kFinished);
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});
  }

  // At 100%, 150% and 200% text size (on top of the screen's DPI, which the 144 DPI run of these
  // tests sets): the start, the category step, a run waiting for the database (the longest
  // progress text), the ending, and the password dialog refusing a character show every text
  // whole, each within its control and the window.
  void textsFitAtAnyTextSize() {
    for (const double factor : {1.0, 1.5, 2.0}) {
      const TTextSize size(factor);
      const QString at = QStringLiteral(" at %1%").arg(factor * 100);
      TWindow window;
      EXPECT_WHOLE(CutTexts(window.form.get()));
      window.PassSetup(v3_, v4_);
      QVERIFY(window.Panel()->isVisible());
      EXPECT_WHOLE(CutTexts(window.form.get()));

      // Another program holds the database until the waiting text has been looked at.
      sqlite3* other = nullptr;
      QCOMPARE(sqlite3_open_v2(db_.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO Categories (CATNAME) VALUES ('x')",
                            nullptr, nullptr, nullptr),
               SQLITE_OK);
      QStringList while_waiting{"never waited" + at};
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, [&] {
        if (window.Status()->text() != QString::fromUtf8(transfer_msg::kWaitingForDatabase)) return;
        look.stop();
        while_waiting = CutTexts(window.form.get());
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      });
      look.start(20);
      window.Cats()->setCurrentIndex(0);
      window.Click(window.Start());
      sqlite3_close(other);
      EXPECT_WHOLE(while_waiting);
      QCOMPARE(window.form->State(), TWindowState::kFinished);
      QCOMPARE(window.Status()->text(), QStringLiteral("3 items inserted ..."));
      EXPECT_WHOLE(CutTexts(window.form.get()));
      ExecSampleSql(db_, "DELETE FROM CLIPDATA; DELETE FROM Blobs;");

      const std::unique_ptr<QDialog> dialog =
          TPasswordDialog::MakeDialog(window.form.get(), v3_ + "/brevillon.qdb",
                                      std::string(kPasswordCharacterRefusal) + " 2 tries left.");
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
      EXPECT_WHOLE(CutTexts(dialog.get()));
    }
  }

  // Every control has a name a screen reader can say: a box or the list the label before it,
  // a button or check box its text, the progress bar what it shows; the password box its
  // prompt.
  void everyControlHasAnAccessibleName() {
    TWindow window;
    window.PassSetup(v3_, v4_);
    const struct {
      const char* control;
      const char* name;
    } cases[] = {
        {"txtDataDir35", window_msg::kLabel1},
        {"Button2", window_msg::kBrowse},
        {"txtDataDir40", window_msg::kLabel2},
        {"Button3", window_msg::kBrowseV4},
        {"Button1", window_msg::kNext},
        {"cboCats", window_msg::kLabel3},
        {"chkFast", window_msg::kFast},
        {"Button4", window_msg::kStart},
        {"ProgressBar1", window_msg::kProgressName},
    };
    for (const auto& c : cases) {
      QCOMPARE(AccessibleName(window.Get<QWidget>(c.control)).remove(QLatin1Char(':')),
               QString::fromStdString(PlainText(c.name)).remove(QLatin1Char(':')));
    }
    const std::unique_ptr<QDialog> dialog =
        TPasswordDialog::MakeDialog(window.form.get(), v3_ + "/notes.qdb", "");
    QCOMPARE(AccessibleName(dialog->findChild<QWidget*>("password")),
             QString::fromStdString("Password for " + v3_ + "/notes.qdb:"));
  }

  // Alt and a caption's key: a label's moves the focus to its box or list, a button's presses
  // it, the check box's ticks it; on the window as a keyboard user has it (active).
  void altKeysReachEveryControl() {
    TWindow window;
    window.SetFolders(v3_, v4_);
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QStringList browsed;
    window.form->FolderDialog1().SetChooser([&](QWidget*, const QString&, QString& directory) {
      browsed << directory;
      return false;
    });
    const auto alt = [&](const char* caption) {
      const char key = AccessKey(caption);
      const Qt::Key code = key >= 'a' && key <= 'z' ? static_cast<Qt::Key>(Qt::Key_A + (key - 'a'))
                                                    : static_cast<Qt::Key>(Qt::Key_0 + (key - '0'));
      QTest::keyClick(QApplication::focusWidget(), code, Qt::AltModifier);
      QTest::qWait(250);  // a button's key presses it as a click does, shown for a moment
    };
    alt(window_msg::kLabel2);
    QCOMPARE(QApplication::focusWidget(), window.Box40());
    alt(window_msg::kLabel1);
    QCOMPARE(QApplication::focusWidget(), window.Box35());
    alt(window_msg::kBrowse);
    alt(window_msg::kBrowseV4);
    QCOMPARE(browsed, (QStringList{QString::fromStdString(v3_), QString::fromStdString(v4_)}));
    alt(window_msg::kNext);
    QVERIFY(window.Panel()->isVisible());
    alt(window_msg::kLabel3);
    QCOMPARE(QApplication::focusWidget(), window.Cats());
    alt(window_msg::kFast);
    QVERIFY(window.Get<QCheckBox>("chkFast")->isChecked());
    alt(window_msg::kStart);
    QCOMPARE(window.messages, QStringList{"info: Please select a category"});
  }

  // Closing during the run, the user chooses to stop: the clip under way ends whole, the run
  // stops, says what it wrote, and the window closes.
  void closeDuringTheRunStopsAfterTheCurrentClip() {
    TWindow window;
    window.PassSetup(v3_, v4_);
    window.Cats()->setCurrentIndex(0);
    window.answers = {0};  // stop after this clip
    QMetaObject::invokeMethod(window.Start(), &QPushButton::click, Qt::QueuedConnection);
    QMetaObject::invokeMethod(window.form.get(), &QWidget::close, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(window.questions.size(), 1);
    QCOMPARE(window.messages.size(), 1);  // one box ends the run
    QVERIFY2(window.messages[0].startsWith(
                 "warning: Finished inserting: 1 items\nVerified: 1 clip and 1 payload read back "
                 "identical\n\nStopped on request after 1 of 3 clips had been written into "
                 "category \"Inbox\"; no clip was left half-written."),
             qPrintable(window.messages[0]));
    QCOMPARE(window.Status()->text(), QStringLiteral("1 items inserted ..."));
    QCoreApplication::sendPostedEvents();  // the close that waited for the stop
    QVERIFY(!window.form->isVisible());
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{1});
    QCOMPARE(ReadStoredBlobs(db_).size(), std::size_t{1});
  }

  // Closing the window while a commit of the run waits for another program's reader: no
  // question while the run holds the write lock (a fresh reader would be locked out); it comes
  // once the commit is through, and a third connection reads and could write while it is open.
  void closeDuringACommitThatWaitsAsksOnceItIsThrough() {
    constexpr int kClips = 1100;  // more than one transaction takes
    std::vector<TBuildItem> details, payloads;
    for (int i = 0; i < kClips; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%05d", i);
      details.push_back({key, DetailsItem(std::string("clip ") + key)});
      payloads.push_back({key, std::string("payload ") + key});
    }
    WriteQdb(v3_ + "/brevillon.qdb", details);
    WriteQdb(v3_ + "/clipdata.qdb", payloads);
    TWindow window;
    window.PassSetup(v3_, v4_);
    window.Cats()->setCurrentIndex(0);
    TOtherReader reader(db_);
    QVERIFY(reader.Take());
    int ticks_in_commit = 0;
    int questions_in_commit = 0;
    bool read_while_asked = false;
    bool could_write_while_asked = false;
    QTimer look;  // fires on every pass over the window's events
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (!reader.Held() || ReadsNow(db_)) return;
      if (ticks_in_commit++ == 0) window.form->close();
      questions_in_commit += static_cast<int>(window.questions.size());
      if (ticks_in_commit == 5) reader.Release();
    });
    window.form->SetQuestionSink([&](const std::string& text, const std::vector<std::string>&) {
      window.questions << QString::fromStdString(text);
      read_while_asked = ReadsNow(db_);
      could_write_while_asked = WritesNow(db_);
      return 0;  // stop after this clip
    });
    look.start(0);
    QMetaObject::invokeMethod(window.Start(), &QPushButton::click, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
    look.stop();
    QVERIFY2(ticks_in_commit >= 5, "no commit waited for the reader");
    QCOMPARE(questions_in_commit, 0);
    QCOMPARE(window.questions.size(), 1);
    QVERIFY(read_while_asked);
    QVERIFY(could_write_while_asked);
    QCOMPARE(window.messages.size(), 1);
    QVERIFY2(window.messages[0].contains("Stopped on request after "),
             qPrintable(window.messages[0]));
    QCoreApplication::sendPostedEvents();  // the close that waited for the stop
    QVERIFY(!window.form->isVisible());
    const std::vector<TStoredClip> clips = ReadStoredClips(db_);
    QVERIFY(!clips.empty());
    QVERIFY(clips.size() < std::size_t{kClips});
    QCOMPARE(ReadStoredBlobs(db_).size(), clips.size());
  }

  // A second transfer into the same category asks first: cancel writes nothing and leaves
  // "Start Transfer" enabled; skip writes nothing more; write all duplicates.
  void clipsAlreadyThereAreAskedAbout() {
    {
      TWindow first;
      first.PassSetup(v3_, v4_);
      first.Cats()->setCurrentIndex(1);
      first.Click(first.Start());
      QCOMPARE(first.messages.size(), 1);
    }
    TWindow window;
    window.PassSetup(v3_, v4_);
    window.Cats()->setCurrentIndex(1);
    window.answers = {2};  // cancel
    window.Click(window.Start());
    QCOMPARE(window.questions.size(), 1);
    QVERIFY2(window.questions[0].startsWith("3 clips of 3 are already in category \"Work\""),
             qPrintable(window.questions[0]));
    QCOMPARE(window.messages, QStringList{});
    QVERIFY(window.Start()->isEnabled());
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});

    window.answers = {0};  // skip them
    window.Click(window.Start());
    QCOMPARE(window.messages, QStringList{"info: Nothing to write: all 3 clips are already in "
                                          "category \"Work\"."});
    QCOMPARE(window.Status()->text(), QString());  // no count: nothing was written
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});
    window.form.reset();

    TWindow again;
    again.PassSetup(v3_, v4_);
    again.Cats()->setCurrentIndex(1);
    again.answers = {1};  // write them all again
    again.Click(again.Start());
    QCOMPARE(again.questions.size(), 1);
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{6});
    QCOMPARE(again.messages.size(), 1);
    QVERIFY(again.messages[0].startsWith("info: Finished inserting: 3 items"));
  }

  // A payload that cannot be read is asked about; going on writes every clip, that one without
  // its payload, and lists it.
  void damagedDataIsAskedAbout() {
    TBuildItem damaged{"c", std::string("\xff\xff\x01", 3)};
    damaged.ExtraFlags = 2;  // marked compressed, but not a block sequence
    WriteQdb(v3_ + "/clipdata.qdb", {{"a", "payload a"}, damaged});
    TWindow window;
    window.PassSetup(v3_, v4_);
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());  // the last button: cancel
    QCOMPARE(window.questions.size(), 1);
    QVERIFY2(window.questions[0].contains("Clip 'c': its payload cannot be read"),
             qPrintable(window.questions[0]));
    QCOMPARE(window.messages, QStringList{});
    QVERIFY(ReadStoredClips(db_).empty());
    QVERIFY(window.Start()->isEnabled());

    window.answers = {0};  // transfer what can be read
    window.Click(window.Start());
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});
    QCOMPARE(ReadStoredBlobs(db_).size(), std::size_t{1});
    QCOMPARE(window.messages.size(), 1);  // one box: the count, what was lost, in its details
    QVERIFY2(window.messages[0].startsWith("warning: Finished inserting: 3 items\n"),
             qPrintable(window.messages[0]));
    QVERIFY(window.messages[0].contains("\n--\nClip 'c': written without its payload"));
  }

  // A notes file that cannot be opened at all does not stop "Next>>": the question says what
  // going on costs, going on writes the clips without notes and lists them in the box's
  // details, and the file is left byte for byte, also after the window closed.
  void unopenableNotesCostTheirNotes() {
    const std::string notes = v3_ + "/notes.qdb";
    WriteFileBytes(notes, ReadFileBytes(notes).substr(0, 10));
    const std::string before = ReadFileBytes(notes);
    {
      TWindow window;
      window.PassSetup(v3_, v4_);
      window.Cats()->setCurrentIndex(0);
      window.Click(window.Start());  // the last button: cancel
      QCOMPARE(window.questions.size(), 1);
      QVERIFY2(window.questions[0].contains(QString::fromStdString(
                   notes + " cannot be opened at all: every clip is written without its note")),
               qPrintable(window.questions[0]));
      QVERIFY(ReadStoredClips(db_).empty());

      window.answers = {0};  // transfer what can be read
      window.Click(window.Start());
      const std::vector<TStoredClip> rows = ReadStoredClips(db_);
      QCOMPARE(rows.size(), std::size_t{3});
      QCOMPARE(rows[1].Notes, std::string());  // b's note is in the damaged file
      QVERIFY(!window.messages.isEmpty());
      const QString& ending = window.messages.back();
      QVERIFY2(ending.contains("3 clips were written without a part that could not be read") &&
                   ending.contains("Clip 'b': written without its note"),
               qPrintable(ending));
    }
    QCOMPARE(ReadFileBytes(notes), before);
  }

  // A failure at the second clip leaves the count of the first in the label.
  void failureKeepsTheCountInTheLabel() {
    TWindow window;
    window.PassSetup(v3_, v4_);
    ExecSampleSql(db_,
                  "CREATE TRIGGER second BEFORE INSERT ON CLIPDATA "
                  "WHEN (SELECT count(*) FROM CLIPDATA) >= 1 BEGIN SELECT RAISE(ABORT, 'full'); "
                  "END;");
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());
    QCOMPARE(window.Status()->text(), QStringLiteral("1 items inserted ..."));
    QCOMPARE(window.messages.size(), 1);
    QVERIFY2(window.messages[0].contains("after 1 clip had been written into category \"Inbox\"."),
             qPrintable(window.messages[0]));
  }

  void closingClosesEveryStoreAndShowsFailures() {
    TWindow window(/*fake_stores=*/true);
    window.PassSetup(v3_, v4_);
    window.fakes[1]->fail_close = "The drive is full";
    QVERIFY(window.form->close());
    QCOMPARE(window.messages, QStringList{"error: The drive is full"});
    QCOMPARE(window.StoreFiles(), std::vector<std::string>(4));
    QCOMPARE(window.fakes[0]->closes, 1);
    QCOMPARE(window.fakes[2]->closes, 1);
    QCOMPARE(window.fakes[3]->closes, 1);

    window.form.reset();  // nothing left to close
    QCOMPARE(window.messages.size(), 1);
  }

  // SIGTERM to the window during a run (as at logout): the run stops after the current clip,
  // the window closes and rewrites the version-3 files, and the database holds whole clips
  // only: every row written has its payload linked.
  void stopSignalDuringTheRunKeepsWholeClips() {
    WriteLongRun();
    // The ending note goes to the documents folder of this home.
    const QString home = QString::fromStdString(dir_->Path() + "/home");
    QVERIFY(QDir().mkpath(home + "/Documents"));
    const TStoppedChild child = RunStoppedChild(home);
    const QByteArray& out = child.out;
    const QByteArray& err = child.err;
    QVERIFY2(out.contains("running\n"), out.constData());
    QCOMPARE(child.status, 0);
    QVERIFY2(!out.contains("box:") && !out.contains("question:"), out.constData());
    QVERIFY2(err.contains("Stopped on request after "), err.constData());
    QVERIFY2(err.contains("(kept in " + home.toUtf8() + "/Documents/" + kEndingNoteName + ")"),
             err.constData());
    // Nobody was there to answer a box: the ending is kept in the note, which the README names.
    QFile note(home + "/Documents/" + kEndingNoteName);
    QVERIFY2(note.open(QIODevice::ReadOnly), err.constData());
    const QByteArray kept = note.readAll();
    QVERIFY2(kept.contains("Stopped on request after "), kept.constData());

    const std::vector<TStoredClip> clips = ReadStoredClips(db_);
    const std::vector<TStoredBlob> blobs = ReadStoredBlobs(db_);
    QVERIFY(!clips.empty());
    QVERIFY2(clips.size() < std::size_t{kLongRunClips}, "the run ended before the signal");
    QCOMPARE(blobs.size(), clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
      QCOMPARE(blobs[i].ClipID, std::optional<std::int64_t>(clips[i].RowID));
    }
    // Closed as any close: the files were rewritten whole.
    QCOMPARE(ParseQdb(ReadFileBytes(v3_ + "/brevillon.qdb")).Entries.size(),
             std::size_t{kLongRunClips});
  }

  // The fault matrix's cells of the notes file (tests/support/fault_matrix.h), each made for
  // real: the window stopped by SIGTERM during a run with its documents folder missing, on a
  // read-only or full drive, and with the records folder unwritable too. The ending is never
  // lost: stderr has it, says where it was kept (or that it was not) and why, and the note is in
  // the documents folder or, failing that, the state folder; the exit status is the matrix's.
  void notesFileFaultMatrix() {
    WriteLongRun();
    struct TNoteCell {
      QString documents;            // the documents folder the child has
      QString state;                // XDG_STATE_HOME of the child
      std::optional<QString> kept;  // the notes file that must hold the ending
      QString reason;               // words of the reason
    };
    int made = 0;
    for (const TFaultCell& cell : kFaultMatrix) {
      if (cell.Program != kWindow) continue;
      const QString title = QString::fromUtf8(cell.Fault.data(), cell.Fault.size());
      TTestDir place;
      const QString home = QString::fromStdString(place.File("home"));
      const QString state = QString::fromStdString(place.File("state"));
      QVERIFY(QDir().mkpath(home));
      const QString note_state = state + "/brevillon-transfer/" + kEndingNoteName;
      std::unique_ptr<TSmallFileSystem> drive;
      auto mount_documents = [&](int kilobytes) {
        drive = std::make_unique<TSmallFileSystem>(kilobytes);
        if (!drive->Mounted()) return false;
        return QFile::link(QString::fromStdString(drive->Path()), home + "/Documents");
      };
      std::optional<TNoteCell> c;
      if (cell.Fault == "its folder missing") {
        c = TNoteCell{home + "/Documents", state, home + "/Documents/" + kEndingNoteName,
                      "was missing: it was made"};
      } else if (cell.Fault == "its folder not writable (read-only medium)") {
        if (mount_documents(256) && drive->RemountReadOnly()) {
          c = TNoteCell{home + "/Documents", state, note_state, "the drive or medium is read-only"};
        }
      } else if (cell.Fault == "drive full") {
        if (mount_documents(64)) {
          std::FILE* filler = std::fopen(drive->File("filler").c_str(), "wb");
          const std::string block(1024, 'f');
          while (filler != nullptr &&
                 std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                 std::fflush(filler) == 0) {
          }
          if (filler != nullptr) std::fclose(filler);
          c = TNoteCell{home + "/Documents", state, note_state, "the drive is full"};
        }
      } else if (cell.Fault == "its folder and the records folder not writable") {
        if (mount_documents(256) && drive->RemountReadOnly()) {
          c = TNoteCell{
              home + "/Documents", home + "/Documents/state", std::nullopt,
              "nor could " + home + "/Documents/state/brevillon-transfer/" + kEndingNoteName};
        }
      } else {
        QFAIL(qPrintable("no way to make the cell " + title));
      }
      if (!c) {
        std::printf("SKIP   : notes file: %s (needs root for a tmpfs)\n", qPrintable(title));
        continue;
      }
      ++made;
      QFile::remove(QString::fromStdString(db_));
      CreateSampleV4(db_, {"Inbox"});
      const TStoppedChild child = RunStoppedChild(home, {{"XDG_STATE_HOME", c->state}});
      const QString err = QString::fromUtf8(child.err);
      QVERIFY2(child.out.contains("running\n"), qPrintable(title + ": " + child.out));
      QVERIFY2(child.status == cell.Status, qPrintable(title + ": " + err));
      QVERIFY2(err.contains("Stopped on request after "), qPrintable(title + ": " + err));
      const QString first = QString::fromUtf8(cell.FirstWords.data(), cell.FirstWords.size());
      QVERIFY2(err.contains("\n" + first), qPrintable(title + ": " + err));
      QVERIFY2(err.contains(c->documents + "/" + kEndingNoteName) ||
                   err.contains("The documents folder " + c->documents),
               qPrintable(title + ": no full path: " + err));
      QVERIFY2(err.contains(c->reason), qPrintable(title + ": no reason: " + err));
      QVERIFY2(err.contains(QString::fromUtf8(cell.NextStep.data(), cell.NextStep.size())),
               qPrintable(title + ": no next step: " + err));
      if (c->kept) {
        QVERIFY2(err.contains(*c->kept), qPrintable(title + ": not where it went: " + err));
        QFile note(*c->kept);
        QVERIFY2(note.open(QIODevice::ReadOnly), qPrintable(title + ": " + *c->kept));
        QVERIFY2(note.readAll().contains("Stopped on request after "), qPrintable(title));
      } else {
        QVERIFY2(err.contains("This message is only here"), qPrintable(title + ": " + err));
      }
    }
    QVERIFY(made >= 1);
  }

  void closeOnAFullDriveKeepsTheFile() {
    TSmallFileSystem small(128);
    if (!small.Mounted()) QSKIP("cannot mount a small tmpfs here");
    const std::string v3 = small.Path();
    WriteVersion3(v3);
    WriteQdb(v3 + "/clipdata.qdb", {{"a", std::string(40000, 'a')}});
    const std::string before = ReadFileBytes(v3 + "/clipdata.qdb");
    TWindow window;
    window.PassSetup(v3, v4_);
    // A transfer that wrote: closing rewrites the files.
    window.Cats()->setCurrentIndex(0);
    window.Click(window.Start());
    QCOMPARE(ReadStoredClips(db_).size(), std::size_t{3});
    window.messages.clear();
    // Leave too little room for the rewritten payload file beside the old one.
    WriteFileBytes(small.File("filler"), std::string(128 * 1024 - before.size() - 24576, 'f'));
    QVERIFY(window.form->close());
    // The fixed text first, then the file, the drive to free and that nothing was lost.
    QCOMPARE(window.messages.size(), 1);
    QVERIFY(window.messages[0].startsWith("error: The drive is full: the file " +
                                          QString::fromStdString(v3 + "/clipdata.qdb.partial-")));
    QVERIFY(window.messages[0].contains("Free some space on the drive that holds " +
                                        QString::fromStdString(v3)));
    QCOMPARE(window.StoreFiles(), std::vector<std::string>(4));
    QCOMPARE(ReadFileBytes(v3 + "/clipdata.qdb"), before);
  }
};

QTEST_MAIN(TForm1Test)
#include "form1_test.moc"
