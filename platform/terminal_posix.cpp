// The terminal on POSIX: isatty, and the no-echo prompt on /dev/tty with termios.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string_view>

#include "platform/terminal.h"
#include "platform/wipe.h"

namespace platform {
namespace {

// The terminal state to put back when a signal arrives in the middle of a prompt.
int g_tty_fd = -1;
termios g_saved_tty{};
volatile sig_atomic_t g_interrupted = 0;

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_previous[std::size(kPromptSignals)]{};

// Puts the terminal back, gives the signal the disposition it had before the prompt and sends
// it again: once this handler returns, the earlier handler (or the default) takes it.
extern "C" void RestoreTerminalAndResend(int signal_number) {
  g_interrupted = 1;
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_saved_tty);
  for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
    if (kPromptSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
  }
  ::raise(signal_number);
}

// Echo off on the terminal for its lifetime; the former state comes back on every exit,
// including a signal that ends the program.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the user's Enter still moves to the next line
    g_tty_fd = fd_;
    g_saved_tty = saved_;
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndResend;
    sigemptyset(&action.sa_mask);
    g_interrupted = 0;
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &action, &g_previous[i]);
      // A signal the process ignores stays ignored.
      if (g_previous[i].sa_handler == SIG_IGN)
        sigaction(kPromptSignals[i], &g_previous[i], nullptr);
    }
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_tty_fd < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &g_previous[i], nullptr);
    }
    g_tty_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool Active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The prompt's signals held back for its lifetime, except while it waits for a key (ppoll lets
// them in atomically): a signal can then never arrive between the look at g_interrupted and the
// wait, which would leave the prompt waiting for a key the user has no reason to press. A
// signal that arrived meanwhile is delivered when the former mask comes back.
class PromptSignalsHeld {
 public:
  PromptSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : kPromptSignals) sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, &former_);
  }
  ~PromptSignalsHeld() { pthread_sigmask(SIG_SETMASK, &former_, nullptr); }
  PromptSignalsHeld(const PromptSignalsHeld&) = delete;
  PromptSignalsHeld& operator=(const PromptSignalsHeld&) = delete;

  // Waits until fd can be read, with the signals let in; false when a signal ended the wait.
  bool WaitForInput(int fd) const {
    pollfd wanted{fd, POLLIN, 0};
    return ::ppoll(&wanted, 1, nullptr, &former_) >= 0;
  }

 private:
  sigset_t former_{};
};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  const int fd = stream == StandardStream::kInput    ? STDIN_FILENO
                 : stream == StandardStream::kOutput ? STDOUT_FILENO
                                                     : STDERR_FILENO;
  return ::isatty(fd) == 1;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt, bool* ended) {
  if (ended != nullptr) *ended = false;
  const FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0 || !::isatty(tty.get())) return std::nullopt;
  std::string line;
  {
    const EchoOff quiet(tty.get());
    if (!quiet.Active()) return std::nullopt;
    const PromptSignalsHeld held;
    WriteAll(tty.get(), prompt);
    for (;;) {
      // A signal whose handler let the program go on ends the prompt: echo is back on.
      if (g_interrupted != 0) {
        Wipe(line);
        return std::nullopt;
      }
      if (!held.WaitForInput(tty.get())) {
        if (errno == EINTR) continue;
        break;
      }
      char c = 0;
      const ssize_t n = ::read(tty.get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && line.empty() && ended != nullptr) *ended = true;
      if (n <= 0 || c == '\n') break;
      line.push_back(c);
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void UseBinaryStandardOutput() {}

}  // namespace platform
