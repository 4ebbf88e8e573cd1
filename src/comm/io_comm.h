#pragma once
// IOComm: the one object through which the program talks to a printer, over five kinds of
// port behind one set of operations. Operations answer 1 / non-zero for success and 0 for
// failure; nothing is thrown.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/text.h"
#include "settings/settings_store.h"

namespace platform {
class PortDevice;
class PortClaim;
}
class PortDirectory;

enum class PortKind : int32_t { Serial = 1, Driver = 2, Parallel = 3, Network = 4, UsbPrint = 5 };

// What the port layer needs of the user interface.
class PortUi {
 public:
  virtual ~PortUi() = default;
  // A message box captioned "Message", suppressed in quiet mode or with "No Messages".
  virtual int ShowPortMessage(const Text& text) = 0;
  // The serial configuration dialog for `device` (COM4), editing `config` in place; true
  // when the user confirmed. Without a dialog (headless) it answers false: cancelled.
  virtual bool CommConfigDialog(const Text& device, CommConfigBytes& config) = 0;
};

class IOComm {
 public:
  IOComm();
  virtual ~IOComm();
  IOComm(const IOComm&) = delete;
  IOComm& operator=(const IOComm&) = delete;

  // Wiring, done by the owner before the first Open.
  void SetSettings(SettingsStore* settings) { Settings = settings; }
  void SetUi(PortUi* ui) { Ui = ui; }
  // Where USB printer and TCP/IP port names are resolved and the port list comes from;
  // without one a USB name finds no device and only a name starting with a digit resolves.
  void SetDirectory(PortDirectory* directory) { Directory = directory; }

  // --- open and close
  intptr_t Open(const Text& name, const Text& setup, bool reconfigure);
  intptr_t Open();
  int Close();
  // Closes so that what the printer has not taken yet never reaches it: a network port's
  // connection is reset and its queue dropped (an abort). Other kinds close as Close() does.
  int CloseDiscarding();
  PortKind GetKind() const { return Kind; }
  void ClassifyPort();

  // --- transfers
  int Input(uint8_t* buffer, int32_t size);
  int Output(const uint8_t* bytes, int32_t count);
  int OutputText(const Text& text);
  int IsReady();
  int WaitOutputDone(int32_t ms);
  int OutputPending();
  // Bytes written that the printer has not taken yet, where the kind can tell (serial: the
  // output queue; network: unsent and unacknowledged bytes), 0 for the other kinds; -1 when
  // the connection has failed and will take nothing more (the reason in PlatformError).
  // `known` is false when a serial or network device keeps no count (0 is answered then):
  // nothing can be said of what it holds, which is not the same as holding nothing.
  int UndeliveredBytes(bool& known);
  int UndeliveredBytes() {
    bool known = false;
    return UndeliveredBytes(known);
  }
  int SetTimeouts(uint32_t constant, uint32_t multiplier);
  int32_t GetLastOutputCount() const { return LastOutputCount; }

  // --- serial line configuration
  int SetHandshake(int32_t mode);
  int32_t GetHandshake() const { return Handshake; }
  int ConfigureLine(void* ownerWindow);
  void LoadLineConfig();
  // The flag word's normalisation run by Open() right after a serial device was opened.
  void NormaliseLineConfigForOpen();

  // --- port list and name resolution
  Text GetPortName(int32_t index);
  Text GetUsbComPortName(int32_t index);
  Text GetNetworkPortName(int32_t index);
  bool FindUsbDevicePath();
  bool UsbPortNumberMatches(const Text& devicePath);
  Text ResolveNetworkPort(const Text& portName);

  // --- inspection
  bool IsOpen() const;
  const Text& GetLastError() const { return LastError; }
  const Text& GetName() const { return Name; }
  const CommConfigBytes& GetLineConfig() const { return LineConfig; }

  // How devices and connections are made; empty: the platform's. Tests put fakes here.
  using DeviceOpener = std::function<std::unique_ptr<platform::PortDevice>(
      const std::string& path, bool exclusive, int& err)>;
  using Connector = std::function<std::unique_ptr<platform::PortDevice>(
      uint32_t addressNetworkOrder, uint16_t port, int& err)>;
  DeviceOpener OpenDeviceWith;
  Connector ConnectWith;

