// What the window program sets up once its QApplication exists, shared by the program
// (main.cpp) and the child process of the stop signal's test, so that the test runs the
// program's own setup: stale work folders removed, the store operations' message pump, and
// SIGINT, SIGTERM and SIGHUP turned into a stop request (a run stops after the current clip,
// then the window closes and rewrites the version-3 files as any close does).
// TWindowProgram undoes the message pump when it goes.
#pragma once

class TWindowProgram {
 public:
  TWindowProgram();
  ~TWindowProgram();
  TWindowProgram(const TWindowProgram&) = delete;
  TWindowProgram& operator=(const TWindowProgram&) = delete;
};
