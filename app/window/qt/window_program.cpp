#include "app/window/qt/window_program.h"

#include <QCoreApplication>

#include "platform/cleanup_on_signal.h"
#include "platform/message_pump.h"
#include "platform/stop_request.h"

TWindowProgram::TWindowProgram() {
  platform::StartWorkFileCleanup();
  platform::SetMessagePump([] { QCoreApplication::processEvents(); });
  // Replaces the cleanup's handlers for these signals: the close removes the work files.
  platform::InstallStopHandlers();
}

TWindowProgram::~TWindowProgram() { platform::SetMessagePump(nullptr); }
