// The stop request on Windows: a console handler notes Ctrl-C and Ctrl-Break and reports them
// handled, so the process goes on to the end of the unit under way. Closing the console window,
// logging off and shutting down are noted too, but the system ends the process soon after
// these whatever the handler answers; the handler returns at once.
#include <windows.h>

#include <atomic>

#include "platform/stop_request.h"

namespace platform {
namespace {

std::atomic<bool> g_stop_signal{false};
std::atomic<bool> g_stop_asked{false};

BOOL WINAPI NoteStopEvent(DWORD event) {
  g_stop_signal = true;
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

void InstallStopHandlers() {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) ::SetConsoleCtrlHandler(NoteStopEvent, TRUE);
}

bool StopRequested() { return g_stop_signal.load() || g_stop_asked.load(); }

void RequestStop() { g_stop_asked.store(true); }

void ClearStopRequest() {
  g_stop_signal.store(false);
  g_stop_asked.store(false);
}

}  // namespace platform
