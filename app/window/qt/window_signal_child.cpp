// window_signal_child V3 V4: the program's window, driven as a user would drive it, for the
// test of a stop signal during a run (form1_test.cpp). It makes the program's own setup
// (window_program.h), fills both folder boxes, presses "Next>>", chooses the first category and
// presses "Start Transfer"; once the first clip is written it prints "running" on stdout.
// Boxes and questions are printed on stdout instead of shown (a question gets its last, the
// cancelling, answer). The exit status is the event loop's, 0 once the window has closed.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/window/qt/form1.h"
#include "app/window/qt/window_program.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_signal_child V3 V4\n");
    return 2;
  }
  QApplication application(argc, argv);
  const TWindowProgram program;
  TForm1 form;
  form.SetMessageSink([](TMessageKind, const std::string& text, const std::string&) {
    std::printf("box: %s\n", text.c_str());
    std::fflush(stdout);
  });
  form.SetQuestionSink([](const std::string& text, const std::vector<std::string>& buttons) {
    std::printf("question: %s\n", text.c_str());
    std::fflush(stdout);
    return static_cast<int>(buttons.size()) - 1;
  });
  form.show();
  form.findChild<QLineEdit*>("txtDataDir35")->setText(QString::fromLocal8Bit(argv[1]));
  form.findChild<QLineEdit*>("txtDataDir40")->setText(QString::fromLocal8Bit(argv[2]));

  auto* label = form.findChild<QLabel*>("Label4");
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!label->text().endsWith(QStringLiteral(" items inserted ..."))) return;
    watch.stop();
    std::printf("running\n");
    std::fflush(stdout);
  });
  watch.start(5);
  QTimer::singleShot(0, &form, [&form] {
    form.findChild<QPushButton*>("Button1")->click();
    form.findChild<QComboBox*>("cboCats")->setCurrentIndex(0);
    form.findChild<QPushButton*>("Button4")->click();
  });
  return QApplication::exec();
}
