// Leftover notes: how a process remembers the files of ours it makes outside its private
// temporary folder (a copy on its way across file systems, a run's lock file, a salvage's
// partial copy), so that they do not outlive it. A note is a file in the private folder whose
// name starts with kLeftoverPrefix and whose content is the leftover's full path (UTF-8).
// Making and dropping notes for this process is platform/temp_folder.h's RecordLeftover and
// ForgetLeftover; removing the files the notes of a folder name is done here, for the sweep of
// the folders of processes that are gone and for a process's own cleanup at a signal.
#pragma once

#include <string>

namespace platform {

inline constexpr const char* kLeftoverPrefix = "left-";

// Writes the note: the file note_file (which exists, empty) gets the path. False, with the
// note removed, when it cannot be written.
bool WriteLeftoverNote(const std::string& note_file, const std::string& path);

// A leftover that a living process holds a lock on: a lock file a later run took over.
enum class TLockedLeftover {
  kKeep,    // the sweep of another process's folder leaves it
  kRemove,  // the process's own cleanup at its end removes it all the same (its own lock)
};

// Removes the file each note in folder (ending in the separator) names; the notes themselves
// stay. On POSIX it is async-signal-safe (a signal handler calls it) and kKeep leaves a file
// that another process holds a lock on; on Windows a file another process has open cannot be
// deleted and stays either way.
void RemoveNotedFiles(const char* folder, TLockedLeftover locked);

}  // namespace platform
