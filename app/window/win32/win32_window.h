// TWin32Window: the program's window on Windows. A modeless dialog made from the IDD_FORM1
// resource (brevillon-transfer.rc) draws what the window flow (app/window/window_flow.h) tells
// it through IWindowView, and passes the user's actions to the flow's handlers: the four
// buttons, Enter (the flow's default action, unless the focus is on a push button, which Enter
// presses as usual), closing the window, and the end of the session (logoff or shutdown: a
// stop after the current clip, then the window closes; what the window then has to say goes to
// the ending note, a text file in the user's Documents folder, since nobody is there to answer
// a box and a window program has no error output).
//
// Text is UTF-8 on this side and UTF-16 at every Win32 call. Message boxes and questions are
// task dialogs: a question's buttons carry the flow's labels with the identifiers
// kFirstQuestionButton + index, a message's OK button is IDOK and its details, when it has
// any, open from the kDetailsButton button in a scrollable box (IDD_DETAILS). The folder
// dialog is the system's IFileOpenDialog picking folders; the password dialog is IDD_PASSWORD.
// These are documented windows, so a test (or an accessibility tool) can answer them with
// TDM_CLICK_BUTTON and WM_COMMAND as a user would.
//
// The caller creates the window, then the flow over it, attaches the flow and calls its
// Create; the flow must be destroyed before the window. The program needs COM initialised
// (apartment-threaded) on the window's thread and the common-controls 6 manifest.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/window/window_flow.h"
#include "app/window/window_view.h"
#include "app/window/window_view_base.h"

class TWin32Window final : public TWindowViewBase {
 public:
  static constexpr int kFirstQuestionButton = 100;
  static constexpr int kDetailsButton = 99;

  // Creates the dialog, hidden, from the module's IDD_FORM1 resource; throws
  // std::runtime_error when it cannot.
  explicit TWin32Window(HINSTANCE instance);
  ~TWin32Window() override;
  TWin32Window(const TWin32Window&) = delete;
  TWin32Window& operator=(const TWin32Window&) = delete;

  // Attach (TWindowViewBase) gives the flow that receives the window's events; without one
  // events are ignored and closing is allowed.
  // Post WM_QUIT when the window is destroyed (the program's message loop ends with it).
  void SetQuitOnDestroy(bool quit) { quit_on_destroy_ = quit; }

  HWND Handle() const { return hwnd_; }
  // The control's window (a child of Handle()).
  HWND ControlHandle(TControl control) const;
  void Show(int show_command);

  // Handles one message taken from the thread's queue: Enter goes to the flow, the dialog's
  // keyboard navigation comes next, anything else is dispatched.
  void Dispatch(MSG& message);
  // Runs the message loop until WM_QUIT; returns its exit code.
  int RunMessageLoop();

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
  void ShowMessage(TMessageKind kind, const std::string& text,
                   const std::string& details = {}) override;
  int Ask(const std::string& text, const std::vector<std::string>& buttons,
          int default_button = 0) override;
  std::optional<std::string> AskFolder(const std::string& title, const std::string& start) override;
  std::optional<std::string> AskPassword(const std::string& file_name,
                                         const std::string& notice) override;
  void ProcessMessages() override;
  void CloseWindow() override;

 private:
  // The ending note goes to the user's Documents folder: a window program has no error output.
  std::string DocumentsFolder() const override;
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR OnMessage(UINT message, WPARAM wparam);
  // The window's icons, its default button, and the design's bottoms (FitLabel4 keeps to them).
  void OnInitDialog();
  // The answer to the end of the session: TRUE (it may end) unless a run must stop first.
  BOOL OnQueryEndSession();
  void Command(int id);
  // Whether Enter, with the focus on that window, is the flow's default action.
  bool EnterIsDefaultAction(HWND focus) const;
  // Shows a control as its own state and its panel's say.
  void UpdateShown(TControl control);
  // Sizes Label4 to its text, as far as the panel reaches.
  void FitLabel4();
  // Moves the focus on when it sits on a disabled or hidden control (or nowhere).
  void KeepFocusUsable();
  std::wstring Caption() const;

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  bool quit_on_destroy_ = false;
  // Each control's own shown state, in TControl's order (a control of Panel1 is visible when
  // it and the panel are shown).
  std::array<bool, 14> shown_{};
  bool blocking_shutdown_ = false;
  // The bottoms of the client area and of Panel1 as the dialog was made (client coordinates):
  // the least they have, Label4 taking more when its text needs it.
  LONG design_client_bottom_ = 0;
  LONG design_panel_bottom_ = 0;
};
