#include "qdb/tool/store_access.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"
#include "qdb/errors.h"

namespace qdb_tool {
namespace {

// The terminal state to put back when a signal ends the program in the middle of a prompt.
int g_tty_fd = -1;
termios g_saved_tty{};

extern "C" void RestoreTerminalAndDie(int signal_number) {
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_saved_tty);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &action, &previous_[i]);
    }
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_tty_fd < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
      sigaction(kPromptSignals[i], &previous_[i], nullptr);
    }
    g_tty_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool Active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  struct sigaction previous_[std::size(kPromptSignals)]{};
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

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void NoTerminal(const std::string& file_name) {
  throw std::runtime_error(file_name +
                           " is password-protected and there is no terminal to ask for its "
                           "password; give it with --password-file PATH");
}

void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read the password file " + path + ": " + std::strerror(errno));
  }
  std::string password;
  std::getline(in, password);
  if (in.bad()) throw std::runtime_error("cannot read the password file " + path);
  if (!in.eof() && !password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

std::string AskPasswordOnTerminal(const std::string& file_name) {
  const FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0 || !::isatty(tty.get())) NoTerminal(file_name);
  std::string password;
  {
    const EchoOff quiet(tty.get());
    if (!quiet.Active()) NoTerminal(file_name);
    WriteAll(tty.get(), "Password for " + file_name + ": ");
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(tty.get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      password.push_back(c);
    }
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

std::string StoreFileName(const std::string& file) {
  const auto separator = file.rfind(platform::kPathSeparator);
  const auto dot = file.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (separator == std::string::npos || dot > separator);
  return has_extension ? file : file + ".QDB";
}

std::unique_ptr<TQDB> OpenStore(const std::string& file,
                                const std::optional<std::string>& password_file) {
  std::string password;
  if (password_file) password = ReadPasswordFile(*password_file);
  struct WipeOnExit {
    std::string& secret;
    ~WipeOnExit() { Wipe(secret); }
  } wipe{password};

  const std::string name = StoreFileName(file);
  // The store creates a missing file; an inspection tool must not.
  if (!platform::FileExists(name)) {
    throw EQDBFileError(FormatMessage(qdb_msg::kFileNotFound, name));
  }
  auto store = std::make_unique<TQDB>();
  store->SetReadOnly(true);
  store->SetCacheSize(0);  // every item is read once; copies would only cost time
  store->OnDemandPassword = [&](TQDB&, std::string& given) {
    given = password_file ? password : AskPasswordOnTerminal(name);
  };
  store->SetFileName(name);
  store->OnDemandPassword = nullptr;
  return store;
}

void CloseStore(TQDB& store) { store.SetFileName(""); }

std::string EscapeKey(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

}  // namespace qdb_tool
