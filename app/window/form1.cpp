#include "app/window/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <algorithm>
#include <exception>
#include <utility>

#include "platform/settings.h"
#include "ui_form1.h"

namespace {

// Folder texts become file names in the platform's byte encoding.
std::string PathBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Grows a label whose text would be cut at the desktop's font; its place stays.
void FitToText(QLabel* label) {
  const QSize wanted = label->sizeHint().expandedTo(label->size());
  if (wanted != label->size()) label->resize(wanted);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(DefaultStoreFactory(), parent) {}

TForm1::TForm1(const TStoreFactory& new_store, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      folder_dialog_(this),
      password_dialog_(this),
      stores_(new_store) {
  ui_->setupUi(this);
  move(301, 99);  // the form keeps only its size, not its place
  for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3}) FitToText(label);
  folder_dialog_.SetTitle(window_msg::kFolderDialogTitle);
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(ui_->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(ui_->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  FormCreate();
}

TForm1::~TForm1() { CloseStores(); }

void TForm1::FormCreate() {
  const std::string data_dir = platform::ReadSettingsFolder("DataDir");
  ui_->txtDataDir35->setText(
      QFile::decodeName(QByteArray(data_dir.data(), static_cast<qsizetype>(data_dir.size()))));
  ui_->txtDataDir40->setText(ui_->txtDataDir35->text());
}

void TForm1::Button1Click() {
  RunStoreHandler([this] { Next(); });
}

void TForm1::Button2Click() {
  ShowFailures([this] { BrowseInto(ui_->txtDataDir35); });
}

void TForm1::Button3Click() {
  ShowFailures([this] { BrowseInto(ui_->txtDataDir40); });
}

void TForm1::Button4Click() {
  RunStoreHandler([this] {
    clips_shown_ = 0;
    TWriteMode mode;
    mode.Fast = ui_->chkFast->isChecked();
    try {
      stores_.Transfer(*this, v4_folder_, mode);
    } catch (const EFastTransferFailed& e) {
      Message(TMessageKind::kError,
              std::string(e.what()) + "\n\n" + FastFailureNote(e.Committed()));
    }
  });
}

void TForm1::BrowseInto(QLineEdit* box) {
  folder_dialog_.SetDirectory(box->text());
  if (folder_dialog_.Execute()) box->setText(folder_dialog_.Directory());
}

void TForm1::Next() {
  v3_folder_ = PathBytes(ui_->txtDataDir35->text());
  v4_folder_ = PathBytes(ui_->txtDataDir40->text());

  // Opening creates a missing hotkeys or notes file empty; reassigning the path a store
  // already has leaves it as it is.
  if (!passwords_) {
    passwords_ = std::make_unique<TStorePasswords>(
        [this](const std::string& file_name) { return password_dialog_.Ask(file_name); });
  }
  const TSetupResult setup = RunSetupChecks(v3_folder_, v4_folder_, &stores_, passwords_.get());
  if (!setup.Ok()) {
    Message(TMessageKind::kInformation, setup.Message);
    return;
  }

  for (const auto& [name, id] : setup.Categories) {
    const std::string entry = CategoryEntry(name, id);
    // The entry's bytes travel with the line, so the run reads back exactly what was built
    // whatever the display makes of a name that is not valid UTF-8.
    ui_->cboCats->addItem(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())),
                          QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
  }
  ui_->cboCats->setCurrentIndex(-1);
  ui_->Panel1->show();
  ui_->Button1->setEnabled(false);
}

void TForm1::ShowFailures(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    Message(TMessageKind::kError, e.what());
  } catch (...) {
    Message(TMessageKind::kError, window_msg::kUnknownError);
  }
}

void TForm1::RunStoreHandler(const std::function<void()>& body) {
  if (store_handler_running_) return;
  store_handler_running_ = true;
  ShowFailures(body);
  store_handler_running_ = false;
  if (close_pending_) {
    close_pending_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (store_handler_running_) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  // Closing rewrites the files and passes over pending events meanwhile: no handler may use
  // the stores until it is done.
  store_handler_running_ = true;
  CloseStores();
  store_handler_running_ = false;
  close_pending_ = false;
  event->accept();
}

void TForm1::CloseStores() {
  stores_.Close([this](std::exception_ptr failure) {
    ShowFailures([failure] { std::rethrow_exception(failure); });
  });
  passwords_.reset();
}

void TForm1::Message(TMessageKind kind, const std::string& text) {
  if (message_sink_) {
    message_sink_(kind, text);
    return;
  }
  const QString caption = QString::fromUtf8(window_msg::kCaption);
  const QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (kind == TMessageKind::kError) {
    QMessageBox::critical(this, caption, body);
  } else {
    QMessageBox::information(this, caption, body);
  }
}

int TForm1::CategoryIndex() const { return ui_->cboCats->currentIndex(); }

std::string TForm1::CategoryText() const {
  const QByteArray entry = ui_->cboCats->currentData().toByteArray();
  return std::string(entry.constData(), static_cast<std::size_t>(entry.size()));
}

void TForm1::SetStatusText(const std::string& text) {
  ui_->Label4->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  ui_->Label4->adjustSize();
}

void TForm1::SetStartEnabled(bool enabled) {
  ui_->Button4->setEnabled(enabled);
  // The mode is taken when the run starts: the box cannot change it afterwards.
  ui_->chkFast->setEnabled(enabled);
  if (!enabled) {
    // The run has begun: the bar counts clips against the details store's items.
    ui_->ProgressBar1->setRange(0, std::max<std::int32_t>(stores_.QDBDetails().ItemCount(), 1));
    ui_->ProgressBar1->setValue(0);
    ui_->ProgressBar1->show();
  }
}

void TForm1::ShowMessage(const std::string& text) { Message(TMessageKind::kInformation, text); }

void TForm1::ProcessMessages() {
  // The run makes exactly one pass per clip written.
  ++clips_shown_;
  ui_->ProgressBar1->setValue(std::min(clips_shown_, ui_->ProgressBar1->maximum()));
  QCoreApplication::processEvents();
}
