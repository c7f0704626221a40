// The process's private folder for temporary files (the store's work files and the new index
// and container while it closes): made once with mkdtemp under $TMPDIR (or /tmp) as
// "brevillon-XXXXXX", mode 0700, and removed at exit when it holds nothing of ours any more.
//
// Each folder carries a lock file ("lock") that its process holds locked for its whole life
// (children made with fork share it). RemoveStaleTempFolders, which every program of ours runs
// when it starts (through StartWorkFileCleanup, platform/cleanup_on_signal.h), removes the
// folders of ours under the same root whose lock nobody holds any more: those of processes
// that were killed or crashed. A folder without a lock file is left alone, since it may be
// one that another process is still making.
//
// CreateTempFile makes a new, empty, uniquely named file in the folder (O_EXCL, O_NOFOLLOW,
// mode 0600) whose name is the prefix, six hexadecimal digits and ".tmp", and returns its
// full path; it returns "" when no file could be made.
#pragma once

#include <string>

namespace platform {

// Full path of the private folder, ending in the separator; "" when it cannot be made.
std::string TempFolder();
std::string CreateTempFile(const std::string& prefix);

// Where the private folder is made: $TMPDIR or /tmp (the user's %TEMP% on Windows), ending in
// the separator, as the system gives it ("" when it gives none).
std::string TempRootFolder();
// The system's reason in words for the last failure to make the private folder or a file in
// it ("" when nothing failed), so that a message can say why no work file could be made.
std::string TempFolderProblem();
// The environment variable that chooses the temporary root ("TMPDIR"; "TEMP" on Windows).
const char* TempFolderVariable();

// Removes the folders of ours under the temporary root ($TMPDIR or /tmp) whose process is
// gone, with the files in them, and the leftovers they record (below); returns how many
// folders it removed. The folder of this process is never touched.
int RemoveStaleTempFolders();

// Leftovers (platform/leftover_notes.h): files of ours that a process makes outside its private
// folder, in a user's folder, and removes itself on the normal path. RecordLeftover notes the
// path in the private folder before the file is made and returns the note's name ("" when it
// cannot); ForgetLeftover drops the note once the file is gone or in its place. When the
// process dies first, the next sweep (RemoveStaleTempFolders) or the process's own signal
// cleanup removes the noted file, unless another process holds a lock on it (a lock file taken
// over by a later run).
std::string RecordLeftover(const std::string& path);
void ForgetLeftover(const std::string& record);

// For a signal handler (platform/cleanup_on_signal.h): the private folder this process made,
// ending in the separator, from a fixed buffer; "" when it has made none (a child made by fork
// gets "": the folder is its parent's). Async-signal-safe.
const char* OwnTempFolderNow();

}  // namespace platform
