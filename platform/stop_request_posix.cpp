#include <signal.h>

#include <atomic>

#include "platform/stop_request.h"

namespace platform {
namespace {

volatile sig_atomic_t g_stop_signal = 0;
std::atomic<bool> g_stop_asked{false};

extern "C" void NoteStopSignal(int signal_number) { g_stop_signal = signal_number; }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a read or write the signal interrupts carries on, so the unit under way ends
  // whole and the work stops after it.
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool StopRequested() { return g_stop_signal != 0 || g_stop_asked.load(); }

void RequestStop() { g_stop_asked.store(true); }

void ClearStopRequest() {
  g_stop_signal = 0;
  g_stop_asked.store(false);
}

}  // namespace platform
