/*
 * Runs the transfer window. Next checks the two data folders and fills the category list.
 * Button4Click runs the transfer and reports how it ended. Closing the window releases the stores
 * and locks. Handlers that use the stores go through RunStoreHandler, whose store_handler_running_
 * flag refuses a second such handler while one is running. The same flag makes a close request
 * wait: the close is recorded in close_pending_ and replayed when the handler ends. Message and
 * Ask either show Qt boxes or, when message_sink_ or question_sink_ is set, hand the text to those
 * callbacks.
 */
#include "app/window/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/transfer_report.h"
#include "platform/settings.h"
#include "ui_form1.h"

namespace {

// Folder texts become file names in the platform's byte encoding.
std::string PathBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// Grows a label whose text would be cut at the desktop's font; its place stays.
void FitToText(QLabel* label) {
  // expandedTo keeps the larger of each dimension, so a label can grow but never shrinks below its
  // designed size.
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
  // setupUi must run first; every ui_ widget used below is created by it.
  ui_->setupUi(this);
  move(301, 99);  // the form keeps only its size, not its place
  for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3}) FitToText(label);
  folder_dialog_.SetTitle(window_msg::kFolderDialogTitle);
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ui_->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(ui_->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(ui_->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  // Runs only after the buttons are wired and the labels fitted.
  FormCreate();
}

TForm1::~TForm1() { CloseStores(); }

void TForm1::FormCreate() {
  // Both folder boxes start from the same saved DataDir setting.
  const std::string data_dir = platform::ReadSettingsFolder("DataDir");
  ui_->txtDataDir35->setText(
      QFile::decodeName(QByteArray(data_dir.data(), static_cast<qsizetype>(data_dir.size()))));
  ui_->txtDataDir40->setText(ui_->txtDataDir35->text());
}

void TForm1::Button1Click() {
  RunStoreHandler([this] { Next(); });
}

void TForm1::Button2Click() {
  // Browsing uses no store, so it only reports failures and is not blocked by a running store
  // handler.
  ShowFailures([this] { BrowseInto(ui_->txtDataDir35); });
}

void TForm1::Button3Click() {
  ShowFailures([this] { BrowseInto(ui_->txtDataDir40); });
}

void TForm1::Button4Click() {
  RunStoreHandler([this] {
    // transfer_running_ is cleared on every path out: after the report, on ETransferFailed, and
    // before any other exception is rethrown to ShowFailures.
    transfer_running_ = true;
    stop_requested_ = false;
    try {
      TTransferOptions options;
      // With the box unchecked, options keep their default writer, which is the paced default
      // mode.
      if (ui_->chkFast->isChecked()) {
        TWriteMode mode;
        mode.Fast = true;
        options.MakeWriter = WriterFor(mode);
      }
      const TTransferReport report = stores_.CheckedTransfer(*this, v4_folder_, options);
      transfer_running_ = false;
      ShowEnding(report);
    } catch (const ETransferFailed& failure) {
      transfer_running_ = false;
      const TEndingBox box = EndingBox(failure.Report());
      // The failure's own words come first, then the ending box's text after a blank line.
      Message(TMessageKind::kError, std::string(failure.what()) + "\n\n" + box.Text, box.Details);
    } catch (...) {
      transfer_running_ = false;
      throw;
    }
  });
}

void TForm1::ShowEnding(const TTransferReport& report) {
  // A cancelled run wrote nothing, so Start is enabled again and the progress display is cleared.
  if (report.End == TTransferEnd::kCancelled) {
    // Nothing was written: the user may choose again.
    SetStartEnabled(true);
    ui_->ProgressBar1->hide();
    ui_->Label4->clear();
    return;
  }
  // Unlike a cancel, this case goes on to the box checks below.
  if (report.End == TTransferEnd::kNothingToDo) {
    // Nothing was written: no count to show.
    ui_->ProgressBar1->hide();
    ui_->Label4->clear();
  }
  const bool differences = report.Verification && !report.Verification->Identical();
  // A run that finished plainly, skipped nothing and found no differences ends with no box at all.
  const bool worth_a_box = report.End != TTransferEnd::kDone || report.SkippedExisting > 0 ||
                           report.Incomplete() || !report.Recovered.empty() ||
                           !report.Completed.empty() || differences;
  if (!worth_a_box) return;
  const TEndingBox box = EndingBox(report);
  if (!box.Text.empty()) {
    // Only differences found in verification make the box an error; any other notable ending is
    // information.
    Message(differences ? TMessageKind::kError : TMessageKind::kInformation, box.Text, box.Details);
  }
}

void TForm1::BrowseInto(QLineEdit* box) {
  folder_dialog_.SetDirectory(box->text());
  if (folder_dialog_.Execute()) box->setText(folder_dialog_.Directory());
}

void TForm1::Next() {
  // Folder texts are turned into platform file-name bytes before any check uses them.
  v3_folder_ = PathBytes(ui_->txtDataDir35->text());
  v4_folder_ = PathBytes(ui_->txtDataDir40->text());

  // Opening creates a missing hotkeys or notes file empty; reassigning the path a store
  // already has leaves it as it is.
  if (!passwords_) {
    passwords_ = std::make_unique<TStorePasswords>(
        [this](const std::string& file_name) { return password_dialog_.Ask(file_name); });
  }
  const TSetupResult setup =
      RunSetupChecks(v3_folder_, v4_folder_, &stores_, passwords_.get(), &locks_);
  // A failed check only shows its message; Button1 stays enabled, so the user can correct a folder
  // and try again.
  if (!setup.Ok()) {
    Message(TMessageKind::kInformation, setup.Message);
    return;
  }

  // Each entry is shown as UTF-8 and also stored as raw bytes in the item's data, which
  // CategoryText reads back.
  for (const auto& [name, id] : setup.Categories) {
    const std::string entry = CategoryEntry(name, id);
    // The entry's bytes travel with the line, so the run reads back exactly what was built
    // whatever the display makes of a name that is not valid UTF-8.
    ui_->cboCats->addItem(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())),
                          QByteArray(entry.data(), static_cast<qsizetype>(entry.size())));
  }
  // No category is preselected; the user must choose one.
  ui_->cboCats->setCurrentIndex(-1);
  ui_->Panel1->show();
  // Disabling Button1 stops the list from being filled a second time.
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
  // A click that arrives during processEvents inside a running handler is dropped without a word.
  if (store_handler_running_) return;
  store_handler_running_ = true;
  ShowFailures(body);
  store_handler_running_ = false;
  if (close_pending_) {
    close_pending_ = false;
    // Queued, so the close runs after this handler's call stack has unwound and
    // store_handler_running_ is false.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (store_handler_running_) {
    // The stop question is asked at most once per run; any close during a store handler is
    // deferred.
    if (transfer_running_ && !stop_requested_ && !close_pending_) {
      stop_requested_ = Ask(window_msg::kStopQuestion,
                            {window_msg::kStopAfterClip, window_msg::kLetItFinish}) == 0;
    }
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
  // Each failure while closing a store is shown through ShowFailures, so none escapes; the
  // destructor also relies on this.
  stores_.Close([this](std::exception_ptr failure) {
    ShowFailures([failure] { std::rethrow_exception(failure); });
  });
  passwords_.reset();
  std::string copies;
  // Conflict-copy lines are joined by blank lines into a single message.
  for (const std::string& line : ConflictCopyLines(stores_.ConflictCopies())) {
    copies += (copies.empty() ? "" : "\n\n") + line;
  }
  if (!copies.empty()) Message(TMessageKind::kInformation, copies);
  // Locks are released last, after the stores are closed.
  locks_.Release();
}

