#pragma once
// A printer behind a scripted network port, for the faults that depend on time: a FakeHost
// whose port connects to a FakePortDevice that answers the Download-Mode queries, counts the
// image bytes handed to it and keeps every pause on a recording clock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/fake_port_device.h"
#include "common/clock.h"
#include "common/diagnostics.h"
#include "protocol/fake_host.h"
#include "support/temp_dir.h"

inline constexpr char16_t kFakePrinterPort[] = u"127.0.0.1:9100";

class FakePrinter {
 public:
  FakePrinter() : useClock_(clock), diagnostics_([this](const std::string& line) { lines.push_back(line); }) {
    ResetTransferRecovery();
    script->spendWaitsOn = &clock;
    script->onWrite = [this](FakeDeviceScript& s, const std::string& bytes) {
      const std::string answer = AnswerTo(bytes);
      if (!answer.empty()) s.reads.push_back(answer);
      else imageHanded += bytes.size();
    };
    host.port.ConnectWith = [this](uint32_t, uint16_t, int&) {
      return std::unique_ptr<platform::PortDevice>(new FakePortDevice(script));
    };
    host.controls[kHostPortSelector] = kFakePrinterPort;
    host.settings.SetXonXoff(0);
  }

  // Writes a boot file of `size` bytes and puts its path into the dialog's file box.
  std::string UseBootFile(size_t size) {
    const std::string path = files / "image.bot";
    WriteFileBytes(path, std::string(size, '\x5A'));
    host.controls[kHostBootFile] = FromUtf8(path);
    return path;
  }

  // The answers of a boot loader; anything else is image.
  static std::string AnswerTo(const std::string& bytes) {
    if (bytes == std::string("\x00\x02\x42", 3)) return "2.05\r";
    if (bytes == "\x02\x45") return "28F160\r";
    if (bytes == "\x02\x4B") return "2.17\r";
    return {};
  }

  ScopedProgramData programData;
  TempDir files;
  RecordingClock clock;
  std::shared_ptr<FakeDeviceScript> script = std::make_shared<FakeDeviceScript>();
  FakeHost host;
  uint64_t imageHanded = 0;
  std::vector<std::string> lines;  // diagnostic lines

 private:
  ScopedClock useClock_;
  ScopedDiagnosticSink diagnostics_;
};
