#include "app/window/window_flow.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/run/program_version.h"
#include "app/run/run_record.h"
#include "app/run/setup_checks.h"
#include "app/run/transfer_ending.h"
#include "app/run/transfer_report.h"
#include "app/run/transfer_run.h"
#include "app/run/write_checks.h"
#include "app/v4/target_database.h"
#include "app/window/program_options.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/stop_request.h"
#include "qdb/errors.h"
#include "qdb/store_passwords.h"
#include "text/format_message.h"

class TWindowFlow::TImpl final : private ITransferView {
 public:
  TImpl(IWindowView& view, const TStoreFactory& new_store, TSettingReader read_setting)
      : view_(view), stores_(new_store), read_setting_(std::move(read_setting)) {}

  ~TImpl() override {
    // The view has not asked to close (a view destroyed first): the files are still rewritten,
    // and a failure is still shown.
    CloseStores();
  }

  void Create() {
    view_.SetText(TControl::kLabel1, window_msg::kLabel1);
    view_.SetText(TControl::kLabel2, window_msg::kLabel2);
    view_.SetText(TControl::kButton2, window_msg::kBrowse);
    view_.SetText(TControl::kButton3, window_msg::kBrowseV4);
    view_.SetText(TControl::kButton1, window_msg::kNext);
    view_.SetText(TControl::kLabel3, window_msg::kLabel3);
    view_.SetText(TControl::kChkFast, window_msg::kFast);
    view_.SetText(TControl::kButton4, window_msg::kStart);
    view_.SetText(TControl::kLabel4, "");
    view_.SetText(TControl::kProgressBar1, window_msg::kProgressName);
    Guarded([this] {
      data_dir_ = read_setting_("DataDir");
      view_.SetText(TControl::kTxtDataDir35, data_dir_);
      view_.SetText(TControl::kTxtDataDir40, data_dir_);
    });
    Enter(TWindowState::kSetup);
  }

  void Browse(TControl box) {
    if (busy_ || state_ != TWindowState::kSetup) return;
    Guarded([this, box] {
      const std::optional<std::string> chosen =
          view_.AskFolder(window_msg::kFolderDialogTitle, view_.Text(box));
      if (chosen) view_.SetText(box, *chosen);
    });
  }

  void Next() {
    if (busy_ || state_ != TWindowState::kSetup) return;
    Working([this] {
      // The folders are captured here; the run uses these, whatever the boxes say later.
      v3_folder_ = view_.Text(TControl::kTxtDataDir35);
      v4_folder_ = view_.Text(TControl::kTxtDataDir40);
      // A box still holding the DataDir setting's value (an empty one: the setting is not
      // set) says so when its folder is wrong.
      const TFolderOrigins origins{{v3_folder_ == data_dir_, TAdvice::kWindow},
                                   {v4_folder_ == data_dir_, TAdvice::kWindow}};
      // Messages name full paths, whatever was typed.
      for (std::string* folder : {&v3_folder_, &v4_folder_}) {
        if (!folder->empty()) *folder = platform::ExpandFileName(*folder);
      }
      retries_ = {};
      declined_file_.clear();
      if (!passwords_) {
        passwords_ = std::make_unique<TStorePasswords>(
            [this](const std::string& file_name) { return AskPassword(file_name); });
      }
      // The locks belong to folders the user may still change: a "Next>>" that does not get
      // through gives them back, so that a corrected folder, or another program, can have them.
      // The stores it opened are closed first: a store rewrites its file when it closes, which
      // must happen while the folder is still locked.
      bool through = false;
      try {
        through = NextChecks(origins);
      } catch (const std::exception& failure) {
        // A file made empty before the failure is said with it: it stays in the folder.
        const std::string created = CreatedFilesText();
        GiveBack();
        if (created.empty()) throw;
        Tell(TMessageKind::kError, std::string(failure.what()) + "\n\n" + created);
        return;
      } catch (...) {
        GiveBack();
        throw;
      }
      if (!through) GiveBack();
    });
  }

