// The parts of the terminal unit that need no system call of their own.
#include "platform/terminal.h"

#include <stdexcept>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/wipe.h"

namespace platform {

std::string ReadPasswordFile(const std::string& path) {
  std::string line;
  bool line_break = false;
  try {
    TFileStream file(path, fmOpenRead);
    char buffer[256];
    while (!line_break) {
      const std::int64_t got = file.Read(buffer, sizeof buffer);
      if (got == 0) break;
      for (std::int64_t i = 0; i < got; ++i) {
        if (buffer[i] == '\n') {
          line_break = true;
          break;
        }
        line.push_back(buffer[i]);
      }
    }
    Wipe(buffer, sizeof buffer);
  } catch (const EPlatformFileError& e) {
    Wipe(line);
    throw std::runtime_error("cannot read the password file " + path + ": " + e.Reason());
  }
  if (line_break && !line.empty() && line.back() == '\r') line.pop_back();
  const auto starts = [&line](const char* mark) { return line.starts_with(mark); };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    Wipe(line);
    throw std::runtime_error("the password file " + path +
                             " is UTF-16 text, which no version-3 password is: save it as UTF-8 "
                             "(or the system's plain text) and try again");
  }
  // Editors that save UTF-8 often put a byte-order mark first; it is no part of the password.
  if (starts("\xEF\xBB\xBF")) line.erase(0, 3);
  return line;
}

}  // namespace platform
