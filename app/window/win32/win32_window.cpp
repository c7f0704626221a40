#include "app/window/win32/win32_window.h"

#include <commctrl.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <climits>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/window/win32/resource.h"
#include "app/window/win32/win32_controls.h"
#include "platform/win32_text.h"

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

struct TControlPlace {
  TControl control;
  int id;
  bool in_panel;  // shown only while Panel1 is
};

// In TControl's order.
constexpr std::array<TControlPlace, 14> kControls = {{
    {TControl::kLabel1, IDC_LABEL1, false},
    {TControl::kTxtDataDir35, IDC_TXTDATADIR35, false},
    {TControl::kButton2, IDC_BUTTON2, false},
    {TControl::kLabel2, IDC_LABEL2, false},
    {TControl::kTxtDataDir40, IDC_TXTDATADIR40, false},
    {TControl::kButton3, IDC_BUTTON3, false},
    {TControl::kButton1, IDC_BUTTON1, false},
    {TControl::kPanel1, IDC_PANEL1, false},
    {TControl::kLabel3, IDC_LABEL3, true},
    {TControl::kCboCats, IDC_CBOCATS, true},
    {TControl::kChkFast, IDC_CHKFAST, true},
    {TControl::kButton4, IDC_BUTTON4, true},
    {TControl::kLabel4, IDC_LABEL4, true},
    {TControl::kProgressBar1, IDC_PROGRESSBAR1, true},
}};

// In dialog units, as brevillon-transfer.rc places the panel: the room between its edges and
// its controls.
constexpr LONG kPanelInnerMargin = 5;

const TControlPlace& PlaceOf(TControl control) {
  return kControls.at(static_cast<std::size_t>(control));
}

}  // namespace

TWin32Window::TWin32Window(HINSTANCE instance) : instance_(instance) {
  shown_.fill(true);
  shown_[static_cast<std::size_t>(TControl::kPanel1)] = false;
  shown_[static_cast<std::size_t>(TControl::kProgressBar1)] = false;
  ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_FORM1), nullptr, DialogProc,
                       reinterpret_cast<LPARAM>(this));
  if (!hwnd_) {
    throw std::runtime_error("The window could not be created (system error " +
                             std::to_string(::GetLastError()) + ").");
  }
}

TWin32Window::~TWin32Window() {
  flow_ = nullptr;
  if (hwnd_) ::DestroyWindow(hwnd_);
}

HWND TWin32Window::ControlHandle(TControl control) const {
  return ::GetDlgItem(hwnd_, PlaceOf(control).id);
}

void TWin32Window::Show(int show_command) {
  ::ShowWindow(hwnd_, show_command);
  ::UpdateWindow(hwnd_);
}

INT_PTR CALLBACK TWin32Window::DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TWin32Window*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<TWin32Window*>(lparam);
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
    self->hwnd_ = hwnd;
  }
  if (!self) return FALSE;
  // No exception may cross into the system's code: it is shown in an error box here.
  try {
    const INT_PTR result = self->OnMessage(message, wparam);
    if (message == WM_NCDESTROY) {
      ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
      self->hwnd_ = nullptr;
    }
    return result;
  } catch (const std::exception& failure) {
    self->ShowMessage(TMessageKind::kError, failure.what());
  } catch (...) {
    self->ShowMessage(TMessageKind::kError, "Unknown error");
  }
  return TRUE;
}

void TWin32Window::OnInitDialog() {
  const int big = ::GetSystemMetrics(SM_CXICON), small = ::GetSystemMetrics(SM_CXSMICON);
  ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP),
                                                       IMAGE_ICON, big, big, LR_SHARED)));
  ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_APP),
                                                       IMAGE_ICON, small, small, LR_SHARED)));
  ::SendMessageW(hwnd_, DM_SETDEFID, IDC_BUTTON1, 0);
  RECT client = {};
  ::GetClientRect(hwnd_, &client);
  design_client_bottom_ = client.bottom;
  design_panel_bottom_ = PlaceIn(ControlHandle(TControl::kPanel1), hwnd_).bottom;
}

BOOL TWin32Window::OnQueryEndSession() {
  // Logoff or shutdown: as a stop request on Linux, the run (if any) stops after the current
  // clip and the window then closes, rewriting the version-3 files. While the run is still on
  // its last clip the session is asked to wait, with the reason shown.
  if (!flow_) return TRUE;
  flow_->StopRequested();
  if (flow_->State() != TWindowState::kRunning) return TRUE;
  blocking_shutdown_ =
      ::ShutdownBlockReasonCreate(hwnd_, L"Stopping the transfer after the current clip.");
  return FALSE;
}

