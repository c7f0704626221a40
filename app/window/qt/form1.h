// TForm1: the program's only window, the Qt 6 view of the window flow (app/window/window_flow.h).
// Every decision (which control is live, what "Next>>" and "Start Transfer" do, the questions,
// the password tries, the endings, a close or a stop during a run) is the flow's; the form
// draws the controls of form1.ui, forwards the clicks, Enter and the close to the flow, and
// answers the flow's dialogs with Qt's.
//
// Enter presses the focused button when one has the focus, otherwise the flow's default
// button ("Next>>", then "Start Transfer"). A stop request from outside (SIGTERM, SIGHUP, once
// the program has installed the stop handlers) is seen within a tenth of a second and passed
// to the flow: during a run it stops after the current clip, and the window then closes.
//
// Message boxes, questions, the folder dialog and the password dialog are seams:
// What the flow has to say after a stop from outside goes to the ending note
// (app/window/ending_note.h) and the error output, never to a box.
//
// SetMessageSink, SetQuestionSink, FolderDialog1().SetChooser and
// PasswordDialog1().SetAnswerer let tests capture and answer them without modal windows.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/v3/v3_stores.h"
#include "app/window/qt/folder_dialog.h"
#include "app/window/qt/password_dialog.h"
#include "app/window/window_flow.h"
#include "app/window/window_view.h"
#include "app/window/window_view_base.h"

namespace Ui {
class TForm1;
}

class QTimer;

class TForm1 : public QWidget, private TWindowViewBase {
  Q_OBJECT

 public:
  using TMessageSink =
      std::function<void(TMessageKind kind, const std::string& text, const std::string& details)>;
  // Shows text with one button per label; returns the index of the one chosen (the last, the
  // cancelling one, when the box is closed otherwise).
  using TQuestionSink =
      std::function<int(const std::string& text, const std::vector<std::string>& buttons)>;

  // The stores come from new_store (four calls: details, items, hotkeys, notes); the default
  // makes the program's own stores with the settings of app/v3/v3_stores.h (not read-only).
  explicit TForm1(QWidget* parent = nullptr);
  explicit TForm1(const TStoreFactory& new_store, QWidget* parent = nullptr);
  ~TForm1() override;

  // An empty sink restores the real message boxes.
  void SetMessageSink(TMessageSink sink) { message_sink_ = std::move(sink); }
  // An empty sink restores the real question boxes.
  void SetQuestionSink(TQuestionSink sink) { question_sink_ = std::move(sink); }
  TFolderDialog& FolderDialog1() { return folder_dialog_; }
  TPasswordDialog& PasswordDialog1() { return password_dialog_; }

  // The stores the flow owns, for tests to look at.
  IV3Store& QDBDetails() { return *stores_[0]; }
  IV3Store& QDBItems() { return *stores_[1]; }
  IV3Store& QDBHotkeys() { return *stores_[2]; }
  IV3Store& QDBNotes() { return *stores_[3]; }

  TWindowState State() const { return flow_->State(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* Control(TControl control) const;
  // Puts the controls of form1.ui in rows that grow with the text size (the window with them).
  void LayOut();
  // The design's sizes as the least each control gets, larger for a larger text; each label
  // tied to the control it names.
  void SizeControls();
  // The rows of the window and of Panel1.
  void ArrangeControls();
  // Gives Label4 the lines its text needs.
  void FitLabel4();

  // IWindowView
  void SetText(TControl control, const std::string& text) override;
  std::string Text(TControl control) const override;
  void SetEnabled(TControl control, bool enabled) override;
  void SetShown(TControl control, bool shown) override;
  void SetDefaultButton(TControl button) override;
  void FillList(const std::vector<std::string>& lines) override;
  int SelectedIndex() const override;
  bool Checked(TControl control) const override;
  void SetProgress(std::int64_t done, std::int64_t total) override;
  void ShowMessage(TMessageKind kind, const std::string& text, const std::string& details) override;
  int Ask(const std::string& text, const std::vector<std::string>& buttons,
          int default_button) override;
  std::optional<std::string> AskFolder(const std::string& title, const std::string& start) override;
  std::optional<std::string> AskPassword(const std::string& file_name,
                                         const std::string& notice) override;
  void ProcessMessages() override;
  void CloseWindow() override;
  // The ending note goes to the desktop's documents folder, and to the error output for
  // whoever started the program from a terminal, with where the note went.
  std::string DocumentsFolder() const override;
  void NoteKept(const std::string& text, const std::string& details,
                const TKeptNote& note) override;

  std::unique_ptr<Ui::TForm1> ui_;
  TFolderDialog folder_dialog_;
  TPasswordDialog password_dialog_;
  TMessageSink message_sink_;
  TQuestionSink question_sink_;
  std::vector<IV3Store*> stores_;
  QTimer* stop_watch_ = nullptr;
  // The flow this form made and drew on (attached as TWindowViewBase's flow).
  std::unique_ptr<TWindowFlow> owned_flow_;
};
