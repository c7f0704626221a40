// The terminal on Windows: a standard stream is a terminal when it is a console (a file, a pipe
// or NUL is not, although the C runtime's _isatty says yes for NUL); the no-echo prompt reads
// the console itself ("CONIN$", the counterpart of /dev/tty) with ENABLE_ECHO_INPUT cleared.
// While the prompt waits, a console handler puts the former input mode back first when the
// user presses Ctrl-C or closes the window, then lets the handlers installed before it act.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "platform/win32_text.h"
#include "platform/wipe.h"

namespace platform {
namespace {

HANDLE g_console_in = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;
std::atomic<bool> g_interrupted{false};

BOOL WINAPI RestoreConsoleAndGoOn(DWORD) {
  g_interrupted = true;
  if (g_console_in != INVALID_HANDLE_VALUE) ::SetConsoleMode(g_console_in, g_saved_mode);
  return FALSE;
}

class ConsoleHandle {
 public:
  explicit ConsoleHandle(const wchar_t* name)
      : h_(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~ConsoleHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  ConsoleHandle(const ConsoleHandle&) = delete;
  ConsoleHandle& operator=(const ConsoleHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Echo off on the console input for its lifetime; the former mode comes back on every exit.
class EchoOff {
 public:
  explicit EchoOff(HANDLE in) : in_(in) {
    if (!::GetConsoleMode(in_, &saved_)) return;
    g_console_in = in_;
    g_saved_mode = saved_;
    g_interrupted = false;
    ::SetConsoleCtrlHandler(RestoreConsoleAndGoOn, TRUE);
    const DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                        ENABLE_PROCESSED_INPUT;
    active_ = ::SetConsoleMode(in_, quiet) != 0;
  }
  ~EchoOff() {
    if (g_console_in == INVALID_HANDLE_VALUE) return;
    ::SetConsoleMode(in_, saved_);
    ::SetConsoleCtrlHandler(RestoreConsoleAndGoOn, FALSE);
    g_console_in = INVALID_HANDLE_VALUE;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool Active() const { return active_; }

 private:
  HANDLE in_;
  DWORD saved_ = 0;
  bool active_ = false;
};

void Write(HANDLE out, const std::wstring& text) {
  DWORD written = 0;
  ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  const DWORD which = stream == StandardStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                          : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt, bool* ended) {
  if (ended != nullptr) *ended = false;
  const ConsoleHandle in(L"CONIN$");
  const ConsoleHandle out(L"CONOUT$");
  DWORD mode = 0;
  if (in.get() == INVALID_HANDLE_VALUE || out.get() == INVALID_HANDLE_VALUE ||
      !::GetConsoleMode(in.get(), &mode)) {
    return std::nullopt;
  }
  std::wstring line;
  {
    const EchoOff quiet(in.get());
    if (!quiet.Active()) return std::nullopt;
    Write(out.get(), win32::Widen(prompt));
    for (;;) {
      wchar_t c = 0;
      DWORD got = 0;
      const BOOL ok = ::ReadConsoleW(in.get(), &c, 1, &got, nullptr);
      if (g_interrupted) {
        Wipe(line.data(), line.size() * sizeof(wchar_t));
        return std::nullopt;
      }
      if (!ok || got == 0 || c == L'\n') break;
      line.push_back(c);
    }
    // Echo off swallowed the user's Enter as well: move to the next line.
    Write(out.get(), L"\r\n");
  }
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  // Ctrl+Z at the start of the line, then Enter: the console's end of input.
  if (line == L"\x1a" && ended != nullptr) *ended = true;
  std::string secret = win32::Narrow(line);
  Wipe(line.data(), line.size() * sizeof(wchar_t));
  return secret;
}

void UseBinaryStandardOutput() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace platform
