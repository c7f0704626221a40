#include "app/window/password_dialog.h"

#include <QByteArray>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>

#include "qdb/store_passwords.h"

std::optional<std::string> TPasswordDialog::Ask(const std::string& file_name) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(file_name));
  if (answerer_) return answerer_(parent_, name);
  bool ok = false;
  QString prompt = QString::fromUtf8(password_msg::kPrompt);
  prompt.replace(QStringLiteral("%s"), name);
  QString text = QInputDialog::getText(parent_, QString::fromUtf8(password_msg::kTitle), prompt,
                                       QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  QByteArray typed = text.toUtf8();
  std::string password = PasswordBytes(std::string_view(typed.constData(), typed.size()));
  typed.fill('\0');
  text.fill(QChar(u'\0'));
  return password;
}
