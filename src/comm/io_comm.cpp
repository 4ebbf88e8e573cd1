// IOComm: construction, port kinds, open and close of devices.
#include "comm/io_comm.h"

#include <cerrno>
#include <cstring>

#include "comm/comm_texts.h"
#include "comm/line_setup.h"
#include "comm/port_diagnostics.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "platform/dos_devices.h"
#include "platform/port_claim.h"
#include "platform/port_device.h"

bool ConfigFailureTolerated = true;

namespace {

// A network close this soon after the last transfer waits, so that the printer gets the
// last bytes before the connection goes down.
constexpr uint32_t kRecentActivityMs = 500;
constexpr uint32_t kCloseGraceMs = 700;
constexpr uint32_t kCloseRetryMs = 300;

constexpr char16_t kDevicePrefix[] = u"\\\\.\\";

bool Contains(const Text& text, char16_t c) { return text.find(c) != Text::npos; }

}  // namespace

IOComm::IOComm() : LockFolder(platform::UucpLockFolder()) {}

IOComm::~IOComm() {
  int err = 0;
  if (Device) Device->Close(err);
  if (Socket) Socket->Close(err);
}

bool IOComm::IsOpen() const { return Device != nullptr || Socket != nullptr; }

void IOComm::ClassifyPort() {
  Kind = PortKind::Driver;
  if (StartsWithNoCase(Name, u"COM")) Kind = PortKind::Serial;
  if (StartsWithNoCase(Name, u"USB")) Kind = PortKind::UsbPrint;
  if (StartsWithNoCase(Name, u"\\\\.\\C")) Kind = PortKind::Serial;
  if (StartsWithNoCase(Name, u"LPT") && Name.size() <= 5) Kind = PortKind::Parallel;
  if (Contains(Name, u'.') && Name.size() > 10) Kind = PortKind::Network;
  if (Contains(Name, u':') && Name.size() > 10) Kind = PortKind::Network;
}

intptr_t IOComm::Open(const Text& name, const Text& setup, bool reconfigure) {
  if (Device) return reinterpret_cast<intptr_t>(Device.get());
  ReconfigureRequested = reconfigure ? 1 : 0;
  Name = name;
  LineSetup = setup;
  return Open();
}

intptr_t IOComm::Open() {
  const intptr_t opened = OpenPort();
  if (opened != 0) LastDiagnostic.clear();
  return opened;
}

intptr_t IOComm::OpenPort() {
  if (Device) return reinterpret_cast<intptr_t>(Device.get());

  ReadSinceWrite = 0;
  UsbLeftoverCount = 0;
  UsbLeftoverPos = 0;
  std::memset(UsbChunk, 0, sizeof UsbChunk);
  OutputOffset = 0;
  LastOutputCount = 0;
  ErrorFlag = 0;
  LastError.clear();

  if (Name.empty()) {
    ReportFailure(portdiag::NoPortChosen());
    return 0;
  }
  ClassifyPort();
  const Text nameAsGiven = Name;
  if (LineConfigLoaded == 0 || ReconfigureRequested != 0) LoadLineConfig();

  if (Kind == PortKind::Network) return OpenNetwork() ? 1 : 0;
  if (Kind == PortKind::Serial || Kind == PortKind::Parallel) SetHandshake(Handshake);

  if (Kind == PortKind::Serial) {
    if (Name[0] != u'\\' && Name.size() > 5) Name.resize(5);
    if (Name[0] != u'\\') Name = kDevicePrefix + Name;
    if (Name.back() == u':') Name.pop_back();
  }
  if (Kind == PortKind::UsbPrint && !FindUsbDevicePath()) {
    ReportFailure(portdiag::NoUsbPrinter(ShownName()));
    return 0;
  }

  Text fileName;
  switch (Kind) {
    case PortKind::Serial:
    case PortKind::Parallel:
      fileName = Name;
      break;
    case PortKind::Driver:
      fileName = nameAsGiven;
      if (fileName.back() != u':' && fileName[0] != u'\\') fileName += u':';
      break;
    default:
      fileName = UsbDevicePath;
      break;
  }
  if (!OpenDevice(fileName)) {
    ErrorFlag = 1;
    LastError = commtext::WithCode(commtext::kOpenFailed, PlatformError);
    return 0;
  }
  if (Kind != PortKind::Serial) return reinterpret_cast<intptr_t>(Device.get());
  return ConfigureSerialAfterOpen() ? reinterpret_cast<intptr_t>(Device.get()) : 0;
}

