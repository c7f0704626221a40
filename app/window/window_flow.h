// TWindowFlow: every decision of the program's window, with no toolkit. A view
// (app/window/window_view.h) forwards the user's actions to the handlers below and draws what
// the flow tells it; the flow owns the four version-3 stores, runs "Next>>" and the checked
// transfer, asks its questions and shows its endings through the view.
//
// States: Setup (folder boxes and "Next>>" live, category panel hidden), CategoryChoice (after
// "Next>>" succeeded: the folders are captured and their boxes and "Browse..." disabled),
// Running (the transfer; only closing the window, which asks, and the stop request act),
// Finished and Failed (the run has ended; nothing more can be started). A run cancelled before
// writing anything goes back to CategoryChoice.
//
// The handlers never throw: a failure is shown in an error box. A handler that arrives while
// another one is still working (through ProcessMessages) is ignored, but for CloseRequested
// and StopRequested.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/v3/v3_stores.h"
#include "app/window/window_view.h"
#include "qdb/store_passwords.h"

// The window's own texts (the views use kCaption for the window and every box).
//
// A caption's access key is the character after its '&' ("&&" is a plain '&'): Alt with it
// presses a button or check box, and moves the focus from a label to the box or list it names.
// The views underline it and show the text without the '&' (PlainText); the texts read as
// before. The keys differ within each window and box: Alt+3, Alt+B, Alt+4, Alt+R, Alt+N, Alt+C,
// Alt+F and Alt+S on the window, one for each button of a question (Cancel has Escape, as
// Enter presses OK: the two have none).
namespace window_msg {
inline constexpr const char* kCaption = "Brevillon 3.x to 4.x Data Transfer";
inline constexpr const char* kLabel1 = "Brevillon &3.x Data Folder:";
inline constexpr const char* kLabel2 = "Brevillon &4.x Data Folder:";
// The two "Browse..." buttons, beside the version-3 box and beside the version-4 box.
inline constexpr const char* kBrowse = "&Browse...";
inline constexpr const char* kBrowseV4 = "B&rowse...";
inline constexpr const char* kNext = "&Next>>";
inline constexpr const char* kLabel3 = "&Choose which category to import to:";
inline constexpr const char* kFast = "&Fast transfer";
inline constexpr const char* kStart = "&Start Transfer";
inline constexpr const char* kFolderDialogTitle = "Browse for Folder";
inline constexpr const char* kUnknownError = "Unknown error";
inline constexpr const char* kSelectCategory = "Please select a category";
// The progress label: before the first clip, then after each.
inline constexpr const char* kPleaseWait = "Please wait ....";
inline constexpr const char* kItemsInserted = " items inserted ...";
// What a screen reader calls the progress bar.
inline constexpr const char* kProgressName = "Transfer progress";
inline constexpr const char* kStopQuestion =
    "A transfer is running. Stop it after the current clip and close the window?\n\nThe clips "
    "written so far stay in the database; the stop is never in the middle of a clip.";
inline constexpr const char* kStopAfterClip = "&Stop after this clip";
inline constexpr const char* kLetItFinish = "&Let it finish";
inline constexpr const char* kSkipThem = "&Skip them";
inline constexpr const char* kWriteAllAgain = "&Write them all again";
inline constexpr const char* kTransferReadable = "&Transfer what can be read";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kOk = "OK";
// The button of a message box that opens its details (where the view has one of its own).
inline constexpr const char* kDetails = "&Details...";
// Above the password box when the last password typed for the file did not open it.
inline constexpr const char* kWrongPassword = kWrongPasswordNotice;
// After Cancel in the password dialog.
inline constexpr const char* kNoPassword =
    "The transfer was cancelled: no password was given for %s.";
// The password dialog of both views (its prompt through PasswordPrompt).
inline constexpr const char* kPasswordTitle = "Password";
inline constexpr const char* kPasswordPrompt = "&Password for %s:";
}  // namespace window_msg

// A caption as it reads: the access key's '&' left out, "&&" made one '&'.
std::string PlainText(std::string_view caption);
// The access key of a caption (the character after its '&', in lower case), 0 when it has none.
char AccessKey(std::string_view caption);
// The password dialog's prompt for file_name (a full path): kPasswordPrompt with its access
// key, the name's own '&' shown as they are.
std::string PasswordPrompt(const std::string& file_name);

enum class TWindowState { kSetup, kCategoryChoice, kRunning, kFinished, kFailed };

// Reads a stored setting by name (platform::ReadSettingsFolder in the program).
using TSettingReader = std::function<std::string(const std::string& value_name)>;

class TWindowFlow {
 public:
  // The stores come from new_store (four calls: details, items, hotkeys, notes).
  explicit TWindowFlow(IWindowView& view);
  TWindowFlow(IWindowView& view, const TStoreFactory& new_store);
  // The same with the settings read through read_setting (tests).
  TWindowFlow(IWindowView& view, const TStoreFactory& new_store, TSettingReader read_setting);
  // Closes the stores if CloseRequested has not (their files rewritten after a transfer that
  // wrote clips, left as they were otherwise).
  ~TWindowFlow();
  TWindowFlow(const TWindowFlow&) = delete;
  TWindowFlow& operator=(const TWindowFlow&) = delete;

  // The window has been created: captions, the folder boxes from the DataDir setting, the
  // Setup state.
  void Create();
  // "Browse..." beside the version-3 box (Button2) and the version-4 box (Button3).
  void Button2Click();
  void Button3Click();
  // "Next>>".
  void Button1Click();
  // "Start Transfer".
  void Button4Click();
  // Enter: presses the state's default button, if it is enabled.
  void DefaultAction();
  // The user (or the system) asks to close the window. True: the window may close now (the
  // stores have been closed; their files were rewritten if a transfer of this window wrote
  // clips, and are left exactly as they were if none did). False: not now; during a run the flow
  // has asked whether to stop after the current clip, and it calls IWindowView::CloseWindow
  // once the run has ended.
  bool CloseRequested();
  // A stop request from outside the window (SIGTERM, SIGHUP, logoff or shutdown): during a
  // run, the run stops after the current clip; then, as at any other time, the window closes
  // through IWindowView::CloseWindow. From then on nobody is there to answer a box: the run's
  // ending and anything else the window has to say (a file that could not be rewritten) go to
  // IWindowView::KeepMessage, the ending note.
  void StopRequested();

  TWindowState State() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};
