// Tests of the Win32 window: the real dialog with the real window flow and the program's own
// stores, over samples written by the sample library, driven by the window messages a user's
// typing and clicks send (WM_SETTEXT, WM_COMMAND, CB_SETCURSEL, Enter). Its message boxes,
// questions and password dialog are answered from a watcher thread with their documented
// messages (TDM_CLICK_BUTTON, WM_SETTEXT and WM_COMMAND), and what they showed is read from
// their own controls, so the same tests hold on Windows as under Wine. The last test starts
// brevillon-transfer.exe on folders whose names are not ASCII and drives it from outside.
#include "app/window/win32/win32_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <sqlite3.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run/setup_checks.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/sample/sample_data.h"
#include "app/v4/target_database.h"
#include "app/window/ending_note.h"
#include "app/window/win32/resource.h"
#include "platform/utf8_path.h"
#include "platform/win32_text.h"
#include "qdb/store_passwords.h"
#include "qdb/testing/file_bytes.h"
#include "qdb/testing/qdb_builder.h"
#include "tests/support/cli_samples.h"
#include "tests/support/program_run.h"
#include "tests/support/store_items.h"
#include "tests/support/temp_dir.h"

using platform::win32::Narrow;
using platform::win32::Widen;

namespace {

using namespace std::chrono_literals;

std::string WindowText(HWND hwnd) {
  // WM_GETTEXT rather than GetWindowText: it reaches the controls of another process too.
  const auto length = ::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied =
      ::SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return Narrow(text);
}

std::wstring ClassName(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return name;
}

// Every descendant of parent with that control id.
HWND FindChild(HWND parent, int id) {
  struct TSearch {
    int id;
    HWND found;
  } search = {id, nullptr};
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(data);
        if (::GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every item of the four version-3 files of a folder, by file.
std::map<std::string, TItemMap> V3Items(const std::string& v3) {
  std::map<std::string, TItemMap> items;
  for (const char* name : kV3Files) items[name] = ReadAllItems(DataFilePath(v3, name));
  return items;
}

// Waits until done() holds, up to timeout; false when it never did.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One box the watcher answered, as its own controls showed it.
struct TBoxSeen {
  enum TKind { kMessage, kQuestion, kPassword, kFolder } kind = kMessage;
  std::vector<std::string> buttons;  // a question's buttons, in order
  bool details = false;              // a message with a "Details..." button
  std::string details_text;          // what its details box showed
  std::string prompt, notice;        // the password dialog's texts
  bool hidden_echo = false;          // the password box hides what is typed
  bool prompt_names_box = false;     // the prompt comes right before the box (its name)
  RECT rect{}, owner_rect{};         // where the box and the window that owns it stand
};

// Answers, from a thread of its own, the dialog boxes that the windows of one process show
// (other than its main window): a message with OK (after opening and closing its details, when
// it has some), a question with the next scripted answer (the last button when the script is
// used up), the password dialog with the next scripted password (Cancel when it is nullopt or
// the script is used up), the folder dialog with Cancel.
class TBoxAnswerer {
 public:
  TBoxAnswerer(DWORD process, HWND main_window) : process_(process), main_(main_window) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TBoxAnswerer() {
    stop_ = true;
    thread_.join();
  }

  void Answers(std::vector<int> questions) {
    std::lock_guard lock(mutex_);
    questions_ = std::move(questions);
  }
  void Passwords(std::vector<std::optional<std::string>> passwords) {
    std::lock_guard lock(mutex_);
    passwords_ = std::move(passwords);
  }
  // A step taken once, when the window's Label4 first counts clips written (the run is under
  // way), or first holds the text marker.
  void OnClipsWritten(std::function<void()> step) { OnLabel(window_msg::kItemsInserted, step); }
  void OnLabel(const std::string& marker, std::function<void()> step) {
    std::lock_guard lock(mutex_);
    on_run_marker_ = marker;
    on_run_ = std::move(step);
  }
  std::vector<TBoxSeen> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Called with each box before it is answered (a test looks at it as shown).
  void OnBox(std::function<void(HWND box)> look) {
    std::lock_guard lock(mutex_);
    on_box_ = std::move(look);
  }

 private:
  // A visible dialog of the process other than the main window, with a child of that id when
  // child is not 0.
  HWND FindBox(int child = 0) const {
    struct TSearch {
      const TBoxAnswerer* self;
      int child;
      HWND found;
    } search = {this, child, nullptr};
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<TSearch*>(data);
          DWORD process = 0;
          ::GetWindowThreadProcessId(hwnd, &process);
          if (process != s->self->process_ || hwnd == s->self->main_ || !::IsWindowVisible(hwnd) ||
              ClassName(hwnd) != L"#32770" || (s->child != 0 && !FindChild(hwnd, s->child))) {
            return TRUE;
          }
          s->found = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  void Run() {
    while (!stop_) {
      if (on_run_ &&
          WindowText(FindChild(main_, IDC_LABEL4)).find(on_run_marker_) != std::string::npos) {
        std::function<void()> step;
        {
          std::lock_guard lock(mutex_);
          step.swap(on_run_);
        }
        if (step) step();
      }
      const HWND box = FindBox();
      if (!box) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      std::this_thread::sleep_for(50ms);  // let the box finish making its controls
      Answer(box);
      WaitFor([box] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 10s);
    }
  }

  void Answer(HWND box) {
    TBoxSeen seen;
    std::lock_guard lock(mutex_);
    if (on_box_) on_box_(box);
    if (WindowText(box) == window_msg::kFolderDialogTitle) {
      seen.kind = TBoxSeen::kFolder;
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    } else if (const HWND edit = FindChild(box, IDC_PASSWORD_EDIT)) {
      seen.kind = TBoxSeen::kPassword;
      seen.prompt = WindowText(FindChild(box, IDC_PASSWORD_PROMPT));
      seen.notice = WindowText(FindChild(box, IDC_PASSWORD_NOTICE));
      seen.hidden_echo = (::GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD) != 0;
      seen.prompt_names_box = ::GetWindow(edit, GW_HWNDPREV) == FindChild(box, IDC_PASSWORD_PROMPT);
      ::GetWindowRect(box, &seen.rect);
      ::GetWindowRect(::GetWindow(box, GW_OWNER), &seen.owner_rect);
      std::optional<std::string> password;
      if (!passwords_.empty()) {
        password = passwords_.front();
        passwords_.erase(passwords_.begin());
      }
      if (password) {
        const std::wstring typed = Widen(*password);
        ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(FindChild(box, IDOK)));
      } else {
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(FindChild(box, IDCANCEL)));
      }
    } else if (FindChild(box, TWin32Window::kFirstQuestionButton)) {
      seen.kind = TBoxSeen::kQuestion;
      for (int id = TWin32Window::kFirstQuestionButton;; ++id) {
        const HWND button = FindChild(box, id);
        if (!button) break;
        seen.buttons.push_back(WindowText(button));
      }
      int choice = static_cast<int>(seen.buttons.size()) - 1;
      if (!questions_.empty()) {
        choice = questions_.front();
        questions_.erase(questions_.begin());
      }
      ::PostMessageW(box, TDM_CLICK_BUTTON, TWin32Window::kFirstQuestionButton + choice, 0);
    } else {
      seen.kind = TBoxSeen::kMessage;
      seen.details = FindChild(box, TWin32Window::kDetailsButton) != nullptr;
      if (seen.details) {
        // "Details..." opens the details over the message, which stays open.
        ::PostMessageW(box, TDM_CLICK_BUTTON, TWin32Window::kDetailsButton, 0);
        HWND details = nullptr;
        if (WaitFor([&] { return (details = FindBox(IDC_DETAILS_TEXT)) != nullptr; }, 10s)) {
          std::this_thread::sleep_for(50ms);
          seen.details_text = WindowText(FindChild(details, IDC_DETAILS_TEXT));
          ::PostMessageW(details, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          WaitFor([details] { return !::IsWindow(details); }, 10s);
        }
      }
      ::PostMessageW(box, TDM_CLICK_BUTTON, IDOK, 0);
    }
    seen_.push_back(seen);
  }

  const DWORD process_;
  const HWND main_;
  std::mutex mutex_;
  std::vector<int> questions_;
  std::vector<std::optional<std::string>> passwords_;
  std::function<void()> on_run_;
  std::function<void(HWND)> on_box_;
  std::string on_run_marker_;
  std::vector<TBoxSeen> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Forwards everything to the real window and keeps the texts of its boxes, which task dialogs
// on Windows do not show as window text.
class TRecordingView final : public IWindowView {
 public:
  explicit TRecordingView(TWin32Window& window) : window_(window) {}
  std::vector<std::string> messages;   // "error: text", "warning: text" or "info: text"
  std::vector<std::string> questions;  // the questions' texts
  std::vector<std::string> kept;       // the texts given to the ending note

  void SetText(TControl c, const std::string& text) override { window_.SetText(c, text); }
  std::string Text(TControl c) const override { return window_.Text(c); }
  void SetEnabled(TControl c, bool enabled) override { window_.SetEnabled(c, enabled); }
  void SetShown(TControl c, bool shown) override { window_.SetShown(c, shown); }
  void SetDefaultButton(TControl button) override { window_.SetDefaultButton(button); }
  void FillList(const std::vector<std::string>& lines) override { window_.FillList(lines); }
  int SelectedIndex() const override { return window_.SelectedIndex(); }
  bool Checked(TControl c) const override { return window_.Checked(c); }
  void SetProgress(std::int64_t done, std::int64_t total) override {
    window_.SetProgress(done, total);
  }
  void ShowMessage(TMessageKind kind, const std::string& text,
                   const std::string& details) override {
    messages.push_back(std::string(kind == TMessageKind::kError     ? "error: "
                                   : kind == TMessageKind::kWarning ? "warning: "
                                                                    : "info: ") +
                       text);
    window_.ShowMessage(kind, text, details);
  }
  void KeepMessage(TMessageKind kind, const std::string& text,
                   const std::string& details) override {
    kept.push_back(text);
    window_.KeepMessage(kind, text, details);
  }
  int Ask(const std::string& text, const std::vector<std::string>& buttons,
          int default_button) override {
    questions.push_back(text);
    return window_.Ask(text, buttons, default_button);
  }
  std::optional<std::string> AskFolder(const std::string& title,
                                       const std::string& start) override {
    return window_.AskFolder(title, start);
  }
  std::optional<std::string> AskPassword(const std::string& file_name,
                                         const std::string& notice) override {
    return window_.AskPassword(file_name, notice);
  }
  void ProcessMessages() override { window_.ProcessMessages(); }
  void CloseWindow() override { window_.CloseWindow(); }

 private:
  TWin32Window& window_;
};

// The window over the flow and the program's own stores, shown, with its boxes answered; the
// DataDir setting reads as data_dir.
struct TOpenWindow {
  TWin32Window window{::GetModuleHandleW(nullptr)};
  TRecordingView view{window};
  TWindowFlow flow;
  TBoxAnswerer boxes{::GetCurrentProcessId(), window.Handle()};

  explicit TOpenWindow(const std::string& data_dir = {})
      : flow(view, DefaultStoreFactory(), [data_dir](const std::string&) { return data_dir; }) {
    window.Attach(&flow);
    flow.Create();
    window.Show(SW_SHOWNORMAL);
  }
  ~TOpenWindow() { window.Attach(nullptr); }

  HWND Control(TControl control) const { return window.ControlHandle(control); }
  void Type(TControl box, const std::string& text) {
    const std::wstring wide = Widen(text);
    ::SendMessageW(Control(box), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  // What the button sends its dialog when it is clicked.
  void Click(TControl button) {
    const HWND control = Control(button);
    ::SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(control), BN_CLICKED),
                   reinterpret_cast<LPARAM>(control));
  }
  void Choose(int line) { ::SendMessageW(Control(TControl::kCboCats), CB_SETCURSEL, line, 0); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const HWND list = Control(TControl::kCboCats);
    const auto count = ::SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      std::wstring line(static_cast<std::size_t>(::SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1,
                        L'\0');
      line.resize(static_cast<std::size_t>(
          ::SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(line.data()))));
      lines.push_back(Narrow(line));
    }
    return lines;
  }
  bool Visible(TControl control) const { return ::IsWindowVisible(Control(control)) != FALSE; }
  bool Enabled(TControl control) const { return ::IsWindowEnabled(Control(control)) != FALSE; }
  // Closes the window as its close button does and passes over the messages that follows.
  void Close() {
    ::SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    window.ProcessMessages();
  }
};

// The texts of a window's shown controls that are not whole, by the control's own font: a
// label's lines at its width (DrawText with DT_CALCRECT, as the label breaks them), a button's
// text with its edges and half a character to spare on each side, a check box's beside its box,
// a box's or list's line of text. Each control must lie within the window's client area and in
// its container (framed: the panel's controls), and overlap no other shown control.
std::vector<std::string> CutTexts(HWND window,
                                  const std::vector<std::pair<HWND, HWND>>& framed = {}) {
  std::vector<std::string> cut;
  std::vector<std::pair<HWND, RECT>> shown;
  RECT client = {};
  ::GetClientRect(window, &client);
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT place = {};
    ::GetWindowRect(child, &place);
    ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&place), 2);
    // A control of no size (an empty label) shows nothing.
    if (!::IsWindowVisible(child) || ::IsRectEmpty(&place)) continue;
    const std::string name =
        std::to_string(::GetDlgCtrlID(child)) + " \"" + WindowText(child) + "\"";
    RECT inside = {};
    if (!::IntersectRect(&inside, &place, &client) || !::EqualRect(&inside, &place)) {
      cut.push_back(name + " reaches out of the window");
    }
    const std::wstring kind = ClassName(child);
    const LONG style = ::GetWindowLongW(child, GWL_STYLE);
    const bool frame =
        ::lstrcmpiW(kind.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ETCHEDFRAME;
    if (!frame) {
      for (const auto& [other, other_place] : shown) {
        if (::IntersectRect(&inside, &place, &other_place)) {
          cut.push_back(name + " overlaps " + std::to_string(::GetDlgCtrlID(other)));
        }
      }
      shown.emplace_back(child, place);
    }
    const std::wstring text = Widen(WindowText(child));
    RECT room = {};
    ::GetClientRect(child, &room);
    const HDC dc = ::GetDC(child);
    const HGDIOBJ old_font =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    RECT needed = {0, 0, room.right, 0};
    const auto measure = [&](UINT format) {
      ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | format);
    };
    std::string fault;
    const auto need = [&](LONG width, LONG height) {
      if (width > room.right || height > room.bottom) {
        fault = " needs " + std::to_string(width) + "x" + std::to_string(height) + ", has " +
                std::to_string(room.right) + "x" + std::to_string(room.bottom);
      }
    };
    if (frame || text.empty()) {
    } else if (::lstrcmpiW(kind.c_str(), L"Static") == 0) {
      UINT format = (style & SS_TYPEMASK) == SS_LEFT ? DT_WORDBREAK : DT_SINGLELINE;
      if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
      if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
      measure(format);
      need(needed.right, needed.bottom);
    } else if (::lstrcmpiW(kind.c_str(), L"Button") == 0) {
      measure(DT_SINGLELINE);
      const LONG type = style & BS_TYPEMASK;
      if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) {
        need(needed.right + ::GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2,
             needed.bottom);
      } else {
        need(needed.right + 2 * (::GetSystemMetrics(SM_CXEDGE) + metrics.tmAveCharWidth / 2),
             needed.bottom + 2 * ::GetSystemMetrics(SM_CYEDGE));
      }
    }
    if (::lstrcmpiW(kind.c_str(), L"Edit") == 0) need(0, metrics.tmHeight);
    if (::lstrcmpiW(kind.c_str(), L"ComboBox") == 0) {
      COMBOBOXINFO info = {};
      info.cbSize = sizeof info;
      ::GetComboBoxInfo(child, &info);
      if (info.rcItem.bottom - info.rcItem.top < metrics.tmHeight)
        fault = " has no room for a line";
    }
    ::SelectObject(dc, old_font);
    ::ReleaseDC(child, dc);
    if (!fault.empty()) cut.push_back(name + fault);
  }
  for (const auto& [control, container] : framed) {
    RECT place = {}, frame = {}, inside = {};
    ::GetWindowRect(control, &place);
    if (!::IsWindowVisible(control) || ::IsRectEmpty(&place)) continue;
    ::GetWindowRect(container, &frame);
    if (!::IntersectRect(&inside, &place, &frame) || !::EqualRect(&inside, &place)) {
      cut.push_back(std::to_string(::GetDlgCtrlID(control)) + " \"" + WindowText(control) +
                    "\" reaches out of its panel");
    }
  }
  return cut;
}

