#include "app/window/ending_note.h"

#include <ctime>
#include <exception>

#include "platform/file_stream.h"
#include "platform/files.h"

std::string AppendEndingNote(const std::string& folder, TMessageKind kind, const std::string& text,
                             const std::string& details) {
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.find_last_of(platform::kPathDelimiters) != path.size() - 1) {
    path += platform::kPathSeparator;
  }
  path += kEndingNoteName;

  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", local);
  }
  const char* what = kind == TMessageKind::kError     ? "Error"
                     : kind == TMessageKind::kWarning ? "Warning"
                                                      : "Information";
  std::string note = std::string("== ") + when + ", Brevillon 3.x to 4.x Data Transfer (" + what +
                     ")\n" + text + "\n";
  if (!details.empty()) note += "\n" + details + "\n";
  note += "\n";
  try {
    TFileStream file(path, platform::FileExists(path) ? fmOpenWrite : fmCreateNew);
    file.Seek(0, soFromEnd);
    file.Write(note.data(), static_cast<std::int64_t>(note.size()));
    file.Sync();
    file.Close();
  } catch (const std::exception&) {
    return {};
  }
  return path;
}
