// Work files never outlive their process for long. For a clip store the work files hold the
// clips in clear (deciphered, for a protected file), so they must not stay behind when the
// program is stopped from outside or killed.
//
// StartWorkFileCleanup, which every program of ours calls when it starts: removes the private
// temporary folders of processes that are gone (RemoveStaleTempFolders, temp_folder.h), and
// from then on SIGINT, SIGTERM and SIGHUP first remove this process's private temporary folder
// with everything in it and then end the process as the signal would have. A signal the
// process ignores stays ignored. A unit that installs its own handler for these signals later
// (an orderly stop between two units of work) replaces this one for as long as it is
// installed; if that handler ends the process itself it calls RemoveWorkFilesNow first.
#pragma once

namespace platform {

void StartWorkFileCleanup();

// Removes the private temporary folder and the files in it at once. Async-signal-safe: it may
// be called from a signal handler.
void RemoveWorkFilesNow();

}  // namespace platform