void TForm1::Message(TMessageKind kind, const std::string& text, const std::string& details) {
  if (message_sink_) {
    // A sink gets text and details joined by a blank line, and no box is shown.
    message_sink_(kind, details.empty() ? text : text + "\n\n" + details);
    return;
  }
  QMessageBox box(kind == TMessageKind::kError ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromUtf8(window_msg::kCaption),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, this);
  if (!details.empty()) {
    box.setDetailedText(QString::fromUtf8(details.data(), static_cast<qsizetype>(details.size())));
  }
  box.exec();
}

int TForm1::Ask(const std::string& text, const std::vector<std::string>& buttons) {
  if (question_sink_) return question_sink_(text, buttons);
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(window_msg::kCaption),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::NoButton, this);
  std::vector<QAbstractButton*> added;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // The last button gets RejectRole, so Escape or the box's close answers with it. It is also
    // made the default button.
    const bool last = i + 1 == buttons.size();
    added.push_back(box.addButton(QString::fromUtf8(buttons[i].c_str()),
                                  last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
  }
  box.setDefaultButton(static_cast<QPushButton*>(added.back()));
  box.exec();
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (box.clickedButton() == added[i]) return static_cast<int>(i);
  }
  // No clicked button matched, so the answer is the last button, as if rejected.
  return static_cast<int>(buttons.size()) - 1;
}

TExistingAnswer TForm1::AskExisting(const TScanSummary& scan) {
  const std::string entry = CategoryText();
  // Drops the category marker and what follows it from the entry. Without a marker, rfind gives
  // npos and substr keeps the whole entry.
  switch (Ask(ExistingQuestion(scan, entry.substr(0, entry.rfind(kCategoryMarker))),
              {window_msg::kSkipThem, window_msg::kWriteAllAgain, window_msg::kCancel})) {
    case 0:
      return TExistingAnswer::kSkipThem;
    case 1:
      return TExistingAnswer::kWriteAll;
    default:
      return TExistingAnswer::kCancel;
  }
}

bool TForm1::AskKeepGoing(const TScanSummary& scan) {
  return Ask(KeepGoingQuestion(scan), {window_msg::kTransferReadable, window_msg::kCancel}) == 0;
}

int TForm1::CategoryIndex() const { return ui_->cboCats->currentIndex(); }

std::string TForm1::CategoryText() const {
  // Returns the raw bytes stored with the item, not its displayed text, so a name that is not
  // valid UTF-8 survives unchanged.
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

void TForm1::ShowProgress(const TProgress& progress) {
  // The bar counts the clips this run writes (clips skipped as already there are not).
  const auto total = static_cast<int>(std::max<std::int64_t>(progress.Total, 1));
  if (ui_->ProgressBar1->maximum() != total) ui_->ProgressBar1->setRange(0, total);
  ui_->ProgressBar1->setValue(static_cast<int>(std::min<std::int64_t>(progress.Done, total)));
}

// Lets pending events (paints, clicks, close requests) run during long work. This is why
// RunStoreHandler needs its guard.
void TForm1::ProcessMessages() { QCoreApplication::processEvents(); }
