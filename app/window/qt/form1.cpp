#include "app/window/qt/form1.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <tuple>

#include "app/window/qt/text_fit.h"
#include "platform/stop_request.h"
#include "ui_form1.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

constexpr int kStopWatchMilliseconds = 100;

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(DefaultStoreFactory(), parent) {}

TForm1::TForm1(const TStoreFactory& new_store, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      folder_dialog_(this),
      password_dialog_(this) {
  ui_->setupUi(this);
  move(301, 99);  // the form keeps only its size, not its place
  setWindowTitle(QString::fromUtf8(window_msg::kCaption));
  owned_flow_ = std::make_unique<TWindowFlow>(static_cast<IWindowView&>(*this), [this, new_store] {
    std::unique_ptr<IV3Store> store = new_store();
    stores_.push_back(store.get());
    return store;
  });
  Attach(owned_flow_.get());
  for (TControl button :
       {TControl::kButton1, TControl::kButton2, TControl::kButton3, TControl::kButton4}) {
    connect(static_cast<QPushButton*>(Control(button)), &QPushButton::clicked, this,
            [this, button] { ButtonClicked(button); });
  }
  flow_->Create();
  LayOut();

  // A signal handler can only set a flag; the window looks at it often enough for a stop at
  // logout to be prompt, and passes it on once.
  stop_watch_ = new QTimer(this);
  connect(stop_watch_, &QTimer::timeout, this, [this] {
    if (!platform::StopRequested()) return;
    stop_watch_->stop();
    flow_->StopRequested();
  });
  stop_watch_->start(kStopWatchMilliseconds);
}

// The flow goes first, while the view it draws on is whole: it closes the stores (their files
// rewritten) if the window was not closed before.
TForm1::~TForm1() {
  owned_flow_.reset();
  Attach(nullptr);
}

void TForm1::LayOut() {
  SizeControls();
  ArrangeControls();
  FitLabel4();
}

void TForm1::SizeControls() {
  Ui::TForm1& ui = *ui_;
  // The design's sizes are the least the controls get; a larger text (the captions are the
  // flow's by now) makes them larger.
  for (QWidget* control :
       {static_cast<QWidget*>(ui.Button1), static_cast<QWidget*>(ui.Button2),
        static_cast<QWidget*>(ui.Button3), static_cast<QWidget*>(ui.Button4),
        static_cast<QWidget*>(ui.txtDataDir35), static_cast<QWidget*>(ui.txtDataDir40),
        static_cast<QWidget*>(ui.cboCats)}) {
    control->setMinimumSize(control->size().expandedTo(control->sizeHint()));
  }
  // A button's text keeps half a character clear of its edges on each side, however large.
  for (QPushButton* button : {ui.Button1, ui.Button2, ui.Button3, ui.Button4}) {
    FitButtonWidth(button);
  }
  // Each label names the control after it: Alt and its key go there, and a screen reader says
  // it for that control.
  ui.Label1->setBuddy(ui.txtDataDir35);
  ui.Label2->setBuddy(ui.txtDataDir40);
  ui.Label3->setBuddy(ui.cboCats);
  // A label is as tall as its text's line as the painter lays it out.
  for (QLabel* label : {ui.Label1, ui.Label2, ui.Label3}) FitLabelHeight(label);
  ui.Label4->setWordWrap(true);
  // The panel and the bar keep their room while hidden: the window does not jump when they
  // show.
  for (QWidget* control :
       {static_cast<QWidget*>(ui.Panel1), static_cast<QWidget*>(ui.ProgressBar1)}) {
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    control->setSizePolicy(policy);
  }
}

void TForm1::ArrangeControls() {
  Ui::TForm1& ui = *ui_;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 20, 24, 16);
  page->setSpacing(0);
  for (const auto& [label, box, button] : {std::tuple(ui.Label1, ui.txtDataDir35, ui.Button2),
                                           std::tuple(ui.Label2, ui.txtDataDir40, ui.Button3)}) {
    page->addWidget(label);
    page->addSpacing(3);
    auto* row = new QHBoxLayout;
    row->setSpacing(7);
    row->addWidget(box, 1);
    row->addWidget(button);
    page->addLayout(row);
    page->addSpacing(16);
  }
  page->addWidget(ui.Button1, 0, Qt::AlignLeft);
  page->addSpacing(15);
  page->addWidget(ui.Panel1);
  page->addStretch(1);

  auto* panel = new QVBoxLayout(ui.Panel1);
  panel->setContentsMargins(8, 8, 8, 8);
  panel->setSpacing(8);
  auto* caption = new QHBoxLayout;
  caption->setSpacing(12);
  caption->addWidget(ui.Label3);
  caption->addStretch(1);
  caption->addWidget(ui.chkFast);
  panel->addLayout(caption);
  auto* list = new QHBoxLayout;
  list->addSpacing(56);
  list->addWidget(ui.cboCats, 1);
  list->addSpacing(56);
  panel->addLayout(list);
  panel->addWidget(ui.ProgressBar1);
  auto* progress = new QHBoxLayout;
  progress->setSpacing(23);
  progress->addWidget(ui.Button4, 0, Qt::AlignTop);
  progress->addWidget(ui.Label4, 1);
  panel->addLayout(progress);
}