  // The checks of "Next>>" and, when they pass, the category list; false when they did not.
  bool NextChecks(const TFolderOrigins& origins) {
    TSetupResult setup;
    try {
      setup = RunSetupChecks(v3_folder_, v4_folder_, &stores_, passwords_.get(), &locks_, origins);
    } catch (const EQDBInvalidPW&) {
      if (declined_file_.empty()) throw;
      view_.ShowMessage(TMessageKind::kWarning,
                        FormatMessage(window_msg::kNoPassword, declined_file_));
      return false;
    }
    const std::string created = CreatedFilesText();
    if (!setup.Ok()) {
      view_.ShowMessage(TMessageKind::kWarning,
                        created.empty() ? setup.Message : setup.Message + "\n\n" + created);
      return false;
    }
    categories_ = std::move(setup.Categories);
    std::vector<std::string> lines;
    lines.reserve(categories_.size());
    for (const TCategory& category : categories_) lines.push_back(CategoryEntry(category));
    view_.FillList(lines);
    Enter(TWindowState::kCategoryChoice);
    if (!created.empty()) view_.ShowMessage(TMessageKind::kInformation, created);
    return true;
  }

  // The empty hotkeys.qdb and notes.qdb this "Next>>" made in place of missing ones, said as the
  // command line says them; "" when it made none (or the stores were not opened this time).
  std::string CreatedFilesText() {
    if (stores_.QDBDetails().FileName().empty()) return {};
    std::string text;
    for (const std::string& file : stores_.Created()) {
      text += (text.empty() ? "" : "\n") + CreatedFileLine(file);
    }
    return text;
  }

  void Start() {
    if (busy_ || state_ != TWindowState::kCategoryChoice) return;
    Working([this] {
      const int index = view_.SelectedIndex();
      if (index < 0 || index >= static_cast<int>(categories_.size())) {
        view_.ShowMessage(TMessageKind::kInformation, window_msg::kSelectCategory);
        return;
      }
      const bool fast = view_.Checked(TControl::kChkFast);
      const std::string started = RecordTimeNow();
      const TTransferOptions options = RunOptions(fast, started);
      const TCategory& category = categories_[static_cast<std::size_t>(index)];
      category_name_ = CategoryName(category);
      ShowRunning();
      RunToItsEnding(category, options, started, fast);
    });
  }

  void DefaultAction() {
    if (state_ == TWindowState::kSetup) {
      Next();
    } else if (state_ == TWindowState::kCategoryChoice) {
      Start();
    }
  }

  bool CloseRequested() {
    if (busy_) {
      if (state_ == TWindowState::kRunning && !stop_requested_ && !close_pending_) {
        close_pending_ = true;  // before asking: the question's own loop may bring another close
        if (waiting_) {
          // The run waits for the database and holds nothing of it: asked at once.
          AskStop();
        } else {
          // Asked between two clips once the run has committed what it wrote (also a commit
          // under way that waits for a reader), so that the database is not held while the
          // user thinks.
          stop_question_held_ = true;
        }
      }
      close_pending_ = true;
      return false;
    }
    // Closing rewrites the files and passes over pending messages meanwhile: no handler may
    // use the stores until it is done.
    busy_ = true;
    CloseStores();
    busy_ = false;
    close_pending_ = false;
    return true;
  }

  void Stop() {
    if (!stop_requested_) external_stop_ = true;
    stop_requested_ = true;
    close_pending_ = true;
    if (!busy_) {
      close_pending_ = false;
      view_.CloseWindow();
    }
  }

  TWindowState State() const { return state_; }

 private:
  void AskStop() {
    stop_question_held_ = false;
    stop_requested_ = view_.Ask(window_msg::kStopQuestion,
                                {window_msg::kStopAfterClip, window_msg::kLetItFinish}, 1) == 0;
  }

  // How the run writes (Fast transfer: whole clips in large batches), what it checks before
  // writing, and its first record, kept when writing begins (started must outlive the run).
  TTransferOptions RunOptions(bool fast, const std::string& started) {
    TTransferOptions options;
    if (fast) {
      TWriteMode mode;
      mode.Fast = true;
      options.MakeWriter = WriterFor(mode);
    }
    options.BeforeWriting = [this](const TScanSummary& scan) {
      return SpaceRefusal(scan, v4_folder_);
    };
    record_path_.clear();
    options.WritingBegins = [this, &started, fast](const TTransferReport& report) {
      KeepRecord(report, started, fast, /*running=*/true);
    };
    return options;
  }

  // The Running state with its progress text and bar, before the first clip.
  void ShowRunning() {
    Enter(TWindowState::kRunning);
    view_.SetText(TControl::kLabel4, window_msg::kPleaseWait);
    view_.SetProgress(0, std::max<std::int64_t>(stores_.QDBDetails().ItemCount(), 1));
    view_.SetShown(TControl::kProgressBar1, true);
  }

