/*
 * Reads one value of the Settings group that QSettings keeps for TORNIV/Brevillon and hands it
 * back as a file-system path.
 */
#include <QFile>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "app/cli/settings_folder.h"

std::optional<std::string> ReadSettingsFolder(const std::string& value_name) {
  QSettings settings(QStringLiteral("TORNIV"), QStringLiteral("Brevillon"));
  settings.beginGroup(QStringLiteral("Settings"));
  const QVariant value = settings.value(QString::fromStdString(value_name));
  // A missing value, or one that is not a text, gives the empty text rather than nullopt.
  if (value.typeId() != QMetaType::QString) return std::string();
  // QFile::encodeName turns the text into the local 8-bit form the file system expects.
  return QFile::encodeName(value.toString()).toStdString();
}
