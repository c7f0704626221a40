// brevillon-transfer: the window program. Starts Qt, lets long store operations process
// pending events through the platform's message pump, turns the stop signals into a stop
// request the window passes to its flow, shows the main window and runs the event loop until
// the window is closed. The window carries the program's icon: the one
// installed in the desktop's icon theme, or the copy built into the program when there is none
// (a build tree, another desktop).
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <exception>

#include "app/window/form1.h"
#include "platform/cleanup_on_signal.h"
#include "platform/message_pump.h"
#include "platform/stop_request.h"

int main(int argc, char** argv) {
  platform::StartWorkFileCleanup();
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("brevillon-transfer"));
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("brevillon-transfer"),
                       QIcon(QStringLiteral(":/icons/brevillon-transfer.png"))));
  platform::SetMessagePump([] { QCoreApplication::processEvents(); });
  // SIGINT, SIGTERM and SIGHUP (a logout) stop a run after the current clip, then close the
  // window, which rewrites the version-3 files as any close does.
  platform::InstallStopHandlers();
  int result = 1;
  try {
    TForm1 form;
    form.show();
    result = QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  platform::SetMessagePump(nullptr);
  return result;
}
