#pragma once
// A ProtocolHost for tests: a real IOComm and a real SettingsStore, and a dialog that records
// what the jobs show and answers Yes/No questions from a script.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comm/io_comm.h"
#include "protocol/protocol_host.h"
#include "settings/settings_store.h"

inline constexpr char16_t kFakeBusyText[] = u"busy";

class FakeHost : public ProtocolHost, public PortUi {
 public:
  enum class Channel { Status, Verbatim, Message };
  struct Shown {
    Channel channel;
    Text text;
  };

  FakeHost() {
    port.SetSettings(&settings);
    port.SetUi(this);
    // A fresh store remembers no line configuration; the serial default then applies.
  }

  // --- ProtocolHost
  IOComm& Port() override { return port; }
  SettingsStore& Settings() override { return settings; }
  int32_t& BusyFlag() override { return busy; }
  int32_t& AbortFlag() override { return abort; }
  Text& BootLoaderRev() override { return bootLoaderRev; }
  Text& FlashId() override { return flashId; }
  Text& FirmwareRev() override { return firmwareRev; }

  bool RefuseIfBusy() override {
    if (busy == 0) return false;
    ShowMessage(kFakeBusyText);
    return true;
  }
  int SetStatus(const Text& text) override {
    shown.push_back({Channel::Status, text});
    return 1;
  }
  int SetStatusVerbatim(const Text& text) override {
    shown.push_back({Channel::Verbatim, text});
    return 1;
  }
  int ShowMessage(const Text& text) override {
    shown.push_back({Channel::Message, text});
    return 0;
  }
  bool AskYesNo(const Text& text, const Text& caption) override {
    questions.emplace_back(text, caption);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  Text GetControlText(int id) override { return controls[id]; }
  void SetControlText(int id, const Text& text) override { controls[id] = text; }
  void RepaintNow() override { ++repaints; }
  void PumpMessages() override {
    ++pumps;
    if (abortAfterPumps && pumps >= *abortAfterPumps) abort = 1;
    if (onPump) onPump(pumps);
  }
  void DownloadProgress(uint64_t sentBytes, uint64_t totalBytes) override {
    progress.emplace_back(sentBytes, totalBytes);
  }
  uint32_t StallLimitMs() override { return stallLimitMs; }
  RunEvents& Events() override { return events ? *events : NoRunEvents(); }

  // --- PortUi
  int ShowPortMessage(const Text& text) override {
    portMessages.push_back(text);
    return 0;
  }
  bool CommConfigDialog(const Text&, CommConfigBytes&) override { return false; }

  // --- what the test reads
  std::vector<Text> Messages() const { return Texts(Channel::Message); }
  std::vector<Text> Verbatims() const { return Texts(Channel::Verbatim); }
  std::vector<Text> Texts(Channel channel) const {
    std::vector<Text> out;
    for (const auto& s : shown)
      if (s.channel == channel) out.push_back(s.text);
    return out;
  }
  Text LastShown() const { return shown.empty() ? Text() : shown.back().text; }

  SettingsStore settings;
  IOComm port;
  int32_t busy = 0;
  int32_t abort = 0;
  Text bootLoaderRev;
  Text flashId;
  Text firmwareRev;
  std::map<int, Text> controls;

  std::vector<Shown> shown;
  std::vector<Text> portMessages;
  std::vector<std::pair<Text, Text>> questions;
  std::deque<bool> answers;  // scripted Yes/No; No when the script has run out
  int repaints = 0;
  int pumps = 0;
  std::optional<int> abortAfterPumps;
  std::function<void(int pumps)> onPump;
  uint32_t stallLimitMs = 0;  // as under a window: no limit
  RunEvents* events = nullptr;  // where the jobs report; nobody when null
  std::vector<std::pair<uint64_t, uint64_t>> progress;
};
