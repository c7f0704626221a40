/*
 * Asks for the password of one version-3 file. When an answerer is set, it gets the parent window,
 * the file name and the notice, and its answer is returned as it is. Otherwise a masked input box
 * shows the prompt with the file name in place of %s, below the notice when there is one. Cancel
 * gives no value, and the typed text becomes bytes through PasswordBytes.
 */
#include "app/window/password_dialog.h"

#include <QByteArray>
#include <QInputDialog>
#include <QLineEdit>

#include "app/window/window_flow.h"
#include "qdb/store_passwords.h"

std::optional<std::string> TPasswordDialog::Ask(const std::string& file_name,
                                                const std::string& notice) {
  const QString name =
      QString::fromUtf8(file_name.data(), static_cast<qsizetype>(file_name.size()));
  const QString above = QString::fromUtf8(notice.data(), static_cast<qsizetype>(notice.size()));
  if (answerer_) return answerer_(parent_, name, above);
  bool ok = false;
  QString prompt = QString::fromUtf8(window_msg::kPasswordPrompt);
  prompt.replace(QStringLiteral("%s"), name);
  if (!above.isEmpty()) prompt = above + QStringLiteral("\n\n") + prompt;
  QString text = QInputDialog::getText(parent_, QString::fromUtf8(window_msg::kPasswordTitle),
                                       prompt, QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  QByteArray typed = text.toUtf8();
  std::string password = PasswordBytes(std::string_view(typed.constData(), typed.size()));
  // Both temporary copies of the typed text are overwritten with zeros once the bytes are taken.
  typed.fill('\0');
  text.fill(QChar(u'\0'));
  return password;
}