INT_PTR TWin32Window::OnMessage(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;  // the focus goes to the first box
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) Command(LOWORD(wparam));
      return TRUE;
    case WM_CLOSE:
      if (!flow_ || flow_->CloseRequested()) ::DestroyWindow(hwnd_);
      return TRUE;
    case WM_QUERYENDSESSION:
      ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, OnQueryEndSession());
      return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: the stores are closed now unless a run is still
      // under way (it stops after its clip; the files it has not closed are left as they were).
      if (wparam && flow_ && flow_->State() != TWindowState::kRunning && flow_->CloseRequested()) {
        ::DestroyWindow(hwnd_);
      }
      return TRUE;
    case WM_DESTROY:
      if (blocking_shutdown_) ::ShutdownBlockReasonDestroy(hwnd_);
      blocking_shutdown_ = false;
      if (quit_on_destroy_) ::PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

std::string TWin32Window::DocumentsFolder() const {
  std::string folder;
  PWSTR documents = nullptr;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &documents))) {
    folder = Narrow(documents);
  }
  ::CoTaskMemFree(documents);
  return folder;
}

void TWin32Window::Command(int id) {
  if (!flow_) return;
  if (id == IDOK) {  // Enter, when the dialog manager has it
    flow_->DefaultAction();
    return;
  }
  // A button's click goes to its handler; Escape (IDCANCEL) does not close the window, and the
  // check box acts by itself.
  for (const TControlPlace& place : kControls) {
    if (place.id == id) ButtonClicked(place.control);
  }
}

bool TWin32Window::EnterIsDefaultAction(HWND focus) const {
  wchar_t class_name[32] = {};
  ::GetClassNameW(focus, class_name, 32);
  if (::lstrcmpiW(class_name, WC_BUTTONW) == 0) {
    const LONG type = ::GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return false;
  }
  // Enter in an open drop-down list picks the line and closes the list.
  if (::lstrcmpiW(class_name, WC_COMBOBOXW) == 0 &&
      ::SendMessageW(focus, CB_GETDROPPEDSTATE, 0, 0)) {
    return false;
  }
  return true;
}

