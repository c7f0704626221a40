// TPasswordDialog: asks for the password of a protected version-3 file in a small modal dialog
// that names the file and hides what is typed, with a notice above the box when there is one
// (the last password did not open the file, the tries left). Ask returns the text on OK and
// nullopt on Cancel. The text goes to the window flow in UTF-8, like every text of the view; the
// flow makes version 3's byte form of it. The dialog itself is a seam: SetAnswerer replaces it
// (tests answer without a modal window, with the text as the dialog would give it). The text
// typed is handed on and not kept here.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

class TPasswordDialog {
 public:
  // Shows the question to the user: the text typed on OK, nullopt on Cancel.
  using TAnswerer = std::function<std::optional<QString>(QWidget* parent, const QString& file_name,
                                                         const QString& notice)>;

  explicit TPasswordDialog(QWidget* parent) : parent_(parent) {}

  std::optional<std::string> Ask(const std::string& file_name, const std::string& notice = {});

  // An empty answerer restores the real dialog.
  void SetAnswerer(TAnswerer answerer) { answerer_ = std::move(answerer); }

 private:
  QWidget* parent_;
  TAnswerer answerer_;
};
