// IWindowView: everything the window flow (app/window/window_flow.h) needs of a screen, and all
// a toolkit implements to draw the program's window. The Qt 6 view (Linux) and the Win32 view
// (Windows) implement it; tests implement it with a fake that records what was shown and
// answers questions from a script.
//
// Text crosses this interface as UTF-8 in both directions. Folder texts are file-system paths
// in UTF-8 (the view converts at the toolkit's calls, UTF-16 on Windows).
//
// Every call is made on the window's thread. Calls that wait for the user (Ask, AskFolder,
// AskPassword) are modal: they return only when the user has answered, and the flow takes no
// other event meanwhile except through ProcessMessages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The window's controls, named as the window names them.
enum class TControl {
  kLabel1,        // "Brevillon 3.x Data Folder:"
  kTxtDataDir35,  // the version-3 folder box
  kButton2,       // "Browse..." for the version-3 box
  kLabel2,        // "Brevillon 4.x Data Folder:"
  kTxtDataDir40,  // the version-4 folder box
  kButton3,       // "Browse..." for the version-4 box
  kButton1,       // "Next>>"
  kPanel1,        // the category panel (hidden until "Next>>" succeeds)
  kLabel3,        // "Choose which category to import to:"
  kCboCats,       // the category list (choice only)
  kChkFast,       // "Fast transfer"
  kButton4,       // "Start Transfer"
  kLabel4,        // the run's progress text
  kProgressBar1,  // the run's progress bar
};

enum class TMessageKind { kInformation, kWarning, kError };

class IWindowView {
 public:
  virtual ~IWindowView() = default;

  // Controls. Text applies to boxes, labels, buttons and the check box's caption.
  virtual void SetText(TControl control, const std::string& text) = 0;
  virtual std::string Text(TControl control) const = 0;
  virtual void SetEnabled(TControl control, bool enabled) = 0;
  virtual void SetShown(TControl control, bool shown) = 0;
  // The button that Enter presses (kButton1 or kButton4); the view also moves the focus off a
  // control the flow has just disabled.
  virtual void SetDefaultButton(TControl button) = 0;

  // The category list: replaces its lines; no line is selected afterwards.
  virtual void FillList(const std::vector<std::string>& lines) = 0;
  // The selected line's index, below 0 when none is selected.
  virtual int SelectedIndex() const = 0;
  // The "Fast transfer" box.
  virtual bool Checked(TControl control) const = 0;
  // The progress bar: done of total (total >= 1).
  virtual void SetProgress(std::int64_t done, std::int64_t total) = 0;

  // A modal message box with one OK button. details, when not empty, is a longer text the
  // user can unfold or scroll (a list of clips by key).
  virtual void ShowMessage(TMessageKind kind, const std::string& text,
                           const std::string& details = {}) = 0;
  // What the flow has to say once nobody is there to answer a box (the session is ending, or a
  // stop from outside closes the window): the view keeps it where the user finds it later, in
  // the ending note (app/window/ending_note.h), and returns at once.
  virtual void KeepMessage(TMessageKind kind, const std::string& text,
                           const std::string& details) = 0;
  // A modal question with one button per label, default_button pressed by Enter; returns the
  // index of the button chosen, or the last index (the cancelling one) when the box is closed
  // any other way.
  virtual int Ask(const std::string& text, const std::vector<std::string>& buttons,
                  int default_button = 0) = 0;
  // The folder dialog titled title, starting at start: the chosen folder, or nullopt on
  // cancel.
  virtual std::optional<std::string> AskFolder(const std::string& title,
                                               const std::string& start) = 0;
  // The password dialog for file_name (a full path), with notice shown above the box when not
  // empty (a wrong password, the tries left): the text typed on OK, in UTF-8 as every other
  // text (the flow makes version 3's single-byte form of it), nullopt on Cancel.
  virtual std::optional<std::string> AskPassword(const std::string& file_name,
                                                 const std::string& notice) = 0;

  // One pass over the window's pending messages (repaints, clicks, a close request).
  virtual void ProcessMessages() = 0;
  // Closes the window for good: the flow calls it when a close it deferred (during a run) may
  // now happen; the view then asks TWindowFlow::CloseRequested as for any close.
  virtual void CloseWindow() = 0;
};