void TWin32Window::Dispatch(MSG& message) {
  // Alt+F4 closes the window (or asks the stop question) wherever the focus is: a drop-down
  // list may keep it for itself (Wine's takes every Alt key but Alt+Up and Alt+Down).
  if (hwnd_ && message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 &&
      ::IsChild(hwnd_, message.hwnd)) {
    ::SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if (hwnd_ && message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
      (message.hwnd == hwnd_ || ::IsChild(hwnd_, message.hwnd)) &&
      EnterIsDefaultAction(message.hwnd)) {
    if (flow_) flow_->DefaultAction();
    return;
  }
  if (hwnd_ && ::IsDialogMessageW(hwnd_, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

int TWin32Window::RunMessageLoop() {
  MSG message = {};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  return static_cast<int>(message.wParam);
}

void TWin32Window::ProcessMessages() {
  MSG message = {};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Left for the message loop, which ends the program.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

void TWin32Window::CloseWindow() {
  if (hwnd_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TWin32Window::SetText(TControl control, const std::string& text) {
  // The bar's text is not drawn: it is what a screen reader says for it.
  if (control == TControl::kPanel1) return;
  ::SetWindowTextW(ControlHandle(control), Widen(text).c_str());
  if (control == TControl::kLabel4) FitLabel4();
}

std::string TWin32Window::Text(TControl control) const {
  return Narrow(ControlText(ControlHandle(control)));
}

void TWin32Window::SetEnabled(TControl control, bool enabled) {
  if (control == TControl::kPanel1) {
    for (const TControlPlace& place : kControls) {
      if (place.in_panel) ::EnableWindow(::GetDlgItem(hwnd_, place.id), enabled);
    }
  } else {
    ::EnableWindow(ControlHandle(control), enabled);
  }
  KeepFocusUsable();
}

void TWin32Window::SetShown(TControl control, bool shown) {
  shown_[static_cast<std::size_t>(control)] = shown;
  if (control == TControl::kPanel1) {
    for (const TControlPlace& place : kControls) {
      if (place.in_panel || place.control == TControl::kPanel1) UpdateShown(place.control);
    }
  } else {
    UpdateShown(control);
  }
  KeepFocusUsable();
}

void TWin32Window::UpdateShown(TControl control) {
  const TControlPlace& place = PlaceOf(control);
  const bool visible = shown_[static_cast<std::size_t>(control)] &&
                       (!place.in_panel || shown_[static_cast<std::size_t>(TControl::kPanel1)]);
  ::ShowWindow(::GetDlgItem(hwnd_, place.id), visible ? SW_SHOWNA : SW_HIDE);
}

void TWin32Window::SetDefaultButton(TControl button) {
  ::SendMessageW(hwnd_, DM_SETDEFID, PlaceOf(button).id, 0);
  KeepFocusUsable();
}

void TWin32Window::KeepFocusUsable() {
  // Only while the window is shown and active: before that the focus is not ours to move.
  if (!::IsWindowVisible(hwnd_) || ::GetActiveWindow() != hwnd_) return;
  const HWND focus = ::GetFocus();
  if (focus && ::IsChild(hwnd_, focus) && ::IsWindowEnabled(focus) && ::IsWindowVisible(focus)) {
    return;
  }
  // The first control in tab order that can take it (after "Next>>", the category list).
  for (HWND control = ::GetWindow(hwnd_, GW_CHILD); control;
       control = ::GetWindow(control, GW_HWNDNEXT)) {
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
      ::SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
      return;
    }
  }
}

void TWin32Window::FitLabel4() {
  const HWND label = ControlHandle(TControl::kLabel4);
  const HWND panel = ControlHandle(TControl::kPanel1);
  const RECT place = PlaceIn(label, hwnd_);
  const RECT frame = PlaceIn(panel, hwnd_);
  // The design's margins, in dialog units: the text ends short of the panel's edges.
  RECT margins = {kPanelInnerMargin, kPanelInnerMargin, 0, 0};
  ::MapDialogRect(hwnd_, &margins);
  // As wide as the panel lets it be, and as many lines as that takes.
  RECT needed =
      TextRoom(label, std::max<LONG>(frame.right - place.left - margins.left, 1), DT_NOPREFIX);
  if (ControlText(label).empty()) needed.right = 0;
  const LONG height = std::max<LONG>(needed.bottom, 1);
  if (needed.right != place.right - place.left || height != place.bottom - place.top) {
    ::SetWindowPos(label, nullptr, 0, 0, needed.right, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The panel's bottom and the window's stay where the design has them (below "Start
  // Transfer"), or go further down when the text's last line needs it.
  const LONG panel_bottom = std::max(design_panel_bottom_, place.top + needed.bottom + margins.top);
  if (panel_bottom == frame.bottom) return;
  ::SetWindowPos(panel, nullptr, 0, 0, frame.right - frame.left, panel_bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client = {};
  ::GetClientRect(hwnd_, &client);
  const LONG grow = panel_bottom + (design_client_bottom_ - design_panel_bottom_) - client.bottom;
  if (grow != 0) {
    RECT outer = {};
    ::GetWindowRect(hwnd_, &outer);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + grow,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The panel's frame moved: the window repaints, then every control over it (the window does
  // not clip its controls, so its background would otherwise cover parts of their texts).
  ::RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TWin32Window::FillList(const std::vector<std::string>& lines) {
  const HWND list = ControlHandle(TControl::kCboCats);
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& line : lines) {
    const std::wstring text = Widen(line);
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

int TWin32Window::SelectedIndex() const {
  return static_cast<int>(::SendMessageW(ControlHandle(TControl::kCboCats), CB_GETCURSEL, 0, 0));
}

bool TWin32Window::Checked(TControl control) const {
  return ::SendMessageW(ControlHandle(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TWin32Window::SetProgress(std::int64_t done, std::int64_t total) {
  total = std::max<std::int64_t>(total, 1);
  done = std::clamp<std::int64_t>(done, 0, total);
  if (total > INT_MAX) {  // the bar counts in int: a finer scale than a bar can show
    done = static_cast<std::int64_t>(static_cast<double>(done) / static_cast<double>(total) *
                                     1'000'000.0);
    total = 1'000'000;
  }
  const HWND bar = ControlHandle(TControl::kProgressBar1);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
  ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
}

std::wstring TWin32Window::Caption() const {
  if (hwnd_) return ControlText(hwnd_);
  return Widen(window_msg::kCaption);
}
