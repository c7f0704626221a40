/*
 * Reads one preference from the user's native QSettings store, inside the program's group.
 */
#include "app/window/settings.h"

#include <QSettings>
#include <QVariant>

QString ReadSettingsFolder(const QString& value_name) {
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kSettingsOrganisation,
                     kSettingsApplication);
  settings.beginGroup(kSettingsGroup);
  const QVariant value = settings.value(value_name);
  settings.endGroup();
  // A stored number or list is refused rather than converted to text.
  if (value.typeId() != QMetaType::QString) return QString();
  return value.toString();
}
