// The modal dialogs of the Win32 window: messages and questions (task dialogs), the details of a
// message (IDD_DETAILS), the folder dialog (IFileOpenDialog picking folders) and the password
// dialog (IDD_PASSWORD).
#include <windows.h>
// The other system headers need the types of windows.h.
#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/window/win32/resource.h"
#include "app/window/win32/win32_controls.h"
#include "app/window/win32/win32_window.h"
#include "platform/win32_text.h"

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

// A COM interface pointer released when it goes.
template <class T>
class TComRef {
 public:
  TComRef() = default;
  ~TComRef() {
    if (p_) p_->Release();
  }
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  T* operator->() const { return p_; }
  T** Out() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Line ends as a multi-line edit box wants them.
std::wstring WithCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

struct TDetails {
  std::wstring caption;
  std::wstring text;
};

INT_PTR CALLBACK DetailsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* details = reinterpret_cast<const TDetails*>(lparam);
      ::SetWindowTextW(dialog, details->caption.c_str());
      ::SetDlgItemTextW(dialog, IDC_DETAILS_TEXT, details->text.c_str());
      ::SetFocus(::GetDlgItem(dialog, IDOK));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        ::EndDialog(dialog, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Gives each push button of a task dialog the room its text needs (ButtonWidthNeeded): some
// builds of the common controls (Wine's) make a button only as wide as its text. A row of
// buttons keeps its right end and its gaps; the dialog grows when the row would reach past the
// left edge of its other controls.
void RoomForButtons(HWND dialog) {
  struct TButton {
    HWND hwnd;
    RECT place;
    LONG width;
  };
  std::vector<TButton> buttons;
  LONG left_edge = LONG_MAX;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // Before the dialog shows (TDN_CREATED): its controls' own style says which will show.
    if ((::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    const RECT place = PlaceIn(child, dialog);
    wchar_t kind[16] = {};
    ::GetClassNameW(child, kind, 16);
    const LONG type = ::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (::lstrcmpiW(kind, WC_BUTTONW) != 0 || (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)) {
      left_edge = std::min(left_edge, place.left);
      continue;
    }
    buttons.push_back({child, place, std::max(place.right - place.left, ButtonWidthNeeded(child))});
  }
  if (buttons.empty()) return;
  std::sort(buttons.begin(), buttons.end(),
            [](const TButton& a, const TButton& b) { return a.place.left < b.place.left; });
  // From the right: each button as wide as it must be, the gaps kept.
  std::vector<LONG> lefts(buttons.size());
  LONG right = buttons.back().place.right;
  for (std::size_t i = buttons.size(); i-- > 0;) {
    if (i + 1 < buttons.size())
      right = lefts[i + 1] - (buttons[i + 1].place.left - buttons[i].place.right);
    lefts[i] = right - buttons[i].width;
  }
  const LONG past = std::min(left_edge, buttons.front().place.left) - lefts.front();
  const LONG shift = std::max<LONG>(past, 0);
  if (shift > 0) {
    RECT outer = {};
    ::GetWindowRect(dialog, &outer);
    ::SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left + shift,
                   outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const TButton& button = buttons[i];
    ::SetWindowPos(button.hwnd, nullptr, lefts[i] + shift, button.place.top, button.width,
                   button.place.bottom - button.place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A question's task dialog: its buttons get the room their texts need.
HRESULT CALLBACK QuestionCallback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) RoomForButtons(dialog);
  return S_OK;
}

// The message's task dialog: its buttons get the room their texts need; "Details..." opens the
// details box and keeps the message open.
HRESULT CALLBACK MessageCallback(HWND dialog, UINT notification, WPARAM wparam, LPARAM,
                                 LONG_PTR data) {
  if (notification == TDN_CREATED) RoomForButtons(dialog);
  if (notification == TDN_BUTTON_CLICKED &&
      static_cast<int>(wparam) == TWin32Window::kDetailsButton) {
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DETAILS), dialog,
                      DetailsProc, data);
    return S_FALSE;
  }
  return S_OK;
}

// Puts a dialog over the middle of the window that owns it, kept inside the work area of that
// window's monitor (DS_CENTER would centre it on the monitor instead).
void CentreOnOwner(HWND dialog) {
  const HWND owner = ::GetWindow(dialog, GW_OWNER);
  RECT outer{};
  RECT own{};
  if (owner == nullptr || !::GetWindowRect(owner, &outer) || !::GetWindowRect(dialog, &own)) {
    return;
  }
  const LONG width = own.right - own.left;
  const LONG height = own.bottom - own.top;
  LONG left = outer.left + (outer.right - outer.left - width) / 2;
  LONG top = outer.top + (outer.bottom - outer.top - height) / 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    left = std::max(work.left, std::min(left, work.right - width));
    top = std::max(work.top, std::min(top, work.bottom - height));
  }
  ::SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The password dialog's design, in dialog units: its margins and the room between its rows.
constexpr LONG kPasswordMargin = 7;
constexpr LONG kPasswordGap = 2;

// Gives the notice (none when it is empty) and the prompt the lines their texts need at the
// dialog's width, puts the box and the buttons below them, and makes the dialog as tall as
// that: no text is cut, whatever the text size.
void LayOutPassword(HWND dialog) {
  RECT units = {kPasswordMargin, kPasswordGap, 0, kPasswordMargin};
  ::MapDialogRect(dialog, &units);
  const HWND notice = ::GetDlgItem(dialog, IDC_PASSWORD_NOTICE);
  const RECT first = PlaceIn(notice, dialog);
  const LONG width = first.right - first.left;
  LONG top = first.top;
  for (const auto& [id, format] : {std::pair(IDC_PASSWORD_NOTICE, UINT{DT_NOPREFIX}),
                                   std::pair(IDC_PASSWORD_PROMPT, UINT{DT_EDITCONTROL})}) {
    const HWND label = ::GetDlgItem(dialog, id);
    if (ControlText(label).empty()) {
      ::ShowWindow(label, SW_HIDE);
      continue;
    }
    const RECT needed = TextRoom(label, width, format);
    ::SetWindowPos(label, nullptr, first.left, top, width, needed.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    top += needed.bottom + units.top;
  }
  const HWND box = ::GetDlgItem(dialog, IDC_PASSWORD_EDIT);
  const RECT box_place = PlaceIn(box, dialog);
  ::SetWindowPos(box, nullptr, box_place.left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  top += box_place.bottom - box_place.top + units.bottom;
  LONG bottom = top;
  for (const int id : {IDOK, IDCANCEL}) {
    const HWND button = ::GetDlgItem(dialog, id);
    const RECT place = PlaceIn(button, dialog);
    ::SetWindowPos(button, nullptr, place.left, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    bottom = std::max(bottom, top + place.bottom - place.top);
  }
  RECT client = {};
  ::GetClientRect(dialog, &client);
  RECT outer = {};
  ::GetWindowRect(dialog, &outer);
  ::SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left,
                 outer.bottom - outer.top + bottom + units.bottom - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct TPasswordQuestion {
  std::wstring prompt;
  std::wstring notice;
  std::optional<std::string> answer;
};

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* question = reinterpret_cast<TPasswordQuestion*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      question = reinterpret_cast<TPasswordQuestion*>(lparam);
      ::SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      ::SetDlgItemTextW(dialog, IDC_PASSWORD_PROMPT, question->prompt.c_str());
      ::SetDlgItemTextW(dialog, IDC_PASSWORD_NOTICE, question->notice.c_str());
      ::SetDlgItemTextW(dialog, IDOK, Widen(window_msg::kOk).c_str());
      ::SetDlgItemTextW(dialog, IDCANCEL, Widen(window_msg::kCancel).c_str());
      // A version-3 password is at most 255 characters.
      ::SendDlgItemMessageW(dialog, IDC_PASSWORD_EDIT, EM_LIMITTEXT, 255, 0);
      LayOutPassword(dialog);
      CentreOnOwner(dialog);
      return TRUE;  // the focus goes to the box
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        const HWND box = ::GetDlgItem(dialog, IDC_PASSWORD_EDIT);
        const int length = ::GetWindowTextLengthW(box);
        std::wstring typed(static_cast<std::size_t>(length) + 1, L'\0');
        const int copied = ::GetWindowTextW(box, typed.data(), length + 1);
        question->answer = Narrow(typed.substr(0, static_cast<std::size_t>(copied)));
        // The typed text is not left in this process's memory longer than needed.
        ::SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
        ::SetWindowTextW(box, L"");
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void TWin32Window::ShowMessage(TMessageKind kind, const std::string& text,
                               const std::string& details) {
  const std::wstring caption = Caption();
  const std::wstring content = Widen(text);
  TDetails more{caption, WithCrLf(Widen(details))};
  const std::wstring details_label = Widen(window_msg::kDetails);
  const TASKDIALOG_BUTTON details_button = {kDetailsButton, details_label.c_str()};

  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof(config);
  config.hwndParent = hwnd_;
  config.hInstance = instance_;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = kind == TMessageKind::kError     ? TD_ERROR_ICON
                       : kind == TMessageKind::kWarning ? TD_WARNING_ICON
                                                        : TD_INFORMATION_ICON;
  config.pszContent = content.c_str();
  config.nDefaultButton = IDOK;
  config.pfCallback = MessageCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&more);
  if (!details.empty()) {
    config.cButtons = 1;
    config.pButtons = &details_button;
  }
  if (FAILED(::TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) {
    // Without task dialogs (no common controls 6) the plain box still tells the user.
    std::wstring whole = content;
    if (!details.empty()) whole += L"\n\n" + more.text;
    const UINT icon = kind == TMessageKind::kError     ? MB_ICONERROR
                      : kind == TMessageKind::kWarning ? MB_ICONWARNING
                                                       : MB_ICONINFORMATION;
    ::MessageBoxW(hwnd_, whole.c_str(), caption.c_str(), MB_OK | icon);
  }
}

int TWin32Window::Ask(const std::string& text, const std::vector<std::string>& buttons,
                      int default_button) {
  const int count = static_cast<int>(buttons.size());
  if (count == 0) return -1;
  const std::wstring caption = Caption();
  const std::wstring content = Widen(text);
  std::vector<std::wstring> labels;
  std::vector<TASKDIALOG_BUTTON> choices;
  labels.reserve(buttons.size());
  for (const std::string& label : buttons) labels.push_back(Widen(label));
  for (int i = 0; i < count; ++i) {
    choices.push_back({kFirstQuestionButton + i, labels[static_cast<std::size_t>(i)].c_str()});
  }

  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof(config);
  config.hwndParent = hwnd_;
  config.hInstance = instance_;
  // Closing the box (Escape, Alt+F4, its close button) answers with the last button.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(choices.size());
  config.pButtons = choices.data();
  config.nDefaultButton = kFirstQuestionButton + std::clamp(default_button, 0, count - 1);
  config.pfCallback = QuestionCallback;
  int pressed = 0;
  if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return count - 1;
  const int index = pressed - kFirstQuestionButton;
  return index >= 0 && index < count ? index : count - 1;
}

std::optional<std::string> TWin32Window::AskFolder(const std::string& title,
                                                   const std::string& start) {
  TComRef<IFileOpenDialog> dialog;
  HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.Out()));
  if (FAILED(result)) {
    throw std::runtime_error("The folder dialog could not be shown (error " +
                             std::to_string(static_cast<unsigned long>(result)) + ").");
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_NOCHANGEDIR);
  dialog->SetTitle(Widen(title).c_str());
  if (!start.empty()) {
    // A folder that does not exist (any more) leaves the dialog where the system puts it.
    TComRef<IShellItem> folder;
    if (SUCCEEDED(::SHCreateItemFromParsingName(Widen(start).c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.Out())))) {
      dialog->SetFolder(folder.operator->());
    }
  }
  result = dialog->Show(hwnd_);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  TComRef<IShellItem> chosen;
  PWSTR path = nullptr;
  if (FAILED(result) || FAILED(dialog->GetResult(chosen.Out())) ||
      FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    throw std::runtime_error("The folder dialog failed (error " +
                             std::to_string(static_cast<unsigned long>(result)) + ").");
  }
  const std::string folder = Narrow(path);
  ::CoTaskMemFree(path);
  return folder;
}

std::optional<std::string> TWin32Window::AskPassword(const std::string& file_name,
                                                     const std::string& notice) {
  TPasswordQuestion question{Widen(PasswordPrompt(file_name)), Widen(notice), std::nullopt};
  if (::DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_PASSWORD), hwnd_, PasswordProc,
                        reinterpret_cast<LPARAM>(&question)) == -1) {
    throw std::runtime_error("The password dialog could not be shown (system error " +
                             std::to_string(::GetLastError()) + ").");
  }
  return std::move(question.answer);
}
