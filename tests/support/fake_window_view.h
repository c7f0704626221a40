// TFakeWindowView: the window as the flow's tests see it, with no toolkit. It keeps what the
// flow set on each control, records every box, question, folder and password dialog, answers
// them from scripts (an empty script closes the box: the last button, Cancel), and lets a test
// act in the middle of a handler from ProcessMessages (on_pass), as a user clicking during a
// run would. CloseWindow asks the flow, as a real window does for any close.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/window_flow.h"
#include "app/window/window_view.h"

class TFakeWindowView final : public IWindowView {
 public:
  struct TControlState {
    std::string Text;
    bool Enabled = true;
    bool Shown = true;
  };
  struct TBox {
    TMessageKind Kind;
    std::string Text;
    std::string Details;
  };
  struct TQuestion {
    std::string Text;
    std::vector<std::string> Buttons;
    int Default = 0;
  };

  // The flow the view forwards closes to (set once the flow exists).
  TWindowFlow* flow = nullptr;

  std::map<TControl, TControlState> controls;
  std::optional<TControl> default_button;
  std::vector<std::string> list;
  int selected = -1;
  bool fast = false;
  std::int64_t progress_done = 0;
  std::int64_t progress_total = 0;

  std::vector<TBox> boxes;
  // What the flow gave the ending note instead of a box.
  std::vector<TBox> kept;
  std::vector<TQuestion> questions;
  std::deque<int> answers;
  // Called while a question is open (the user reading it).
  std::function<void()> on_ask;
  // (title, start folder) of each folder dialog, and its answers (nullopt: cancel).
  std::vector<std::pair<std::string, std::string>> folder_asks;
  std::deque<std::optional<std::string>> folder_answers;
  // (file, notice) of each password dialog, and its answers (nullopt: cancel).
  std::vector<std::pair<std::string, std::string>> password_asks;
  std::deque<std::optional<std::string>> password_answers;
  // Called during the password dialog (the user acting while it is open).
  std::function<void()> on_password;

  int passes = 0;
  // Called on each pass over pending messages with its number (from 1).
  std::function<void(int pass)> on_pass;
  int close_calls = 0;
  bool closed = false;

  const TControlState& At(TControl control) { return controls[control]; }
  std::string Label4() { return controls[TControl::kLabel4].Text; }

  void SetText(TControl control, const std::string& text) override {
    controls[control].Text = text;
  }
  std::string Text(TControl control) const override {
    const auto found = controls.find(control);
    return found == controls.end() ? std::string() : found->second.Text;
  }
  void SetEnabled(TControl control, bool enabled) override { controls[control].Enabled = enabled; }
  void SetShown(TControl control, bool shown) override { controls[control].Shown = shown; }
  void SetDefaultButton(TControl button) override { default_button = button; }
  void FillList(const std::vector<std::string>& lines) override {
    list = lines;
    selected = -1;
  }
  int SelectedIndex() const override { return selected; }
  bool Checked(TControl control) const override { return control == TControl::kChkFast && fast; }
  void SetProgress(std::int64_t done, std::int64_t total) override {
    progress_done = done;
    progress_total = total;
  }
  void ShowMessage(TMessageKind kind, const std::string& text,
                   const std::string& details) override {
    boxes.push_back({kind, text, details});
  }
  void KeepMessage(TMessageKind kind, const std::string& text,
                   const std::string& details) override {
    kept.push_back({kind, text, details});
  }
  int Ask(const std::string& text, const std::vector<std::string>& buttons,
          int default_button_index) override {
    questions.push_back({text, buttons, default_button_index});
    if (on_ask) on_ask();
    if (answers.empty()) return static_cast<int>(buttons.size()) - 1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> AskFolder(const std::string& title,
                                       const std::string& start) override {
    folder_asks.emplace_back(title, start);
    if (folder_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }
  std::optional<std::string> AskPassword(const std::string& file_name,
                                         const std::string& notice) override {
    password_asks.emplace_back(file_name, notice);
    if (on_password) on_password();
    if (password_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = password_answers.front();
    password_answers.pop_front();
    return answer;
  }
  void ProcessMessages() override {
    ++passes;
    if (on_pass) on_pass(passes);
  }
  void CloseWindow() override {
    ++close_calls;
    if (flow != nullptr && flow->CloseRequested()) closed = true;
  }
};