// The screen's DPI that a program started from now on gets (the registry value the system reads
// at a program's start), put back as it was at the end.
class TScreenDpi {
 public:
  explicit TScreenDpi(DWORD dpi) {
    DWORD size = sizeof before_;
    had_ = ::RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                          &before_, &size) == ERROR_SUCCESS;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
  }
  ~TScreenDpi() {
    if (had_) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &before_, sizeof before_);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
    }
  }
  TScreenDpi(const TScreenDpi&) = delete;
  TScreenDpi& operator=(const TScreenDpi&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
  bool had_ = false;
  DWORD before_ = 0;
};

class Win32WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
  }

  // A sample written into the test's folder: clips into folder/v3, the database into
  // folder/v4.
  void Write(const std::vector<TSampleClip>& clips) {
    WriteSample(dir.File("sample"), clips);
    v3 = SampleV3Folder(dir.File("sample"));
    v4 = SampleV4Folder(dir.File("sample"));
    db = TargetDatabasePath(v4);
  }

  TTestDir dir;
  std::string v3, v4, db;
};

TEST_F(Win32WindowTest, MigratesTheSampleDrivenByItsOwnMessages) {
  Write(SampleClips());
  const auto before = V3Items(v3);
  std::optional<TOpenWindow> form(std::in_place, v3);

  // Both boxes start from the DataDir setting.
  EXPECT_EQ(form->window.Text(TControl::kTxtDataDir35), v3);
  EXPECT_EQ(form->window.Text(TControl::kTxtDataDir40), v3);
  EXPECT_FALSE(form->Visible(TControl::kPanel1));
  EXPECT_FALSE(form->Visible(TControl::kCboCats));

  form->Type(TControl::kTxtDataDir40, v4);
  form->Click(TControl::kButton1);
  ASSERT_TRUE(form->view.messages.empty()) << form->view.messages.front();
  EXPECT_TRUE(form->Visible(TControl::kPanel1));
  EXPECT_TRUE(form->Visible(TControl::kCboCats));
  EXPECT_TRUE(form->Visible(TControl::kButton4));
  EXPECT_FALSE(form->Enabled(TControl::kButton1));
  EXPECT_EQ(form->Lines(),
            (std::vector<std::string>{"General - InternalID:1", "Work - InternalID:2",
                                      "Snippets - InternalID:3"}));
  EXPECT_LT(form->window.SelectedIndex(), 0);

  form->Choose(1);
  form->Click(TControl::kButton4);
  EXPECT_EQ(CountRows(db, "CLIPDATA WHERE CatID = 2"), kSampleClips);
  EXPECT_EQ(CountRows(db, "CLIPDATA"), kSampleClips);
  EXPECT_EQ(CountRows(db, "Blobs WHERE CLIPID IS NOT NULL"), CountRows(db, "Blobs"));
  EXPECT_NE(form->window.Text(TControl::kLabel4).find(std::to_string(kSampleClips)),
            std::string::npos)
      << form->window.Text(TControl::kLabel4);
  const HWND bar = form->Control(TControl::kProgressBar1);
  EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), ::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
  EXPECT_FALSE(form->Enabled(TControl::kButton4));
  EXPECT_FALSE(form->Enabled(TControl::kCboCats));
  // One box, the ending, with the count.
  ASSERT_EQ(form->view.messages.size(), 1u);
  EXPECT_EQ(form->view.messages[0].rfind("info: ", 0), 0u) << form->view.messages[0];
  EXPECT_NE(form->view.messages[0].find(std::to_string(kSampleClips)), std::string::npos);
  ASSERT_EQ(form->boxes.Seen().size(), 1u);
  EXPECT_EQ(form->boxes.Seen()[0].kind, TBoxSeen::kMessage);

  // Closing the window closes the stores: each file is rewritten with every item it had.
  const HWND handle = form->window.Handle();
  form->Close();
  EXPECT_FALSE(::IsWindow(handle));
  form.reset();
  EXPECT_EQ(V3Items(v3), before);
}

