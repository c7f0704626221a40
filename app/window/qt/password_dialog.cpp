#include "app/window/qt/password_dialog.h"

#include <QByteArray>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/qt/text_fit.h"
#include "app/window/window_flow.h"

namespace {

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Wide enough for a path of usual length on one line at the design font; the texts wrap
// within it and it grows from there with the text size.
constexpr int kTextWidthInAverageCharacters = 60;

}  // namespace

std::unique_ptr<QDialog> TPasswordDialog::MakeDialog(QWidget* parent, const std::string& file_name,
                                                     const std::string& notice) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setWindowTitle(QString::fromUtf8(window_msg::kPasswordTitle));
  auto* layout = new QVBoxLayout(dialog.get());
  // The notice's words are said; a screen reader reads it when the dialog opens.
  auto* above = new QLabel(FromUtf8(notice), dialog.get());
  above->setObjectName("notice");
  above->setWordWrap(true);
  above->setVisible(!notice.empty());
  auto* prompt = new QLabel(FromUtf8(PasswordPrompt(file_name)), dialog.get());
  prompt->setObjectName("prompt");
  prompt->setWordWrap(true);
  auto* box = new QLineEdit(dialog.get());
  box->setObjectName("password");
  box->setEchoMode(QLineEdit::Password);
  box->setMaxLength(255);  // a version-3 password is at most 255 characters
  prompt->setBuddy(box);
  box->setAccessibleName(FromUtf8(PlainText(PasswordPrompt(file_name))));
  auto* buttons = new QDialogButtonBox(dialog.get());
  QPushButton* ok =
      buttons->addButton(QString::fromUtf8(window_msg::kOk), QDialogButtonBox::AcceptRole);
  ok->setObjectName("ok");
  ok->setDefault(true);
  QPushButton* cancel =
      buttons->addButton(QString::fromUtf8(window_msg::kCancel), QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancel");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  const int width = prompt->fontMetrics().averageCharWidth() * kTextWidthInAverageCharacters;
  for (QLabel* label : {above, prompt}) label->setMinimumWidth(width);
  layout->addWidget(above);
  layout->addWidget(prompt);
  layout->addWidget(box);
  layout->addWidget(buttons);
  // The labels' lines at the dialog's width decide its height.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  for (QPushButton* button : {ok, cancel}) FitButtonWidth(button);
  for (QLabel* label : {above, prompt}) FitLabelHeight(label);
  box->setFocus();
  return dialog;
}

std::optional<std::string> TPasswordDialog::Ask(const std::string& file_name,
                                                const std::string& notice) {
  bool ok = false;
  QString text;
  if (answerer_) {
    const std::optional<QString> answer = answerer_(parent_, FromUtf8(file_name), FromUtf8(notice));
    ok = answer.has_value();
    if (ok) text = *answer;
  } else {
    const std::unique_ptr<QDialog> dialog = MakeDialog(parent_, file_name, notice);
    ok = dialog->exec() == QDialog::Accepted;
    auto* box = dialog->findChild<QLineEdit*>("password");
    if (ok) text = box->text();
    box->clear();
  }
  if (!ok) return std::nullopt;
  // The flow wants UTF-8, as from every view; it makes version 3's byte form of it.
  QByteArray typed = text.toUtf8();
  std::string password(typed.constData(), static_cast<std::size_t>(typed.size()));
  typed.fill('\0');
  text.fill(QChar(u'\0'));
  return password;
}