  // Runs the checked transfer into category and shows its ending, with its record. A failure
  // before writing began wrote nothing: it ends the window's run as Failed and is shown.
  void RunToItsEnding(const TCategory& category, const TTransferOptions& options,
                      const std::string& started, bool fast) {
    try {
      const TTransferReport report =
          RunCheckedTransfer(*this, stores_.Sources(), v4_folder_, category, options);
      wrote_ = wrote_ || report.WroteClips();
      EndWaitingText();
      TEndingFacts ending = EndingFacts(report);
      ending.Record = KeepRecord(report, started, fast);
      Ending(ending);
    } catch (const ETransferFailed& failure) {
      wrote_ = wrote_ || failure.Report().WroteClips();
      EndWaitingText();
      Enter(TWindowState::kFailed);
      TEndingFacts ending = EndingFacts(failure.Report());
      ending.Record = KeepRecord(failure.Report(), started, fast);
      ShowEnding(TMessageKind::kError, WindowEnding(ending));
    } catch (const ETargetDatabaseError& e) {
      // Before writing began: nothing was written. A database another program held all the
      // time the run waited is said to be so, with what to do, as after writing began.
      EndWaitingText();
      Enter(TWindowState::kFailed);
      if (!e.Busy()) throw;
      Tell(TMessageKind::kError,
           std::string(e.what()) + "\n\n" + DatabaseBusyLine(false, TAdvice::kWindow));
    } catch (...) {
      // Before writing began (the scan failed): nothing was written, and the failure is
      // shown as it is.
      EndWaitingText();
      Enter(TWindowState::kFailed);
      throw;
    }
  }

  // The progress label as it was before the waiting text, once the wait is over.
  void EndWaitingText() {
    if (!waiting_shown_) return;
    waiting_shown_ = false;
    view_.SetText(TControl::kLabel4, label_before_waiting_);
  }

  // Shows the controls of a state: what is enabled and shown, and which button Enter presses.
  void Enter(TWindowState state) {
    state_ = state;
    const bool setup = state == TWindowState::kSetup;
    const bool choice = state == TWindowState::kCategoryChoice;
    for (TControl control : {TControl::kTxtDataDir35, TControl::kButton2, TControl::kTxtDataDir40,
                             TControl::kButton3, TControl::kButton1}) {
      view_.SetEnabled(control, setup);
    }
    for (TControl control : {TControl::kCboCats, TControl::kChkFast, TControl::kButton4}) {
      view_.SetEnabled(control, choice);
    }
    view_.SetShown(TControl::kPanel1, !setup);
    if (setup || choice) {
      view_.SetShown(TControl::kProgressBar1, false);
      view_.SetText(TControl::kLabel4, "");
    }
    if (setup) view_.SetDefaultButton(TControl::kButton1);
    if (choice) view_.SetDefaultButton(TControl::kButton4);
  }

  // The record of a run that got as far as writing, in the records folder; its full path, or ""
  // when none was kept (a box says why: the ending cannot name it).
  // While running (a first record, kept when writing begins), a failure to write it is left for
  // the end to say.
  std::string KeepRecord(const TTransferReport& report, const std::string& started, bool fast,
                         bool running = false) {
    if (!report.WritingBegan) return {};
    TRunRecord record;
    record.Program = ProgramAndVersion(kWindowProgram);
    record.Started = started;
    record.V3Folder = v3_folder_;
    record.V4Folder = v4_folder_;
    record.Mode = fast ? "fast" : "default";
    record.Options = fast ? "the window, Fast transfer" : "the window";
    FillFromReport(record, report);
    if (running) record.Outcome = kOutcomeRunning;
    std::string problem;
    const std::string path = ::KeepRecord(std::move(record), record_path_, problem);
    if (path.empty() && !running) Tell(TMessageKind::kWarning, problem);
    if (!path.empty()) record_path_ = path;
    return path;
  }

  // The ending of a run that did not fail while writing.
  void Ending(const TEndingFacts& ending) {
    switch (ending.End) {
      case TTransferEnd::kCancelled:
        // Nothing was written: the user may choose again.
        Enter(TWindowState::kCategoryChoice);
        return;
      case TTransferEnd::kNothingToDo:
        // Nothing was written: no count to show.
        view_.SetShown(TControl::kProgressBar1, false);
        view_.SetText(TControl::kLabel4, "");
        break;
      case TTransferEnd::kDone:
      case TTransferEnd::kStopped:
      case TTransferEnd::kFailed:
        break;
    }
    Enter(TWindowState::kFinished);
    TMessageKind kind = TMessageKind::kInformation;
    if (ending.End == TTransferEnd::kStopped || ending.DamagedOrNotTaken)
      kind = TMessageKind::kWarning;
    if (!ending.Differences.empty()) kind = TMessageKind::kError;
    ShowEnding(kind, WindowEnding(ending));
  }