TEST_F(Win32WindowTest, AsksWithTheFlowsButtonsAboutClipsAlreadyThere) {
  Write(SampleClips());
  for (const int answer : {0, 0}) {  // the first run asks nothing: there is nothing yet
    TOpenWindow form;
    form.boxes.Answers({answer});
    form.Type(TControl::kTxtDataDir35, v3);
    form.Type(TControl::kTxtDataDir40, v4);
    form.Click(TControl::kButton1);
    form.Choose(0);
    form.Click(TControl::kButton4);
    form.Close();
  }
  // The second run asked, with its buttons as the flow named them, and skipped them all.
  EXPECT_EQ(CountRows(db, "CLIPDATA"), kSampleClips);
  TOpenWindow form;
  form.boxes.Answers({1});  // "Write them all again"
  form.Type(TControl::kTxtDataDir35, v3);
  form.Type(TControl::kTxtDataDir40, v4);
  form.Click(TControl::kButton1);
  form.Choose(0);
  form.Click(TControl::kButton4);
  EXPECT_EQ(CountRows(db, "CLIPDATA"), 2 * kSampleClips);
  const std::vector<TBoxSeen> seen = form.boxes.Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().kind, TBoxSeen::kQuestion);
  EXPECT_EQ(seen.front().buttons,
            (std::vector<std::string>{window_msg::kSkipThem, window_msg::kWriteAllAgain,
                                      window_msg::kCancel}));
  ASSERT_FALSE(form.view.questions.empty());
  EXPECT_NE(form.view.questions.front().find("General"), std::string::npos);
}