bool IOComm::OpenDevice(const Text& fileName) {
  int err = 0;
  std::string path;
  DevicePath.clear();
  if (Kind == PortKind::UsbPrint) {
    path = ToUtf8(fileName);
  } else if (!platform::ResolveDosDevice(fileName, path, err)) {
    PlatformError = err;
    ReportFailure(err == EPERM ? portdiag::NotFollowed(ShownName(), path) : portdiag::NoSuchPort(ShownName()));
    return false;
  }
  DevicePath = path;
  // Serial and parallel ports belong to one program at a time; printer devices are shared,
  // but a tty named as a driver port is a serial line all the same.
  const bool exclusive = Kind == PortKind::Serial || Kind == PortKind::Parallel;
  if (OpenDeviceWith) {
    Device = OpenDeviceWith(path, exclusive, err);
  } else if (exclusive || Kind == PortKind::Driver) {
    if (!ClaimDevice(path, !exclusive)) return false;
    Device = Claim ? platform::OpenClaimedDevice(path, *Claim, err)
                   : platform::OpenDevice(path,
                                          exclusive ? platform::Sharing::Exclusive
                                                    : platform::Sharing::Shared,
                                          err);
  } else {
    Device = platform::OpenDevice(path, platform::Sharing::Shared, err);
  }
  if (!Device) {
    PlatformError = err != 0 ? err : EIO;
    ReportFailure(portdiag::OpenFailed(ShownName(), DevicePath, PlatformError));
    if (ClaimHolds == 0) Claim.reset();
    return false;
  }
  return true;
}

// The claim of this job stays when it covers the node; another node (the port name changed)
// gets a claim of its own.
bool IOComm::ClaimDevice(const std::string& path, bool ttysOnly) {
  if (Claim && Claim->Covers(path)) return true;
  Claim.reset();
  platform::ClaimRefusal refusal;
  Claim = platform::PortClaim::Take(path, ttysOnly, LockFolder, refusal);
  if (Claim || refusal.err == 0) return true;
  PlatformError = refusal.err;
  if (!refusal.foreignLock.empty())
    ReportFailure(portdiag::ForeignLock(ShownName(), DevicePath, refusal.foreignLock));
  else
    ReportFailure(refusal.err == EBUSY ? portdiag::InUse(ShownName(), DevicePath, refusal.holderPid)
                                       : portdiag::OpenFailed(ShownName(), DevicePath, refusal.err));
  return false;
}

void IOComm::ReportFailure(const std::string& line) {
  if (line == LastDiagnostic) return;
  LastDiagnostic = line;
  Diagnose(line);
}

std::string IOComm::ShownName() const { return portdiag::ShownName(Name); }

bool IOComm::ConfigureSerialAfterOpen() {
  NormaliseLineConfigForOpen();
  if (!LineSetup.empty()) {
    // A text that does not parse leaves the record as it is; ConfigureLine has already
    // fallen back to the default for it.
    ApplyLineSetup(LineSetup, LineConfig);
    ConfigFailureTolerated = false;
    // A line-setup text switches flow control off; the port keeps the handshake it was
    // given, so that every reopen (a speed switch, a recovery) runs with the same pacing.
    if (Handshake != 0) SetHandshakeFlags(Handshake);
  }
  int err = 0;
  if (!ApplyLineConfig(err) && !ConfigFailureTolerated) {
    ErrorFlag = 1;
    PlatformError = err;
    LastError = commtext::WithCode(commtext::kSetCommConfigFailed, err);
  } else {
    ConfigFailureTolerated = false;
  }
  // Timeouts live in this object and are applied by every read and write; applying them
  // cannot fail here.
  if (ErrorFlag != 0) {
    ReportFailure(portdiag::LineRefused(ShownName(), DevicePath, PlatformError));
    if (Ui) Ui->ShowPortMessage(LastError);
    Close();
    return false;
  }
  return true;
}

int IOComm::Close() {
  if (Kind == PortKind::Network) {
    if (ActivitySinceConnect && TickMs() - LastActivityTick < kRecentActivityMs)
      ActiveClock().SleepMs(kCloseGraceMs);
    int err = 0;
    if (Socket) Socket->Close(err);
    Socket.reset();
    Device.reset();
    ActivitySinceConnect = false;
    if (ClaimHolds == 0) Claim.reset();
    return 1;
  }
  if (Device) {
    int err = 0;
    if (!Device->Close(err)) {
      PlatformError = err;
      ActiveClock().SleepMs(kCloseRetryMs);
      if (!Device->Close(err)) {
        PlatformError = err;
        ReportFailure(portdiag::CloseFailed(ShownName(), DevicePath, err));
        return 0;
      }
    }
    Device.reset();
  }
  ReadSinceWrite = 0;
  if (ClaimHolds == 0) Claim.reset();
  return 1;
}

PortClaimHold::PortClaimHold(IOComm& port) : port_(port) {
  // Every job tells its own failures, even when the last job met the same one.
  if (port_.ClaimHolds++ == 0) port_.LastDiagnostic.clear();
}

PortClaimHold::~PortClaimHold() {
  if (--port_.ClaimHolds == 0 && !port_.IsOpen()) port_.Claim.reset();
}
