// TWindowViewBase: what both views of the window (the Qt 6 view on Linux, the Win32 view on
// Windows) hold beyond the interface they implement (window_view.h), stated once and with no
// toolkit: the flow they draw, to which each button's click goes (ButtonClicked), and the
// ending note (KeepMessage), kept in the folder a test names or else the user's documents
// folder, which each toolkit finds its own way (DocumentsFolder).
#pragma once

#include <string>

#include "app/window/ending_note.h"
#include "app/window/window_flow.h"
#include "app/window/window_view.h"

class TWindowViewBase : public IWindowView {
 public:
  // The flow that receives the window's events; null detaches it (events are then ignored).
  void Attach(TWindowFlow* flow) { flow_ = flow; }
  // The folder of the ending note (app/window/ending_note.h) instead of the user's documents
  // folder (tests).
  void SetNoteFolder(const std::string& folder) { note_folder_ = folder; }

  // Appends the ending note, then lets the view say where it went (NoteKept).
  void KeepMessage(TMessageKind kind, const std::string& text, const std::string& details) final;

 protected:
  // One of the four buttons (kButton1 to kButton4) was pressed: its handler in the flow.
  void ButtonClicked(TControl button);
  // The user's documents folder as the system names it; "" when there is none.
  virtual std::string DocumentsFolder() const = 0;
  // The note has been kept as note says (in the documents folder, in the state folder, or
  // nowhere); a view that has an error output repeats it there, with note's notice.
  virtual void NoteKept(const std::string& /*text*/, const std::string& /*details*/,
                        const TKeptNote& /*note*/) {}

  TWindowFlow* flow_ = nullptr;

 private:
  std::string note_folder_;
};
