/*
 * Appends the ending note in the test folder or the documents folder, and forwards the four
 * buttons' clicks to the attached flow.
 */
#include "app/window/window_view_base.h"

#include "app/window/ending_note.h"

void TWindowViewBase::KeepMessage(TMessageKind kind, const std::string& text,
                                  const std::string& details) {
  // An empty note_folder_ means no test set one, so the toolkit's documents folder is asked
  // instead.
  const std::string folder = note_folder_.empty() ? DocumentsFolder() : note_folder_;
  NoteKept(text, details, AppendEndingNote(folder, kind, text, details));
}

void TWindowViewBase::ButtonClicked(TControl button) {
  if (!flow_) return;
  switch (button) {
    case TControl::kButton1:
      flow_->Button1Click();
      break;
    case TControl::kButton2:
      flow_->Button2Click();
      break;
    case TControl::kButton3:
      flow_->Button3Click();
      break;
    case TControl::kButton4:
      flow_->Button4Click();
      break;
    default:  // the other controls act by themselves
      break;
  }
}
