/*
 * Runs the folder choice through the chooser set by SetChooser, or Qt's dialog when none is set,
 * changing Directory only when a folder was chosen.
 */
#include "app/window/qt/folder_dialog.h"

#include <QFileDialog>

namespace {

bool ChooseFolder(QWidget* parent, const QString& title, QString& directory) {
  const QString chosen = QFileDialog::getExistingDirectory(
      parent, title, directory, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (chosen.isEmpty()) return false;
  directory = chosen;
  return true;
}

}  // namespace

bool TFolderDialog::Execute() {
  // A working copy: a chooser that edits it yet returns false leaves directory_ as it was.
  QString directory = directory_;
  const bool chosen =
      chooser_ ? chooser_(parent_, title_, directory) : ChooseFolder(parent_, title_, directory);
  if (chosen) directory_ = directory;
  return chosen;
}
