#include "tests/support/terminal_reader.h"

#include <poll.h>
#include <unistd.h>

namespace {

int Occurrences(const std::string& seen, const std::string& text) {
  int count = 0;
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