  void ShowEnding(TMessageKind kind, const TEndingText& ending) {
    if (ending.Text.empty()) return;
    Tell(kind, ending.Text, ending.Details);
  }

  // A box, or, once stopped from outside (the session ends, a signal), the ending note: the
  // window then closes at once, with nobody there to answer a box.
  void Tell(TMessageKind kind, const std::string& text, const std::string& details = {}) {
    if (external_stop_) {
      view_.KeepMessage(kind, text, details);
    } else {
      view_.ShowMessage(kind, text, details);
    }
  }

  std::optional<std::string> AskPassword(const std::string& file_name) {
    // After a wrong password the dialog says so, with the tries left.
    std::string notice = retries_.Notice(file_name);
    // The view hands over UTF-8; version 3 digests single-byte text. A text that no version-3
    // password can be is refused in the dialog and asked again: it is no wrong password, so it
    // costs no try.
    for (;;) {
      std::optional<std::string> typed = view_.AskPassword(file_name, notice);
      if (!typed) {
        declined_file_ = file_name;
        return std::nullopt;
      }
      try {
        return TakePasswordBytes(*typed);
      } catch (const EPasswordText& refusal) {
        notice = refusal.what();
        if (!retries_.TriesLeft().empty()) notice += " " + retries_.TriesLeft();
      }
    }
  }

  // Runs a handler's body and shows its failure, if any, in an error box.
  void Guarded(const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      Tell(TMessageKind::kError, e.what());
    } catch (...) {
      Tell(TMessageKind::kError, window_msg::kUnknownError);
    }
  }

  // The same for a handler that uses the stores: no other handler runs meanwhile, and a close
  // asked for meanwhile follows once it has ended.
  void Working(const std::function<void()>& body) {
    busy_ = true;
    Guarded(body);
    busy_ = false;
    if (close_pending_) {
      close_pending_ = false;
      view_.CloseWindow();
    }
  }

  // Closes the stores (their failures and conflict copies shown), then gives the locks back:
  // the version-3 folder stays locked for as long as a store is open on it. Unless a transfer
  // of this window wrote clips, the files are left exactly as they are (bytes and times), as
  // the command line leaves them after a run that wrote nothing.
  void GiveBack() {
    if (!wrote_) stores_.LeaveFilesAsTheyAre();
    stores_.Close([this](std::exception_ptr failure) {
      Guarded([failure] { std::rethrow_exception(failure); });
    });
    const std::string changed =
        ConflictCopyWarning(stores_.ConflictCopies(), TConflictSeen::kWindowAfterTransfer);
    if (!changed.empty()) Tell(TMessageKind::kWarning, changed);
    locks_.Release();
  }

  // The same at the end, when the passwords are no longer needed either.
  void CloseStores() {
    GiveBack();
    passwords_.reset();
  }

  // ITransferView: what the run uses of the window. The run calls ProcessMessages and
  // ShowProgress only once a wait for the database is over.
  void ProcessMessages() override {
    EndWaitingText();
    view_.ProcessMessages();
  }
  bool WaitForDatabase(const TDatabaseWait& wait) override {
    if (wait.Waited >= kWaitingShownAfter && !waiting_shown_) {
      label_before_waiting_ = view_.Text(TControl::kLabel4);
      view_.SetText(TControl::kLabel4, transfer_msg::kWaitingForDatabase);
      waiting_shown_ = true;
    }
    // A close during a wait that holds nothing of the database is asked at once. One during a
    // commit that waits for a reader is asked once the commit is through: the run holds the
    // write lock meanwhile, and Brevillon 4 could neither read nor write while the box is open.
    waiting_ = !wait.HoldsWriteLock;
    view_.ProcessMessages();
    waiting_ = false;
    return !StopRequested();
  }
  bool QuestionHeld() override { return stop_question_held_ && !stop_requested_; }
  void AskHeldQuestion() override { AskStop(); }
  TExistingAnswer AskExisting(const TScanSummary& scan) override {
    switch (view_.Ask(ExistingQuestion(scan, category_name_),
                      {window_msg::kSkipThem, window_msg::kWriteAllAgain, window_msg::kCancel},
                      2)) {
      case 0:
        return TExistingAnswer::kSkipThem;
      case 1:
        return TExistingAnswer::kWriteAll;
      default:
        return TExistingAnswer::kCancel;
    }
  }
  bool AskKeepGoing(const TScanSummary& scan) override {
    return view_.Ask(KeepGoingQuestion(scan), {window_msg::kTransferReadable, window_msg::kCancel},
                     1) == 0;
  }
  bool StopRequested() override {
    if (!stop_requested_ && platform::StopRequested()) {
      // A signal the view has not passed on yet.
      stop_requested_ = true;
      external_stop_ = true;
      close_pending_ = true;
    }
    return stop_requested_;
  }
  void ShowProgress(const TProgress& progress) override {
    EndWaitingText();
    view_.SetText(TControl::kLabel4, std::to_string(progress.Done) + window_msg::kItemsInserted);
    view_.SetProgress(progress.Done, std::max<std::int64_t>(progress.Total, 1));
  }

  IWindowView& view_;
  // Held from "Next>>" to the close (declared before the stores: released after they close).
  TRunLocks locks_;
  TV3Stores stores_;
  TSettingReader read_setting_;
  // The passwords that opened the stores' files; wiped once the stores are closed.
  std::unique_ptr<TStorePasswords> passwords_;
  TWindowState state_ = TWindowState::kSetup;
  std::string v3_folder_;
  std::string v4_folder_;
  std::string record_path_;  // the record of the run under way, once written
  std::string data_dir_;     // the DataDir setting, as read when the window was created
  TCategoryList categories_;
  std::string category_name_;  // the chosen category's, as shown
  // A transfer changed the database (clips written or completed): closing rewrites the files.
  bool wrote_ = false;
  bool busy_ = false;
  bool close_pending_ = false;
  bool stop_requested_ = false;
  bool external_stop_ = false;
  // A close during the run whose stop question waits for the run to let go of the database.
  bool stop_question_held_ = false;
  // The run waits for the database (in WaitForDatabase) holding nothing of it.
  bool waiting_ = false;
  bool waiting_shown_ = false;
  std::string label_before_waiting_;
  // The file the password dialog last asked about, how often, and the one it was cancelled for.
  TPasswordRetries retries_;
  std::string declined_file_;
};

