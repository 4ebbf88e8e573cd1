// Feeds arbitrary line-setup texts ("baud=19200 parity=N data=8 stop=2" and whatever else a
// user may write after -portsetup:) to the parser, on an arbitrary remembered record, and
// then through a serial open onto a fake device, as -portsetup: and -handshake: do.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_config.h"
#include "comm/fake_port_device.h"
#include "comm/io_comm.h"
#include "comm/line_setup.h"
#include "common/clock.h"
#include "platform/port_device.h"
#include "private_namespace.h"

namespace {

CommConfigBytes RecordFrom(FuzzedDataProvider& in) {
  CommConfigBytes record{};
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(record.size());
  std::copy(bytes.begin(), bytes.end(), record.begin());
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateNamespace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  const CommConfigBytes remembered = (mode & 1) ? RecordFrom(in) : CommConfigBytes{};
  const Text setup = FromUtf8(in.ConsumeRemainingBytesAsString());

  CommConfigBytes record = remembered;
  const bool applied = ApplyLineSetup(setup, record);
  // A text that does not apply leaves the record as it was.
  if (!applied && record != remembered) __builtin_trap();
  if (applied) {
    if (!commconfig::HasFlag(record, commconfig::fBinary)) __builtin_trap();
    // Every item sets its field outright, so a second application changes nothing.
    CommConfigBytes again = record;
    if (!ApplyLineSetup(setup, again) || again != record) __builtin_trap();
  }
  platform::SerialLine line;
  commconfig::ToSerialLine(record, line);
  commconfig::HandshakeFromFlags(record);

  // The same text through the port object: remembered in the settings, applied on open.
  RecordingClock clock;
  ScopedClock useClock(clock);
  ConfigFailureTolerated = true;
  ResetTransferRecovery();
  auto script = std::make_shared<FakeDeviceScript>();
  SettingsStore settings;
  settings.CopyCommConfigIn(remembered.data());
  settings.SetPortName(u"COM1");
  IOComm port;
  port.SetSettings(&settings);
  port.OpenDeviceWith = [script](const std::string&, bool, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
  };
  if (port.Open(u"COM1", setup, false) != 0) {
    port.SetHandshake((mode >> 1) & 3);
    port.ConfigureLine(nullptr);
  }
  port.Close();
  return 0;
}