// Damaged data: the question, and the ending's details in their own box.
TEST_F(Win32WindowTest, DamagedDataAsksAndTheEndingListsWhatWasLost) {
  Write(SampleClips());
  // One payload marked compressed that is no block sequence: that clip goes without it.
  std::vector<TBuildItem> items;
  for (const auto& [key, bytes] : ReadAllItems(DataFilePath(v3, kItemsFileName))) {
    items.push_back({key, bytes});
  }
  ASSERT_FALSE(items.empty());
  items.back().Bytes = std::string("\xff\xff\x01", 3);
  items.back().ExtraFlags = 2;
  std::filesystem::remove(PathOf(DataFilePath(v3, kItemsFileName)));
  WriteQdb(DataFilePath(v3, kItemsFileName), items);

  TOpenWindow form(v3);
  form.boxes.Answers({0});  // "Transfer what can be read"
  form.Type(TControl::kTxtDataDir40, v4);
  form.Click(TControl::kButton1);
  form.Choose(0);
  form.Click(TControl::kButton4);
  EXPECT_EQ(CountRows(db, "CLIPDATA"), kSampleClips);
  const std::vector<TBoxSeen> seen = form.boxes.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, TBoxSeen::kQuestion);
  EXPECT_EQ(seen[0].buttons,
            (std::vector<std::string>{window_msg::kTransferReadable, window_msg::kCancel}));
  EXPECT_EQ(seen[1].kind, TBoxSeen::kMessage);
  EXPECT_TRUE(seen[1].details);
  EXPECT_NE(seen[1].details_text.find("written without its payload"), std::string::npos)
      << seen[1].details_text;
}

