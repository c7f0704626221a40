// brevillon-transfer: the window program. Starts Qt and the program's setup (window_program.h:
// work file cleanup, the message pump of long store operations, the stop signals passed to
// the window's flow), shows the main window and runs the event loop until the window is
// closed. The window carries the program's icon: the one installed in the desktop's icon
// theme, or the copy built into the program when there is none (a build tree, another
// desktop).
// --help and --version are answered before Qt starts, so they work without a display; when Qt
// cannot reach a display, the program says so in plain words (and names the command-line
// program) instead of ending with the toolkit's own message alone.
#include <QApplication>
#include <QIcon>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/window/program_options.h"
#include "app/window/qt/form1.h"
#include "app/window/qt/window_program.h"

namespace {

// Qt ends the program when it cannot start its display; the user first learns why and what to
// do, then the toolkit's own words.
void SayFatal(QtMsgType type, const QMessageLogContext&, const QString& text) {
  const QByteArray words = text.toLocal8Bit();
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", words.constData());
    return;
  }
  std::fprintf(stderr,
               "brevillon-transfer cannot show its window: no graphical display can be reached. "
               "Start it from a desktop session, or run the same transfer with "
               "brevillon-transfer-cli (brevillon-transfer-cli --help).\nThe toolkit said: %s\n",
               words.constData());
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer = WindowProgramAnswer(std::vector<std::string>(argv, argv + argc))) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  const QtMessageHandler previous = qInstallMessageHandler(SayFatal);
  QApplication application(argc, argv);
  qInstallMessageHandler(previous);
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