  // Fields, named as the port model names them (public for the port layer's own files and
  // for tests; nothing else writes them).
  SettingsStore* Settings = nullptr;
  PortUi* Ui = nullptr;
  PortDirectory* Directory = nullptr;
  uint32_t LastActivityTick = 0;
  // The claim on the device node of an exclusive port (serial, parallel, a driver port that
  // is a tty), from its open to the end of the job (PortClaimHold), or to its Close without one.
  std::unique_ptr<platform::PortClaim> Claim;
  int ClaimHolds = 0;
  // Where the UUCP lock files go (the platform's folder; tests put a folder of their own).
  std::string LockFolder;
  std::unique_ptr<platform::PortDevice> Device;  // Handle of kinds 1, 2, 3 and 5
  std::unique_ptr<platform::PortDevice> Socket;  // kind 4
  int32_t LastOutputCount = 0;
  uint32_t LineConfigLoaded = 0;
  uint32_t ReadSinceWrite = 0;
  uint32_t ReconfigureRequested = 1;
  uint8_t UsbChunk[64] = {};
  uint8_t UsbLeftover[64] = {};
  CommConfigBytes LineConfig{};
  struct CommTimeouts {
    uint32_t ReadIntervalTimeout = 500;
    uint32_t ReadTotalTimeoutMultiplier = 40;
    uint32_t ReadTotalTimeoutConstant = 300;
    uint32_t WriteTotalTimeoutMultiplier = 30;
    uint32_t WriteTotalTimeoutConstant = 300;
  } Timeouts;
  Text LastError;
  Text Name = u"COM2";
  Text LineSetup;
  Text UsbDevicePath;
  uint32_t LastReadCount = 0;
  uint32_t ErrorFlag = 0;
  int32_t Handshake = 0;
  int32_t UsbLeftoverPos = 0;
  int32_t UsbLeftoverCount = 0;
  int32_t OutputOffset = 0;
  PortKind Kind = PortKind::Serial;
  std::recursive_timed_mutex Lock;
  // The error code of the last platform call that failed (errno); 0 after a read or write
  // that ended without an error.
  int PlatformError = 0;
  // A transfer has happened on the current connection, at LastActivityTick.
  bool ActivitySinceConnect = false;
  // The device or endpoint the last open mapped the name to, for the diagnostic lines.
  std::string DevicePath;
  // The last diagnostic line: a failure repeated by the reopens of one job is told once.
  std::string LastDiagnostic;
  // The longest one Output may wait in all, its retries included; 0: as long as its
  // timeouts say. An unattended download bounds its writes with it.
  uint32_t OutputTimeLimitMs = 0;

 private:
  // The flow-control part of SetHandshake, on LineConfig only.
  int SetHandshakeFlags(int32_t mode);
  intptr_t OpenPort();
  bool OpenNetwork();
  bool OpenDevice(const Text& fileName);
  bool ClaimDevice(const std::string& path, bool ttysOnly);
  void ReportFailure(const std::string& line);
  std::string ShownName() const;
  bool ConfigureSerialAfterOpen();
  void RememberEndpoint(const Text& endpoint);
  bool ReadPort(uint8_t* buffer, int32_t size);
  bool ReadPolled(uint8_t* buffer, int32_t size);
  bool WritePort(const uint8_t* bytes, int32_t size, int32_t& written, uint32_t waitCapMs);
  bool WriteOverlappedStyle(const uint8_t* bytes, int32_t size, int32_t& written,
                            uint32_t waitCapMs);
  void NoteActivity();
  // SetCommConfig: applies LineConfig to the open serial device.
  bool ApplyLineConfig(int& err);
  void RememberLineConfig();
  CommConfigBytes RememberedLineConfig() const;
  int IsSerialReady();
};

// Keeps the claim on the port's device from its first open to the end of one job, across the
// closes and reopens inside it (a speed switch, a recovery); every job puts one at its top.
// Holds nest. The claim goes when the last hold ends with the port closed.
class PortClaimHold {
 public:
  explicit PortClaimHold(IOComm& port);
  ~PortClaimHold();
  PortClaimHold(const PortClaimHold&) = delete;
  PortClaimHold& operator=(const PortClaimHold&) = delete;

 private:
  IOComm& port_;
};

// Process-wide: a failed line configuration at the first serial open is passed over once.
extern bool ConfigFailureTolerated;

// Process-wide recovery state of the transfers, shared by every use of the port for the run.
struct TransferRecovery {
  int32_t InputFailures = 0;
  int32_t InputReopenDelay = 200;
  int32_t ModemFailures = 0;
  int32_t ModemReopenDelay = 200;
};
extern TransferRecovery Recovery;
// Back to the start values (tests).
void ResetTransferRecovery();