// "Browse..." opens the folder dialog with its title; Cancel leaves the box as it was.
TEST_F(Win32WindowTest, BrowseThenCancelKeepsTheBox) {
  TOpenWindow form("C:\\");
  form.Click(TControl::kButton2);
  ASSERT_EQ(form.boxes.Seen().size(), 1u);
  EXPECT_EQ(form.boxes.Seen()[0].kind, TBoxSeen::kFolder);
  EXPECT_EQ(form.window.Text(TControl::kTxtDataDir35), "C:\\");
  EXPECT_TRUE(form.view.messages.empty());
}

TEST_F(Win32WindowTest, EnterInAFolderBoxPressesNextAndTheBoxSaysWhatIsMissing) {
  Write(SampleClips());
  TOpenWindow form;
  EXPECT_EQ(::GetFocus(), form.Control(TControl::kTxtDataDir35));
  form.Type(TControl::kTxtDataDir35, v3);
  form.Type(TControl::kTxtDataDir40, dir.File("nowhere"));
  ::PostMessageW(form.Control(TControl::kTxtDataDir35), WM_KEYDOWN, VK_RETURN, 0);
  form.window.ProcessMessages();
  ASSERT_EQ(form.view.messages.size(), 1u);
  // The caption's text, then the folder it looked in and the file that is missing.
  EXPECT_EQ(form.view.messages[0].rfind(std::string("warning: ") + setup_msg::kCannotLocateV4 +
                                            "\n\nLooked in: " + dir.File("nowhere") +
                                            "\nMissing: the folder itself",
                                        0),
            0u)
      << form.view.messages[0];
  ASSERT_EQ(form.boxes.Seen().size(), 1u);
  EXPECT_EQ(form.boxes.Seen().front().kind, TBoxSeen::kMessage);
  EXPECT_FALSE(form.Visible(TControl::kPanel1));
  EXPECT_TRUE(form.Enabled(TControl::kButton1));

  // Corrected, Enter goes on.
  form.Type(TControl::kTxtDataDir40, v4);
  ::PostMessageW(form.Control(TControl::kTxtDataDir40), WM_KEYDOWN, VK_RETURN, 0);
  form.window.ProcessMessages();
  EXPECT_TRUE(form.Visible(TControl::kPanel1));
  EXPECT_EQ(form.Lines().size(), kSampleCategories.size());
  // The focus left the disabled boxes for the list, where the user goes on.
  EXPECT_EQ(::GetFocus(), form.Control(TControl::kCboCats));
}

