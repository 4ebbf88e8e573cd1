/*
 * Keeps each control's text, enabled state and menu check in maps keyed by control id, and records
 * status texts, message boxes, repaints and pumps for the test to inspect. Yes/No boxes take their
 * answers from a queue, and onPump lets a test act in the middle of a long operation.
 */
#pragma once
// A DialogView that keeps its controls in memory and records what a user would have seen:
// status texts, message boxes (with caption and buttons), repaints and pumps.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/dialog_view.h"

class FakeView : public DialogView {
 public:
  struct Box {
    Text text;
    Text caption;
    MessageButtons buttons;
  };

  std::vector<Box> boxes;
  std::vector<Text> statuses;  // every text put into the status box
  std::deque<int> answers;     // scripted answers to Yes/No boxes (default: Yes)
  std::map<int, Text> texts;
  std::map<int, bool> enabled;
  std::map<int, bool> checks;
  std::vector<Text> items;
  int sliderLow = 0, sliderHigh = 0, sliderPos = 0;
  int repaints = 0, pumps = 0;
  bool window = false;
  std::function<void()> onPump;  // runs at every PumpMessages (a click during a download)
  std::vector<std::pair<Text, Text>> abouts;
  bool fileDialogConfirms = false;
  Text fileDialogChoice, fileDialogFolder;

  void CreateWindow() override { window = true; }
  bool HasWindow() const override { return window; }
  void SetControlText(int id, const Text& text) override {
    texts[id] = text;
    // Only texts sent to kIdStatus are added to the status history; every control keeps just its
    // latest text.
    if (id == kIdStatus) statuses.push_back(text);
  }
  Text GetControlText(int id) const override {
    auto it = texts.find(id);
    return it == texts.end() ? Text() : it->second;
  }
  void EnableControl(int id, bool on) override { enabled[id] = on; }
  void MoveCaretToEnd(int) override {}
  // Insertion compares AsciiLowered copies, so order ignores ASCII case. upper_bound puts an item
  // after any equal ones already present.
  void ComboAddSorted(const Text& item) override {
    auto lower = [](const Text& t) { return AsciiLowered(t); };
    auto at = std::upper_bound(items.begin(), items.end(), item,
                               [&](const Text& a, const Text& b) { return lower(a) < lower(b); });
    items.insert(at, item);
  }
  int ComboCount() const override { return static_cast<int>(items.size()); }
  Text ComboItem(int i) const override { return items.at(static_cast<size_t>(i)); }
  // Selecting an item writes it as the combo's text, where GetControlText finds it.
  void ComboSelect(int i) override { texts[kIdPortCombo] = items.at(static_cast<size_t>(i)); }
  void SetSliderRange(int lo, int hi) override {
    sliderLow = lo;
    sliderHigh = hi;
  }
  // Clamped to the range set before, so a position set ahead of its range is not re-clamped later.
  void SetSliderPos(int pos) override { sliderPos = std::clamp(pos, sliderLow, sliderHigh); }
  int GetSliderPos() const override { return sliderPos; }
  void SetMenuCheck(int id, bool on) override { checks[id] = on; }
  // Ok boxes answer kIdOk and leave the queue alone; any other box takes the next scripted answer,
  // or kIdYes once the queue is empty.
  int MessageBox(const Text& text, const Text& caption, MessageButtons buttons) override {
    boxes.push_back({text, caption, buttons});
    if (buttons == MessageButtons::Ok) return kIdOk;
    if (answers.empty()) return kIdYes;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void RepaintNow() override { ++repaints; }
  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
  // Leaves `chosen` unchanged unless fileDialogConfirms is set.
  bool OpenFileDialog(const Text& folder, Text& chosen) override {
    fileDialogFolder = folder;
    if (fileDialogConfirms) chosen = fileDialogChoice;
    return fileDialogConfirms;
  }
  void ShowAbout(const Text& line, const Text& help) override { abouts.emplace_back(line, help); }
  bool SerialConfigDialog(const Text&, CommConfigBytes&) override { return false; }
  void DownloadProgress(uint64_t, uint64_t) override {}

  std::vector<Text> BoxTexts() const {
    std::vector<Text> out;
    for (const auto& b : boxes) out.push_back(b.text);
    return out;
  }
};