std::string PlainText(std::string_view caption) {
  std::string plain;
  plain.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    plain += caption[i];
  }
  return plain;
}

char AccessKey(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') {
      const char key = caption[i + 1];
      return key >= 'A' && key <= 'Z' ? static_cast<char>(key - 'A' + 'a') : key;
    }
    ++i;
  }
  return 0;
}

std::string PasswordPrompt(const std::string& file_name) {
  std::string name;
  for (const char c : file_name) {
    if (c == '&') name += '&';
    name += c;
  }
  std::string prompt = window_msg::kPasswordPrompt;
  prompt.replace(prompt.find("%s"), 2, name);
  return prompt;
}

TWindowFlow::TWindowFlow(IWindowView& view) : TWindowFlow(view, DefaultStoreFactory()) {}

TWindowFlow::TWindowFlow(IWindowView& view, const TStoreFactory& new_store)
    : TWindowFlow(view, new_store, platform::ReadSettingsFolder) {}

TWindowFlow::TWindowFlow(IWindowView& view, const TStoreFactory& new_store,
                         TSettingReader read_setting)
    : impl_(std::make_unique<TImpl>(view, new_store, std::move(read_setting))) {}

TWindowFlow::~TWindowFlow() = default;

void TWindowFlow::Create() { impl_->Create(); }
void TWindowFlow::Button2Click() { impl_->Browse(TControl::kTxtDataDir35); }
void TWindowFlow::Button3Click() { impl_->Browse(TControl::kTxtDataDir40); }
void TWindowFlow::Button1Click() { impl_->Next(); }
void TWindowFlow::Button4Click() { impl_->Start(); }
void TWindowFlow::DefaultAction() { impl_->DefaultAction(); }
bool TWindowFlow::CloseRequested() { return impl_->CloseRequested(); }
void TWindowFlow::StopRequested() { impl_->Stop(); }
TWindowState TWindowFlow::State() const { return impl_->State(); }