// The password dialog names the file and hides the text; its notice says what went wrong: a
// wrong password and the tries left, or a character Windows-1252 lacks (refused without costing
// a try). A password with letters beyond ASCII, typed into the dialog, opens a file protected as
// version 3 protects it (its Windows-1252 bytes).
TEST_F(Win32WindowTest, PasswordDialogNamesTheFileHidesTheTextAndSaysWhatWentWrong) {
  const struct {
    const char* title;
    std::string password;  // the bytes the file is protected with
    std::vector<std::optional<std::string>> typed;
    std::vector<std::string> notices;
  } cases[] = {
      {"wrong then right",
       "geheim",
       {"wrong", "geheim"},
       {"", std::string(window_msg::kWrongPassword) + " 2 tries left."}},
      {"beyond ASCII, after a character Windows-1252 lacks",
       "P\xE4sswort \x80",
       {"P\xC3\xA4sswort \xE2\x98\x83", "P\xC3\xA4sswort \xE2\x82\xAC"},
       {"", kPasswordCharacterRefusal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TTestDir here;
    const TProtectedSample sample = MakeProtectedSample(here, {{"brevillon.qdb", c.password}});
    TOpenWindow form;
    // Away from the screen's middle, where a dialog centred on the monitor would stand.
    ::SetWindowPos(form.window.Handle(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    form.boxes.Passwords(c.typed);
    form.Type(TControl::kTxtDataDir35, sample.v3);
    form.Type(TControl::kTxtDataDir40, sample.v4);
    form.Click(TControl::kButton1);
    EXPECT_TRUE(form.view.messages.empty()) << form.view.messages.front();
    EXPECT_TRUE(form.Visible(TControl::kPanel1));
    std::vector<std::string> notices;
    for (const TBoxSeen& box : form.boxes.Seen()) {
      EXPECT_EQ(box.kind, TBoxSeen::kPassword);
      EXPECT_TRUE(box.hidden_echo);
      EXPECT_TRUE(box.prompt_names_box);
      EXPECT_NE(box.prompt.find(DataFilePath(sample.v3, "brevillon.qdb")), std::string::npos)
          << box.prompt;
      // Centred on the window (to a pixel of rounding).
      EXPECT_NEAR(box.rect.left + box.rect.right, box.owner_rect.left + box.owner_rect.right, 2);
      EXPECT_NEAR(box.rect.top + box.rect.bottom, box.owner_rect.top + box.owner_rect.bottom, 2);
      notices.push_back(box.notice);
    }
    EXPECT_EQ(notices, c.notices);
  }
}

// Closing the window, or the end of the session, while a run is going: the run stops after
// the clip under way, everything written is whole, and the window then closes.
TEST_F(Win32WindowTest, ACloseOrTheSessionsEndDuringARunStopsItBetweenTwoClips) {
  constexpr int kClips = 3000;
  for (const bool session_end : {false, true}) {
    SCOPED_TRACE(session_end ? "end of session" : "close");
    TTestDir folder;
    WriteSample(folder.File("sample"), GeneratedClips(kClips, 16));
    const std::string v3_here = SampleV3Folder(folder.File("sample"));
    const std::string db_here = TargetDatabasePath(SampleV4Folder(folder.File("sample")));
    TOpenWindow form;
    form.window.SetNoteFolder(folder.Path());
    const HWND handle = form.window.Handle();
    form.boxes.Answers({0});  // "Stop after this clip"
    std::atomic<LRESULT> session_answer{-1};
    form.boxes.OnClipsWritten([&] {
      if (session_end) {
        session_answer = ::SendMessageW(handle, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      } else {
        ::PostMessageW(handle, WM_CLOSE, 0, 0);
      }
    });
    form.Type(TControl::kTxtDataDir35, v3_here);
    form.Type(TControl::kTxtDataDir40, SampleV4Folder(folder.File("sample")));
    form.Click(TControl::kButton1);
    form.Choose(0);
    form.Click(TControl::kButton4);
    form.window.ProcessMessages();  // the close the flow asked for once the run had stopped
    EXPECT_FALSE(::IsWindow(handle));
    const std::int64_t written = CountRows(db_here, "CLIPDATA");
    EXPECT_GT(written, 0);
    EXPECT_LT(written, kClips);
    EXPECT_EQ(CountRows(db_here, "Blobs WHERE CLIPID IS NULL"), 0);
    EXPECT_EQ(ReadAllItems(DataFilePath(v3_here, "brevillon.qdb")).size(),
              static_cast<std::size_t>(kClips));
    if (session_end) {
      EXPECT_EQ(session_answer, FALSE);  // the session waits for the clip under way
      // Nobody is there to answer a box: the ending is in the note, and no box was shown.
      EXPECT_TRUE(form.boxes.Seen().empty());
      EXPECT_TRUE(form.view.messages.empty());
      ASSERT_EQ(form.view.kept.size(), 1u);
      const std::string note = ReadFileBytes(folder.File(kEndingNoteName));
      EXPECT_NE(note.find(form.view.kept[0]), std::string::npos) << note;
      EXPECT_NE(note.find("Stopped on request"), std::string::npos) << note;
    } else {
      EXPECT_TRUE(form.view.kept.empty());
      ASSERT_FALSE(form.boxes.Seen().empty());
      EXPECT_EQ(form.boxes.Seen().front().kind, TBoxSeen::kQuestion);
    }
  }
}

// While another program holds the database, the run waits and the window lives: it answers
// messages from another thread (this test reads its label), says after a second that it waits
// for another program, and its close button asks the stop question at once; "Stop after this
// clip" ends the wait and the run as stopped, nothing written, and the window closes.
TEST_F(Win32WindowTest, WhileTheDatabaseIsHeldTheWindowLivesAndACloseStopsTheWait) {
  TTestDir folder;
  WriteSample(folder.File("sample"), GeneratedClips(200, 16));
  const std::string db_here = TargetDatabasePath(SampleV4Folder(folder.File("sample")));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db_here.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  TOpenWindow form;
  const HWND handle = form.window.Handle();
  form.boxes.Answers({0});  // "Stop after this clip"
  form.boxes.OnLabel(transfer_msg::kWaitingForDatabase,
                     [handle] { ::PostMessageW(handle, WM_CLOSE, 0, 0); });
  form.Type(TControl::kTxtDataDir35, SampleV3Folder(folder.File("sample")));
  form.Type(TControl::kTxtDataDir40, SampleV4Folder(folder.File("sample")));
  form.Click(TControl::kButton1);
  form.Choose(0);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO Categories (CATNAME) VALUES ('x')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  form.Click(TControl::kButton4);
  form.window.ProcessMessages();  // the close the flow asked for once the run had stopped
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(::IsWindow(handle));
  ASSERT_FALSE(form.boxes.Seen().empty());
  EXPECT_EQ(form.boxes.Seen().front().kind, TBoxSeen::kQuestion);
  ASSERT_FALSE(form.view.questions.empty());
  EXPECT_EQ(form.view.questions.front(), window_msg::kStopQuestion);
  EXPECT_EQ(CountRows(db_here, "CLIPDATA"), 0);
  EXPECT_EQ(CountRows(db_here, "Blobs"), 0);
  ASSERT_FALSE(form.view.messages.empty());
  EXPECT_EQ(form.view.messages.back().rfind("warning: ", 0), 0u) << form.view.messages.back();
}

// brevillon-transfer.exe itself, on folders named with letters outside ASCII and outside the
// ANSI code page, its first box filled from the DataDir setting.
TEST_F(Win32WindowTest, TheProgramWorksInAFolderWhoseNameIsNotAscii) {
  const std::string folder = dir.File("Donn\xC3\xA9\x65s \xE2\x82\xAC \xCE\xB1\xCE\xB2");
  WriteSample(folder, SampleClips());
  const std::string v3_here = SampleV3Folder(folder), v4_here = SampleV4Folder(folder);
  const auto before = V3Items(v3_here);
  const TDataDirSetting data_dir(dir.File("config"), v3_here);
  const TStartedProgram program =
      StartProgram(BuiltProgram("brevillon-transfer"), {}, dir.Path(), dir.File("config"));
  ASSERT_NE(program.Id(), 0);
  const DWORD process = ::GetProcessId(reinterpret_cast<HANDLE>(program.Id()));

  std::pair<DWORD, HWND> search(process, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    ::EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
          auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(data);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(hwnd, &owner);
          if (owner != found->first || !::IsWindowVisible(hwnd) || !FindChild(hwnd, IDC_BUTTON1)) {
            return TRUE;
          }
          found->second = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second != nullptr;
  }));
  const HWND main_window = search.second;
  TBoxAnswerer boxes(process, main_window);
  const auto control = [&](int id) { return FindChild(main_window, id); };
  const auto click = [&](int id) {
    ::PostMessageW(main_window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(control(id)));
  };

  EXPECT_EQ(WindowText(control(IDC_TXTDATADIR35)), v3_here);
  const std::wstring v4_wide = Widen(v4_here);
  ::SendMessageW(control(IDC_TXTDATADIR40), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(v4_wide.c_str()));
  click(IDC_BUTTON1);
  ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(control(IDC_CBOCATS)) != FALSE; }));
  ::SendMessageW(control(IDC_CBOCATS), CB_SETCURSEL, 2, 0);
  click(IDC_BUTTON4);
  // The run has ended when the label gives the count and the ending's box has been answered (the
  // count shows after the last clip, before the run has verified what it wrote).
  ASSERT_TRUE(WaitFor([&] {
    return WindowText(control(IDC_LABEL4)).find(std::to_string(kSampleClips)) !=
               std::string::npos &&
           !boxes.Seen().empty();
  }));
  ::PostMessageW(main_window, WM_CLOSE, 0, 0);
  const TProgramResult result = FinishProgram(program);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountRows(TargetDatabasePath(v4_here), "CLIPDATA WHERE CatID = 3"), kSampleClips);
  EXPECT_EQ(V3Items(v3_here), before);
  for (const TBoxSeen& box : boxes.Seen()) {
    EXPECT_EQ(box.kind, TBoxSeen::kMessage) << (box.buttons.empty() ? "" : box.buttons[0]);
  }
}

