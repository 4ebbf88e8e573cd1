#pragma once
// A port object wired to its own settings, a recording user interface and a recording clock,
// with a private PROGRAMDATA whose dosdevices folder names the test's devices.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comm/fake_port_device.h"
#include "comm/io_comm.h"
#include "common/clock.h"
#include "support/temp_dir.h"

class RecordingPortUi : public PortUi {
 public:
  int ShowPortMessage(const Text& text) override {
    messages.push_back(text);
    return 1;
  }
  bool CommConfigDialog(const Text& device, CommConfigBytes& config) override {
    dialogDevices.push_back(device);
    if (editInDialog) editInDialog(config);
    return confirmDialog;
  }
  std::vector<Text> messages;
  std::vector<Text> dialogDevices;
  bool confirmDialog = false;
  std::function<void(CommConfigBytes&)> editInDialog;
};

struct CommRig {
  CommRig() : useClock(clock) {
    ConfigFailureTolerated = true;
    ResetTransferRecovery();
    std::filesystem::create_directories(programData.DosDevices());
    // Lock files of the test's own, beside its devices.
    std::filesystem::create_directories(programData / "lock");
    port.LockFolder = programData / "lock";
    port.SetSettings(&settings);
    port.SetUi(&ui);
  }
  // dosdevices/<entry> -> target
  void Pin(const std::string& entry, const std::string& target) {
    std::filesystem::create_symlink(target, programData.DosDevices() + "/" + entry);
  }
  // Every device open gets a fake device driven by `script` (a fresh script per open when
  // none is given).
  std::shared_ptr<FakeDeviceScript> UseFakeDevices(std::shared_ptr<FakeDeviceScript> script = nullptr) {
    if (!script) script = std::make_shared<FakeDeviceScript>();
    port.OpenDeviceWith = [this, script](const std::string& path, bool exclusive, int&) {
      openedPaths.push_back(path);
      openedExclusive.push_back(exclusive);
      return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
    };
    return script;
  }
  // Puts a fake device under a port of the given kind, as if it had been opened.
  std::shared_ptr<FakeDeviceScript> FakeOpen(PortKind kind, const Text& name = u"FAKE") {
    auto script = UseFakeDevices();
    port.Name = name;
    port.Kind = kind;
    port.LineConfigLoaded = 1;
    port.ReconfigureRequested = 0;
    if (kind == PortKind::Network) {
      port.ConnectWith = [script](uint32_t, uint16_t, int&) {
        return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
      };
      port.Socket = std::make_unique<FakePortDevice>(script);
    } else {
      port.Device = std::make_unique<FakePortDevice>(script);
    }
    return script;
  }

  ScopedProgramData programData;
  RecordingClock clock;
  ScopedClock useClock;
  SettingsStore settings;
  RecordingPortUi ui;
  IOComm port;
  std::vector<std::string> openedPaths;
  std::vector<bool> openedExclusive;
};

inline std::string Narrow(const Text& text) { return ToUtf8(text); }
