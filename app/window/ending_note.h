// The ending note: where the window leaves what it had to say once nobody is there to answer a
// box (the session is ending, or a stop from outside closes the window during a run), so that
// the ending of a stopped run is never lost. It is one text file, kEndingNoteName, in the
// user's documents folder, which the view names (Windows: the Documents known folder; Linux:
// the desktop's documents folder) and which is made when it is missing. Each note is appended
// with its date and time, its kind, the text and its details: an earlier note stays. A note
// that cannot be written there whole (a folder that cannot be made or written, a full drive)
// goes to the same file in the state folder, where the records of runs are
// (platform/state_folder.h); a note that fits nowhere is left to the view's error output. A
// failed append takes back what it wrote: a notes file never ends in half a note.
#pragma once

#include <string>

#include "app/window/window_view.h"

inline constexpr const char* kEndingNoteName = "Brevillon transfer notes.txt";

// Where a note went, and what to tell the user about it.
struct TKeptNote {
  // The notes file that took the note (full path); "" when none could.
  std::string Path;
  // One paragraph for the view's error output: where the note is ("(kept in PATH)" when it is
  // in the documents folder as ever); when it is elsewhere or nowhere, also which file could not
  // be written, why, and what to do so that the next notes go to the documents folder again.
  std::string Notice;
};

// Appends one note to documents/kEndingNoteName, making the folder when it is missing, else to
// fallback/kEndingNoteName (fallback made when missing), else nowhere.
TKeptNote AppendEndingNote(const std::string& documents, TMessageKind kind, const std::string& text,
                           const std::string& details, const std::string& fallback);
// The same with the state folder as the second place.
TKeptNote AppendEndingNote(const std::string& documents, TMessageKind kind, const std::string& text,
                           const std::string& details);
