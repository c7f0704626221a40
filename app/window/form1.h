// TForm1: the program's only window. The user names the version-3 and version-4 data
// folders (both filled from the stored DataDir setting), presses "Next>>" (Button1) to have
// both data sets located, the four version-3 stores opened and the version-4 categories
// listed in cboCats, then picks a category and presses "Start Transfer" (Button4), which runs
// the transfer through the window's ITransferView. The panel's "Fast transfer" box (chkFast,
// off at first) makes the run write whole clips in batches (app/batch_writer.h); the run takes
// it when it starts and the box stays disabled from then on, like "Start Transfer".
//
// The window owns the four stores for its lifetime and closes them (rewriting their files)
// when it is closed, or at the latest when it is destroyed. A failure that leaves a handler is
// caught there and shown in an error box; nothing is thrown into Qt's event loop. A close
// requested while "Next>>" or the run is still going (during a pass over pending events) waits
// for it to end, and a second press of either button meanwhile is ignored, so no store is
// touched while it is half loaded or half written. The "Browse..." buttons keep responding.
//
// A protected version-3 file is opened with the empty password when that fits, then with a
// password the user gave for another file, and otherwise the password dialog asks (three
// tries; Cancel ends "Next>>" with the store's invalid-password message).
//
// "Start Transfer" runs the checked transfer: before writing it asks, in a box, whether to
// skip the clips already in the category, write them all again or cancel, and whether to
// transfer what can be read of damaged data; a cancelled run wrote nothing and the button
// stays enabled. After the run, "K items inserted ..." stays in the label (also after a
// failure), the "Finished inserting" box carries the verification line, and what was skipped
// or written in part, or where a failure left things, is shown in a box. Closing the window
// during a run asks whether to stop after the current clip (the close then follows) or to let
// the run finish (the close follows it).
//
// Message boxes, questions, the folder dialog and the password dialog are seams:
// SetMessageSink, SetQuestionSink, FolderDialog1().SetChooser and
// PasswordDialog1().SetAnswerer let tests capture and answer them without modal windows.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/setup_checks.h"
#include "app/transfer_run.h"
#include "app/v3_stores.h"
#include "app/window/folder_dialog.h"
#include "app/window/password_dialog.h"
#include "qdb/store_passwords.h"

namespace Ui {
class TForm1;
}

namespace window_msg {
inline constexpr const char* kCaption = "Brevillon 3.x to 4.x Data Transfer";
inline constexpr const char* kFolderDialogTitle = "Browse for Folder";
inline constexpr const char* kCannotLocate3 = setup_msg::kCannotLocateV3;
inline constexpr const char* kCannotLocate4 = setup_msg::kCannotLocateV4;
inline constexpr const char* kUnknownError = "Unknown error";
inline constexpr const char* kStopQuestion =
    "A transfer is running. Stop it after the current clip and close the window?\n\nThe clips "
    "written so far stay in the database; the stop is never in the middle of a clip.";
inline constexpr const char* kStopAfterClip = "Stop after this clip";
inline constexpr const char* kLetItFinish = "Let it finish";
inline constexpr const char* kSkipThem = "Skip them";
inline constexpr const char* kWriteAllAgain = "Write them all again";
inline constexpr const char* kTransferReadable = "Transfer what can be read";
inline constexpr const char* kCancel = "Cancel";
}  // namespace window_msg

enum class TMessageKind { kInformation, kError };

class TForm1 : public QWidget, private ITransferView {
  Q_OBJECT

 public:
  using TMessageSink = std::function<void(TMessageKind kind, const std::string& text)>;
  // Shows text with one button per label; returns the index of the one chosen (the last, the
  // cancelling one, when the box is closed otherwise).
  using TQuestionSink =
      std::function<int(const std::string& text, const std::vector<std::string>& buttons)>;

  // The stores come from new_store (four calls: details, items, hotkeys, notes); the default
  // makes the program's own stores with the settings of app/v3_stores.h (not read-only).
  explicit TForm1(QWidget* parent = nullptr);
  explicit TForm1(const TStoreFactory& new_store, QWidget* parent = nullptr);
  ~TForm1() override;

  // An empty sink restores the real message boxes.
  void SetMessageSink(TMessageSink sink) { message_sink_ = std::move(sink); }
  // An empty sink restores the real question boxes.
  void SetQuestionSink(TQuestionSink sink) { question_sink_ = std::move(sink); }
  TFolderDialog& FolderDialog1() { return folder_dialog_; }
  TPasswordDialog& PasswordDialog1() { return password_dialog_; }

  IV3Store& QDBDetails() { return stores_.QDBDetails(); }
  IV3Store& QDBItems() { return stores_.QDBItems(); }
  IV3Store& QDBHotkeys() { return stores_.QDBHotkeys(); }
  IV3Store& QDBNotes() { return stores_.QDBNotes(); }

  // The folders captured by the last press of "Next>>".
  const std::string& Version3Folder() const { return v3_folder_; }
  const std::string& Version4Folder() const { return v4_folder_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

 private:
  void FormCreate();
  void Next();
  void BrowseInto(class QLineEdit* box);
  // Runs a handler's body and shows its failure, if any, in an error box.
  void ShowFailures(const std::function<void()>& body);
  // The same for a handler that uses the stores: a second entry while one runs is ignored,
  // and a close requested meanwhile is carried out after it.
  void RunStoreHandler(const std::function<void()>& body);
  // Closes every store that has a file; each failure is shown and the others still close.
  void CloseStores();

  // details: shown under the box's "Show Details..." (a sink gets it after the text).
  void Message(TMessageKind kind, const std::string& text, const std::string& details = {});
  int Ask(const std::string& text, const std::vector<std::string>& buttons);
  // The boxes after a checked run that did not fail.
  void ShowEnding(const TTransferReport& report);

  // ITransferView
  int CategoryIndex() const override;
  std::string CategoryText() const override;
  void SetStatusText(const std::string& text) override;
  void SetStartEnabled(bool enabled) override;
  void ShowMessage(const std::string& text) override;
  void ProcessMessages() override;
  TExistingAnswer AskExisting(const TScanSummary& scan) override;
  bool AskKeepGoing(const TScanSummary& scan) override;
  bool StopRequested() override { return stop_requested_; }
  void ShowProgress(const TProgress& progress) override;

  std::unique_ptr<Ui::TForm1> ui_;
  TFolderDialog folder_dialog_;
  TPasswordDialog password_dialog_;
  // Held from "Next>>" to the close (declared first: released after the stores are closed).
  TRunLocks locks_;
  TV3Stores stores_;
  // The passwords that opened the stores' files; wiped once the stores are closed.
  std::unique_ptr<TStorePasswords> passwords_;
  std::string v3_folder_;
  std::string v4_folder_;
  TMessageSink message_sink_;
  TQuestionSink question_sink_;
  bool store_handler_running_ = false;
  bool close_pending_ = false;
  bool transfer_running_ = false;
  bool stop_requested_ = false;
};
