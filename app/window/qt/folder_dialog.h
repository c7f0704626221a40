// TFolderDialog: the folder-browsing dialog of the "Browse..." buttons.
// Title and Directory are set before Execute; Execute shows a modal dialog that offers
// folders only, starting in Directory, and returns true when the user chose one, Directory
// then holding the chosen folder's path. On cancel Directory keeps its value.
// The dialog itself is a seam: SetChooser replaces it (tests answer without a modal window).
#pragma once

#include <QString>
#include <functional>

class QWidget;

class TFolderDialog {
 public:
  // Shows the choice to the user; true with directory set to the chosen folder, false on
  // cancel.
  using TChooser = std::function<bool(QWidget* parent, const QString& title, QString& directory)>;

  explicit TFolderDialog(QWidget* parent) : parent_(parent) {}

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }
  const QString& Directory() const { return directory_; }
  void SetDirectory(const QString& directory) { directory_ = directory; }

  bool Execute();

  // An empty chooser restores the real dialog.
  void SetChooser(TChooser chooser) { chooser_ = std::move(chooser); }

 private:
  QWidget* parent_;
  QString title_;
  QString directory_;
  TChooser chooser_;
};