void TForm1::FitLabel4() {
  // The label's lines at the width it has beside "Start Transfer": the panel, and the window
  // with it, grow to hold them.
  QLabel* label = ui_->Label4;
  if (layout() == nullptr) return;  // before the window is laid out: LayOut sees to it
  FitLabelHeight(label);
}

QWidget* TForm1::Control(TControl control) const {
  switch (control) {
    case TControl::kLabel1:
      return ui_->Label1;
    case TControl::kTxtDataDir35:
      return ui_->txtDataDir35;
    case TControl::kButton2:
      return ui_->Button2;
    case TControl::kLabel2:
      return ui_->Label2;
    case TControl::kTxtDataDir40:
      return ui_->txtDataDir40;
    case TControl::kButton3:
      return ui_->Button3;
    case TControl::kButton1:
      return ui_->Button1;
    case TControl::kPanel1:
      return ui_->Panel1;
    case TControl::kLabel3:
      return ui_->Label3;
    case TControl::kCboCats:
      return ui_->cboCats;
    case TControl::kChkFast:
      return ui_->chkFast;
    case TControl::kButton4:
      return ui_->Button4;
    case TControl::kLabel4:
      return ui_->Label4;
    case TControl::kProgressBar1:
      return ui_->ProgressBar1;
  }
  return nullptr;
}

void TForm1::SetText(TControl control, const std::string& text) {
  QWidget* widget = Control(control);
  const QString value = FromUtf8(text);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
    if (control == TControl::kLabel4) FitLabel4();
  } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
    bar->setAccessibleName(value);  // the bar shows no text: this is what a screen reader says
  } else if (auto* box = qobject_cast<QLineEdit*>(widget)) {
    box->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  }
}

