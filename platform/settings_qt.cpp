// The settings through QSettings (the registry on Windows, the INI file elsewhere).
#include <QFile>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "platform/settings.h"

namespace platform {

// Opens the user-scope native store under the organisation and application names, looks value_name
// up inside the settings group, and returns it in the file-name encoding.
std::string ReadSettingsFolder(const std::string& value_name) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromUtf8(kSettingsOrganisation),
                     QString::fromUtf8(kSettingsApplication));
  settings.beginGroup(QString::fromUtf8(kSettingsGroup));
  const QVariant value = settings.value(QString::fromStdString(value_name));
  settings.endGroup();
  // A missing value or one stored as anything but text reads as the empty text.
  if (value.typeId() != QMetaType::QString) return {};
  return QFile::encodeName(value.toString()).toStdString();
}

// Names the store's file (or key) and its group, for messages that say where to set a folder.
std::string SettingsPlace() {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromUtf8(kSettingsOrganisation),
                           QString::fromUtf8(kSettingsApplication));
  return QFile::encodeName(settings.fileName()).toStdString() + ", section [" + kSettingsGroup +
         "]";
}

}  // namespace platform
