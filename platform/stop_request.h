// A request to stop long work at the next point where it can stop whole (between two clips):
// a flag set from a signal handler (SIGINT, SIGTERM, SIGHUP on POSIX; the console's Ctrl-C and
// close events on Windows) or by the program itself, and read by the work between two units.
//
// InstallStopHandlers makes those signals set the flag instead of ending the process, for the
// rest of the process's life; it may be called more than once. The flag is only ever set by a
// signal, never cleared by one: ClearStopRequest is for the program (and tests) alone.
#pragma once

namespace platform {

void InstallStopHandlers();
bool StopRequested();
void RequestStop();
void ClearStopRequest();

}  // namespace platform
