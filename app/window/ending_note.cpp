/*
 * Appends a dated note to a notes file, first in the documents folder and else in a second place,
 * and words a notice saying where the note went. Append does the checks and the write for one
 * folder and returns a TNoteFault on failure. FaultOf turns a platform error kind into a reason
 * and a next step. On a failed write, Append trims the file back to its old size, so a notes file
 * only ever holds whole notes. AppendEndingNote builds the note text, tries each place in turn,
 * and picks the wording from which place took the note.
 */
#include "app/window/ending_note.h"

#include <ctime>
#include <exception>
#include <optional>

#include "platform/file_error.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/state_folder.h"
#include "text/file_fault.h"

namespace {

using platform::FileErrorKind;

// Why a notes file could not take a note, and what would let it.
struct TNoteFault {
  std::string Reason;
  std::string NextStep;
};

// Adds a separator only when the folder does not already end in a delimiter, so
// "/home/u/Documents/" does not get a doubled one.
std::string NotePath(const std::string& folder) {
  std::string path = folder;
  // For an empty folder both sides are npos (size() - 1 wraps), so the result is the bare file
  // name.
  if (path.find_last_of(platform::kPathDelimiters) != path.size() - 1) {
    path += platform::kPathSeparator;
  }
  return path + kEndingNoteName;
}

TNoteFault FaultOf(FileErrorKind kind, const std::string& system_words, const std::string& folder,
                   const std::string& path) {
  std::string next;
  switch (kind) {
    case FileErrorKind::kDriveFull:
      next = "Free some space on the drive that holds " + folder;
      break;
    case FileErrorKind::kIsFolder:
      next = "Move the folder " + path + " out of the way";
      break;
    case FileErrorKind::kReadOnly:
      next = "Make " + folder + " a folder your user can write, on a drive that is not read-only";
      break;
    case FileErrorKind::kNoAccess:
      // Names the file when it exists, since then the file's own permissions are what refuse;
      // otherwise the folder's are.
      next = "Give your user permission to write " + (platform::FileExists(path) ? path : folder);
      break;
    default:
      next = "Check that " + folder + " is a folder your user can write";
      break;
  }
  return {FaultReason(kind, system_words), next};
}

// Appends note to path; the fault when it cannot, with whatever it wrote taken back.
std::optional<TNoteFault> Append(const std::string& folder, const std::string& note) {
  const std::string path = NotePath(folder);
  // A file where the folder belongs is checked first, because MakeFolders cannot make a folder
  // over it.
  if (platform::FileExists(folder)) {
    return TNoteFault{folder + " is a file, not a folder",
                      "Move the file " + folder + " out of the way"};
  }
  if (!platform::MakeFolders(folder)) {
    return TNoteFault{"there is no folder " + folder + ", and it could not be made",
                      "Check that " + folder + " is a folder your user can write"};
  }
  // A folder at the note's path is reported as kIsFolder before any open is tried.
  if (platform::DirectoryExists(path)) {
    return FaultOf(FileErrorKind::kIsFolder, {}, folder, path);
  }
  // Decides both the open mode and whether a failed write deletes the file, so a file this call
  // created is not left behind empty.
  const bool existed = platform::FileExists(path);
  std::int64_t before = 0;
  try {
    TFileStream file(path, existed ? fmOpenWrite : fmCreateNew);
    // The old size is taken from the end position; it is the length the file is cut back to if the
    // write fails.
    before = file.Seek(0, soFromEnd);
    try {
      file.Write(note.data(), static_cast<std::int64_t>(note.size()));
      file.Sync();
      file.Close();
    } catch (const platform::EPlatformFileError&) {
      // A full drive may have taken part of the note: the file keeps only whole notes.
      try {
        // Errors from the trim are swallowed, so the write's own error is the one rethrown and
        // reported.
        file.SetSize(before);
      } catch (const std::exception&) {
      }
      if (!existed) platform::DeleteFile(path);
      throw;
    }
  } catch (const platform::EPlatformFileError& e) {
    return FaultOf(e.Kind(), e.Reason(), folder, path);
  } catch (const std::exception& e) {
    // Any other exception is reported as kOther, with its what() text as the system's words.
    return FaultOf(FileErrorKind::kOther, e.what(), folder, path);
  }
  return std::nullopt;
}

}  // namespace

TKeptNote AppendEndingNote(const std::string& documents, TMessageKind kind, const std::string& text,
                           const std::string& details, const std::string& fallback) {
  // The buffer holds the 19-character stamp. When localtime fails, the note carries an empty stamp
  // rather than failing.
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
  // Details, when there are any, follow the text after a blank line. The trailing blank line
  // separates this note from the next one.
  if (!details.empty()) note += "\n" + details + "\n";
  note += "\n";

  if (documents.empty()) {
    // The system names no documents folder: the second place is the only one.
    const std::string none =
        "This message could not be kept in a notes file: the system names no "
        "documents folder";
    // With no second place, nothing is written and the notice alone carries the message.
    if (fallback.empty()) return {{}, none + ". It is only here; copy it if you need it."};
    const std::optional<TNoteFault> fault = Append(fallback, note);
    if (!fault) return {NotePath(fallback), "(kept in " + NotePath(fallback) + ")"};
    return {{},
            none + ", and " + NotePath(fallback) + " could not be written: " + fault->Reason +
                ". It is only here; copy it if you need it. " + fault->NextStep + "."};
  }
  // Taken before Append, which makes the folder. It is true only when nothing at all stood at that
  // path, so the notice can say the folder was made.
  const bool made = !platform::DirectoryExists(documents) && !platform::FileExists(documents);
  const std::optional<TNoteFault> fault = Append(documents, note);
  if (!fault) {
    const std::string path = NotePath(documents);
    if (!made) return {path, "(kept in " + path + ")"};
    return {path, "The documents folder " + documents +
                      " was missing: it was made, and this message is kept in " + path + "."};
  }
  const std::string headline =
      "The notes file " + NotePath(documents) + " could not be written: " + fault->Reason;
  const std::string then = ", so that later notes go there again.";
  // A second place that equals the documents folder is not tried again, since it would fail the
  // same way.
  if (!fallback.empty() && fallback != documents) {
    const std::optional<TNoteFault> second = Append(fallback, note);
    if (!second) {
      const std::string path = NotePath(fallback);
      return {path, headline + ". This message is kept in " + path + " instead. " +
                        fault->NextStep + then};
    }
    return {{},
            headline + "; nor could " + NotePath(fallback) + ": " + second->Reason +
                ". This message is only here; copy it if you need it. " + fault->NextStep + then};
  }
  return {
      {},
      headline + ". This message is only here; copy it if you need it. " + fault->NextStep + then};
}

TKeptNote AppendEndingNote(const std::string& documents, TMessageKind kind, const std::string& text,
                           const std::string& details) {
  // The state folder serves as the second place.
  return AppendEndingNote(documents, kind, text, details, platform::StateFolder());
}
