#include "app/window/qt/password_dialog.h"

#include <QByteArray>
#include <QInputDialog>
#include <QLineEdit>

#include "app/window/window_flow.h"

std::optional<std::string> TPasswordDialog::Ask(const std::string& file_name,
                                                const std::string& notice) {
  const QString name =
      QString::fromUtf8(file_name.data(), static_cast<qsizetype>(file_name.size()));
  const QString above = QString::fromUtf8(notice.data(), static_cast<qsizetype>(notice.size()));
  bool ok = false;
  QString text;
  if (answerer_) {
    const std::optional<QString> answer = answerer_(parent_, name, above);
    ok = answer.has_value();
    if (ok) text = *answer;
  } else {
    QString prompt = QString::fromUtf8(window_msg::kPasswordPrompt);
    prompt.replace(QStringLiteral("%s"), name);
    if (!above.isEmpty()) prompt = above + QStringLiteral("\n\n") + prompt;
    text = QInputDialog::getText(parent_, QString::fromUtf8(window_msg::kPasswordTitle), prompt,
                                 QLineEdit::Password, QString(), &ok);
  }
  if (!ok) return std::nullopt;
  // The flow wants UTF-8, as from every view; it makes version 3's byte form of it.
  QByteArray typed = text.toUtf8();
  std::string password(typed.constData(), static_cast<std::size_t>(typed.size()));
  typed.fill('\0');
  text.fill(QChar(u'\0'));
  return password;
}
