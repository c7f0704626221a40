// brevillon-transfer: the window program. Starts Qt and the program's setup (window_program.h:
// work file cleanup, the message pump of long store operations, the stop signals passed to
// the window's flow), shows the main window and runs the event loop until the window is
// closed. The window carries the program's icon: the one installed in the desktop's icon
// theme, or the copy built into the program when there is none (a build tree, another
// desktop).
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <exception>

#include "app/window/qt/form1.h"
#include "app/window/qt/window_program.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const TWindowProgram program;
  QGuiApplication::setDesktopFileName(QStringLiteral("brevillon-transfer"));
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("brevillon-transfer"),
                       QIcon(QStringLiteral(":/icons/brevillon-transfer.png"))));
  int result = 1;
  try {
    TForm1 form;
    form.show();
    result = QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return result;
}
