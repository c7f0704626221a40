// TPasswordDialog: asks for the password of a protected version-3 file in a small modal dialog
// that names the file and hides what is typed, with a notice above the box when there is one
// (the last password did not open the file, the tries left, a character no version-3 password
// can hold). Ask returns the text on OK and nullopt on Cancel. The text goes to the window flow
// in UTF-8, like every text of the view; the flow makes version 3's byte form of it. The text
// typed is handed on and not kept here.
//
// The dialog's texts wrap within it, and it grows with them and with the text size. Its prompt
// names the password box (Alt+P reaches the box, a screen reader says the prompt); Enter
// presses OK and Escape Cancel. MakeDialog builds it unshown, for tests that measure it.
//
// The dialog itself is a seam: SetAnswerer replaces it (tests answer without a modal window,
// with the text as the dialog would give it).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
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

  // The dialog for file_name (UTF-8, a full path) with notice above the box (none when empty).
  // Its controls are named "notice", "prompt", "password", "ok" and "cancel".
  static std::unique_ptr<QDialog> MakeDialog(QWidget* parent, const std::string& file_name,
                                             const std::string& notice);

 private:
  QWidget* parent_;
  TAnswerer answerer_;
};
