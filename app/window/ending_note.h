// The ending note: where the window leaves what it had to say once nobody is there to answer a
// box (the session is ending, or a stop from outside closes the window during a run), so that
// the ending of a stopped run is never lost. It is one text file, kEndingNoteName, in the
// user's documents folder, which the view names (Windows: the Documents known folder; Linux:
// the desktop's documents folder, or the home folder when there is none). Each note is appended
// with its date and time, its kind, the text and its details: an earlier note stays.
#pragma once

#include <string>

#include "app/window/window_view.h"

inline constexpr const char* kEndingNoteName = "Brevillon transfer notes.txt";

// Appends one note to folder/kEndingNoteName, making the file when it is missing. Returns the
// file's full path, or "" when it could not be written (the note is then lost; nothing else
// is there to take it).
std::string AppendEndingNote(const std::string& folder, TMessageKind kind, const std::string& text,
                             const std::string& details);