// Every control has a name a screen reader can say: a box or the list the label right before it
// in the z-order, a button or the check box its own text, the progress bar its window text.
TEST_F(Win32WindowTest, EveryControlHasANameForScreenReaders) {
  Write(SampleClips());
  TOpenWindow form(v3);
  form.Type(TControl::kTxtDataDir40, v4);
  form.Click(TControl::kButton1);
  const struct {
    TControl control;
    std::optional<TControl> label;  // the static before it that names it
    const char* name;
  } cases[] = {
      {TControl::kTxtDataDir35, TControl::kLabel1, window_msg::kLabel1},
      {TControl::kButton2, std::nullopt, window_msg::kBrowse},
      {TControl::kTxtDataDir40, TControl::kLabel2, window_msg::kLabel2},
      {TControl::kButton3, std::nullopt, window_msg::kBrowseV4},
      {TControl::kButton1, std::nullopt, window_msg::kNext},
      {TControl::kCboCats, TControl::kLabel3, window_msg::kLabel3},
      {TControl::kChkFast, std::nullopt, window_msg::kFast},
      {TControl::kButton4, std::nullopt, window_msg::kStart},
      {TControl::kProgressBar1, std::nullopt, window_msg::kProgressName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND control = form.Control(c.control);
    if (c.label) {
      const HWND before = ::GetWindow(control, GW_HWNDPREV);
      EXPECT_EQ(before, form.Control(*c.label));
      EXPECT_EQ(ClassName(before), L"Static");
      EXPECT_EQ(WindowText(before), c.name);
    } else {
      EXPECT_EQ(WindowText(control), c.name);
    }
  }
}

// Alt and a caption's key, as Windows sends it (WM_SYSCHAR to the focused control): a label's
// key moves the focus to the box or list it names, a button's presses it, the check box's ticks
// it.
TEST_F(Win32WindowTest, AltAndACaptionsKeyReachesItsControl) {
  Write(SampleClips());
  TOpenWindow form(v3);
  form.Type(TControl::kTxtDataDir40, v4);
  const auto alt = [&](const char* caption) {
    ::PostMessageW(::GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(AccessKey(caption)), 1 << 29);
    form.window.ProcessMessages();
  };
  alt(window_msg::kLabel2);
  EXPECT_EQ(::GetFocus(), form.Control(TControl::kTxtDataDir40));
  alt(window_msg::kLabel1);
  EXPECT_EQ(::GetFocus(), form.Control(TControl::kTxtDataDir35));
  alt(window_msg::kBrowse);
  alt(window_msg::kBrowseV4);
  ASSERT_EQ(form.boxes.Seen().size(), 2u);
  for (const TBoxSeen& box : form.boxes.Seen()) EXPECT_EQ(box.kind, TBoxSeen::kFolder);
  alt(window_msg::kNext);
  EXPECT_TRUE(form.Visible(TControl::kPanel1));
  alt(window_msg::kLabel3);
  EXPECT_EQ(::GetFocus(), form.Control(TControl::kCboCats));
  alt(window_msg::kFast);
  EXPECT_TRUE(form.window.Checked(TControl::kChkFast));
  alt(window_msg::kStart);
  ASSERT_EQ(form.view.messages.size(), 1u);
  EXPECT_EQ(form.view.messages[0], std::string("info: ") + window_msg::kSelectCategory);
}

// Alt+F4 closes the window wherever the focus is, the category list included.
TEST_F(Win32WindowTest, AltF4ClosesWithTheFocusAnywhere) {
  Write(SampleClips());
  for (const TControl focus : {TControl::kTxtDataDir35, TControl::kButton1, TControl::kCboCats}) {
    SCOPED_TRACE(static_cast<int>(focus));
    TOpenWindow form(v3);
    if (focus == TControl::kCboCats) {
      form.Type(TControl::kTxtDataDir40, v4);
      form.Click(TControl::kButton1);
      ASSERT_TRUE(form.Visible(TControl::kCboCats));
    }
    ::SetFocus(form.Control(focus));
    ASSERT_EQ(::GetFocus(), form.Control(focus));
    const HWND handle = form.window.Handle();
    ::PostMessageW(::GetFocus(), WM_SYSKEYDOWN, VK_F4, (1 << 29) | 1);
    form.window.ProcessMessages();
    EXPECT_FALSE(::IsWindow(handle));
  }
}

// At 96 and 144 DPI, each in a program of its own started with that DPI (the system reads it
// at a program's start): the start, the category step, a run waiting for the database, the
// ending, each question, a message with details and the password dialog refusing a character
// show every text whole.
TEST_F(Win32WindowTest, EveryTextFitsAt96And144Dpi) {
  for (const DWORD dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    const TScreenDpi screen(dpi);
    ::SetEnvironmentVariableW(L"BREVILLON_TEST_DPI", std::to_wstring(dpi).c_str());
    TTestDir here;
    const TProgramResult result =
        RunProgram(BuiltProgram("window_win32_tests"),
                   {"--gtest_filter=Win32WindowFit.DISABLED_EveryTextWhole",
                    "--gtest_also_run_disabled_tests"},
                   here.Path(), here.File("config"));
    ::SetEnvironmentVariableW(L"BREVILLON_TEST_DPI", nullptr);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
  }
}

// Run by the test above, in a program started at the DPI it names.
TEST(Win32WindowFit, DISABLED_EveryTextWhole) {
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&controls);
  wchar_t wanted[16] = L"96";
  ::GetEnvironmentVariableW(L"BREVILLON_TEST_DPI", wanted, 16);
  TTestDir dir;
  WriteSample(dir.File("sample"), GeneratedClips(50, 16));
  const std::string v3 = SampleV3Folder(dir.File("sample"));
  const std::string v4 = SampleV4Folder(dir.File("sample"));
  TOpenWindow form;
  const HWND main_window = form.window.Handle();
  ASSERT_EQ(::GetDpiForWindow(main_window), static_cast<UINT>(std::stoi(wanted)));
  std::vector<std::pair<HWND, HWND>> framed;
  for (const TControl control : {TControl::kLabel3, TControl::kCboCats, TControl::kChkFast,
                                 TControl::kButton4, TControl::kLabel4, TControl::kProgressBar1}) {
    framed.emplace_back(form.Control(control), form.Control(TControl::kPanel1));
  }
  std::mutex mutex;
  std::vector<std::string> cut;
  const auto look = [&](const std::string& what, HWND window, bool main) {
    std::lock_guard lock(mutex);
    for (const std::string& fault : CutTexts(window, main ? framed : decltype(framed){})) {
      cut.push_back(what + ": " + fault);
    }
  };
  look("start", main_window, true);
  form.Type(TControl::kTxtDataDir35, v3);
  form.Type(TControl::kTxtDataDir40, v4);
  form.Click(TControl::kButton1);
  ASSERT_TRUE(form.Visible(TControl::kPanel1));
  look("category step", main_window, true);

  // Another program holds the database until the window has said so for a while.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(TargetDatabasePath(v4).c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO Categories (CATNAME) VALUES ('x')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::atomic<bool> waited{false};
  form.boxes.OnBox([&](HWND box) { look("a box", box, false); });
  form.boxes.OnLabel(transfer_msg::kWaitingForDatabase, [&] {
    look("waiting for the database", main_window, true);
    waited = true;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  });
  form.Choose(0);
  form.Click(TControl::kButton4);
  sqlite3_close(other);
  EXPECT_TRUE(waited);
  look("ending", main_window, true);

  // Each question's buttons, a message with details, and the password dialog refusing a
  // character, with the tries left.
  form.boxes.Answers({1, 2, 1});
  form.window.Ask(window_msg::kStopQuestion, {window_msg::kStopAfterClip, window_msg::kLetItFinish},
                  1);
  form.window.Ask("Some clips are already there.",
                  {window_msg::kSkipThem, window_msg::kWriteAllAgain, window_msg::kCancel}, 2);
  form.window.Ask("Some data cannot be read.", {window_msg::kTransferReadable, window_msg::kCancel},
                  1);
  form.window.ShowMessage(TMessageKind::kWarning, "Something to look at.", "a\nb");
  form.window.AskPassword(DataFilePath(v3, kDetailsFileName),
                          std::string(kPasswordCharacterRefusal) + " 2 tries left.");
  std::vector<int> kinds;
  for (const TBoxSeen& box : form.boxes.Seen()) kinds.push_back(box.kind);
  // The ending, then those above.
  EXPECT_EQ(kinds,
            (std::vector<int>{TBoxSeen::kMessage, TBoxSeen::kQuestion, TBoxSeen::kQuestion,
                              TBoxSeen::kQuestion, TBoxSeen::kMessage, TBoxSeen::kPassword}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(cut, std::vector<std::string>{});
}

}  // namespace