std::string TForm1::Text(TControl control) const {
  QWidget* widget = Control(control);
  if (auto* label = qobject_cast<QLabel*>(widget)) return ToUtf8(label->text());
  if (auto* box = qobject_cast<QLineEdit*>(widget)) return ToUtf8(box->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return ToUtf8(button->text());
  if (auto* list = qobject_cast<QComboBox*>(widget)) return ToUtf8(list->currentText());
  return {};
}

void TForm1::SetEnabled(TControl control, bool enabled) { Control(control)->setEnabled(enabled); }

void TForm1::SetShown(TControl control, bool shown) { Control(control)->setVisible(shown); }

void TForm1::SetDefaultButton(TControl button) {
  ui_->Button1->setDefault(button == TControl::kButton1);
  ui_->Button4->setDefault(button == TControl::kButton4);
  QWidget* focus = focusWidget();
  if (focus == nullptr || !focus->isEnabled()) {
    // The state's first live control takes the focus: the list before its button.
    QWidget* next = button == TControl::kButton4 ? static_cast<QWidget*>(ui_->cboCats)
                                                 : static_cast<QWidget*>(ui_->txtDataDir35);
    next->setFocus();
  }
}

void TForm1::FillList(const std::vector<std::string>& lines) {
  ui_->cboCats->clear();
  for (const std::string& line : lines) ui_->cboCats->addItem(FromUtf8(line));
  ui_->cboCats->setCurrentIndex(-1);
}

int TForm1::SelectedIndex() const { return ui_->cboCats->currentIndex(); }

bool TForm1::Checked(TControl control) const {
  auto* box = qobject_cast<QAbstractButton*>(Control(control));
  return box != nullptr && box->isChecked();
}

void TForm1::SetProgress(std::int64_t done, std::int64_t total) {
  const auto limit = static_cast<std::int64_t>(std::numeric_limits<int>::max());
  const int maximum = static_cast<int>(std::clamp<std::int64_t>(total, 1, limit));
  if (ui_->ProgressBar1->maximum() != maximum) ui_->ProgressBar1->setRange(0, maximum);
  ui_->ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(done, 0, maximum)));
}

void TForm1::ShowMessage(TMessageKind kind, const std::string& text, const std::string& details) {
  if (message_sink_) {
    message_sink_(kind, text, details);
    return;
  }
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == TMessageKind::kWarning) icon = QMessageBox::Warning;
  if (kind == TMessageKind::kError) icon = QMessageBox::Critical;
  QMessageBox box(icon, QString::fromUtf8(window_msg::kCaption), FromUtf8(text), QMessageBox::Ok,
                  this);
  if (!details.empty()) box.setDetailedText(FromUtf8(details));
  box.exec();
}

std::string TForm1::DocumentsFolder() const {
  // Made when it is missing (app/window/ending_note.h).
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

void TForm1::NoteKept(const std::string& text, const std::string& details, const TKeptNote& note) {
  std::fprintf(stderr, "%s\n", text.c_str());
  if (!details.empty()) std::fprintf(stderr, "%s\n", details.c_str());
  // Where the note went, and, when that is not the documents folder, why and what to do.
  std::fprintf(stderr, "%s\n", note.Notice.c_str());
}

int TForm1::Ask(const std::string& text, const std::vector<std::string>& buttons,
                int default_button) {
  if (question_sink_) return question_sink_(text, buttons);
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(window_msg::kCaption), FromUtf8(text),
                  QMessageBox::NoButton, this);
  std::vector<QAbstractButton*> added;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const bool last = i + 1 == buttons.size();
    added.push_back(box.addButton(FromUtf8(buttons[i]),
                                  last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
  }
  if (default_button >= 0 && default_button < static_cast<int>(added.size())) {
    box.setDefaultButton(
        static_cast<QPushButton*>(added[static_cast<std::size_t>(default_button)]));
  }
  box.exec();
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  }
  return static_cast<int>(buttons.size()) - 1;
}

std::optional<std::string> TForm1::AskFolder(const std::string& title, const std::string& start) {
  folder_dialog_.SetTitle(FromUtf8(title));
  folder_dialog_.SetDirectory(FromUtf8(start));
  if (!folder_dialog_.Execute()) return std::nullopt;
  return ToUtf8(folder_dialog_.Directory());
}

std::optional<std::string> TForm1::AskPassword(const std::string& file_name,
                                               const std::string& notice) {
  return password_dialog_.Ask(file_name, notice);
}

void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }

void TForm1::CloseWindow() {
  // Queued: the flow calls this at the end of a handler, still inside a click's slot.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (flow_->CloseRequested()) {
    stop_watch_->stop();
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QWidget::keyPressEvent(event);
    return;
  }
  // A focused button is the one Enter presses, as on Windows; elsewhere (a folder box, the
  // list) the state's default button.
  if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
    button->click();
  } else {
    flow_->DefaultAction();
  }
  event->accept();
}
