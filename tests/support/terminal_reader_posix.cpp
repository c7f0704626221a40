/*
 * Runs a program on a pseudo-terminal for tests. StartOnTerminal forks it with forkpty, ReadUntil
 * collects what it writes on the master descriptor until a text has appeared often enough, and
 * WaitForExit reaps it by the returned pid.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/terminal_reader.h"

namespace {

int Occurrences(const std::string& seen, const std::string& text) {
  int count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (auto at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1)) ++count;
  return count;
}

}  // namespace

bool ReadUntil(int fd, std::string& seen, const std::string& text, int times) {
  const bool to_the_end = text.empty() || times == 0;
  char buffer[256];
  while (to_the_end || Occurrences(seen, text) < times) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return to_the_end;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int StartOnTerminal(const std::vector<std::string>& args, const std::string& stdout_path,
                    int& master) {
  // The copy gives execv the non-const char pointers it takes, and argv ends with the null it
  // requires.
  std::vector<std::string> texts = args;
  std::vector<char*> argv;
  for (std::string& a : texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    execv(argv[0], argv.data());
    // Exit status 127 reports that the program could not be started.
    _exit(127);
  }
  return pid < 0 ? -1 : pid;
}

int WaitForExit(int pid) {
  int status = 0;
  // waitpid is called again whenever a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
