// TWindowFlow: every decision of the program's window, with no toolkit. A view
// (app/window/window_view.h) forwards the user's actions to the handlers below and draws what
// the flow tells it; the flow owns the four version-3 stores, runs "Next>>" and the checked
// transfer, asks its questions and shows its endings through the view.
//
// States: Setup (folder boxes and "Next>>" live, category panel hidden), CategoryChoice (after
// "Next>>" succeeded: the folders are captured and their boxes and "Browse..." disabled),
// Running (the transfer; only closing the window, which asks, and the stop request act),
// Finished and Failed (the run has ended; nothing more can be started). A run cancelled before
// writing anything goes back to CategoryChoice.
//
// The handlers never throw: a failure is shown in an error box. A handler that arrives while
// another one is still working (through ProcessMessages) is ignored, but for CloseRequested
// and StopRequested.
#pragma once

#include <memory>

#include "app/v3_stores.h"
#include "app/window/window_view.h"

enum class TWindowState { kSetup, kCategoryChoice, kRunning, kFinished, kFailed };

class TWindowFlow {
 public:
  // The stores come from new_store (four calls: details, items, hotkeys, notes).
  explicit TWindowFlow(IWindowView& view);
  TWindowFlow(IWindowView& view, const TStoreFactory& new_store);
  // Closes the stores if CloseRequested has not (their files are rewritten).
  ~TWindowFlow();
  TWindowFlow(const TWindowFlow&) = delete;
  TWindowFlow& operator=(const TWindowFlow&) = delete;

  // The window has been created: captions, the folder boxes from the DataDir setting, the
  // Setup state.
  void Create();
  // "Browse..." beside the version-3 box (Button2) and the version-4 box (Button3).
  void Button2Click();
  void Button3Click();
  // "Next>>".
  void Button1Click();
  // "Start Transfer".
  void Button4Click();
  // Enter: presses the state's default button, if it is enabled.
  void DefaultAction();
  // The user (or the system) asks to close the window. True: the window may close now (the
  // stores have been closed and their files rewritten). False: not now; during a run the flow
  // has asked whether to stop after the current clip, and it calls IWindowView::CloseWindow
  // once the run has ended.
  bool CloseRequested();
  // A stop request from outside the window (SIGTERM, SIGHUP, logoff or shutdown): during a
  // run, the run stops after the current clip; then, as at any other time, the window closes
  // through IWindowView::CloseWindow.
  void StopRequested();

  TWindowState State() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> impl_;
};
