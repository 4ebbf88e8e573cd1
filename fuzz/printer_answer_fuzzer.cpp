// Feeds arbitrary printer answers to what reads them: the answer-to-text rule, the revision
// answer in 16-bit characters with its "REV:" parse, and the information query and revision
// check themselves, over each kind of port, against a fake device that hands the input out
// read by read. Nothing is opened: the devices are fakes and the namespace lives in a
// temporary folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/fake_port_device.h"
#include "comm/io_comm.h"
#include "common/clock.h"
#include "discovery/port_directory.h"
#include "protocol/command_exchange.h"
#include "protocol/command_table.h"
#include "protocol/download_protocol.h"
#include "protocol/fake_host.h"
#include "protocol/revision_answer.h"
#include "support/fake_port_directory.h"
#include "private_namespace.h"

namespace {

// One name per port kind, each reaching a fake device without a look at the machine: the
// serial and parallel names are pinned in the private dosdevices folder.
const char16_t* const kPortNames[] = {u"COM1", u"/dev/fuzz-printer", u"LPT1", u"127.0.0.1:9100",
                                      u"USB001"};

void CheckInformationText(const Text& text) {
  if (text.size() > kInfoTextMax) __builtin_trap();
  for (char16_t c : text)
    if (c < 0x20 || c > 0xFF) __builtin_trap();
}

// The pure parsers on one answer, from an exact-size heap copy so that a read of one byte
// past it is caught.
void ParseAnswer(const std::string& bytes, TextView expected) {
  std::vector<uint8_t> answer(bytes.begin(), bytes.end());
  const Text text = AnswerText(answer.data(), answer.size());
  CheckInformationText(text);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != answer[i]) __builtin_trap();
  RevisionAnswerMatches(answer.data(), answer.size(), expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UsePrivateNamespace();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t mode = in.ConsumeIntegral<uint8_t>();
  const Text expected = FromUtf8(in.ConsumeRandomLengthString(16));
  // What the printer sends, one entry per read; an empty entry is a read that brings nothing.
  auto script = std::make_shared<FakeDeviceScript>();
  while (in.remaining_bytes() > 0) script->reads.push_back(in.ConsumeRandomLengthString(400));

  for (const std::string& answer : script->reads) ParseAnswer(answer, expected);

  RecordingClock clock;
  ScopedClock useClock(clock);
  ConfigFailureTolerated = true;
  ResetTransferRecovery();

  FakePortDirectory directory;
  directory.usbPrinters.push_back({u"/dev/usb/lp0", 1u, true});
  FakeHost host;
  host.port.SetDirectory(&directory);
  host.port.OpenDeviceWith = [script](const std::string&, bool, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
  };
  host.port.ConnectWith = [script](uint32_t, uint16_t, int&) {
    return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
  };
  // DSR on, so that a serial port with hardware handshake is ready.
  script->modemBits = (mode & 0x08) ? platform::kModemDsr : 0;

  const Text portName = kPortNames[(mode & 0x07) % 5];
  host.settings.SetXonXoff(mode & 0x10 ? 1 : 0);
  host.settings.SetPortName(portName);
  host.controls[kHostPortSelector] = portName;

  if (mode & 0x20) {
    VerifyFirmwareRevision(host, expected);
  } else if (GetPrinterInformation(host) == 1) {
    CheckInformationText(host.BootLoaderRev());
    CheckInformationText(host.FlashId());
    CheckInformationText(host.FirmwareRev());
  }
  // Every way out of a job closes the port.
  if (host.port.IsOpen()) __builtin_trap();
  return 0;
}
