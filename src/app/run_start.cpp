#include "app/run_start.h"

#include <memory>

#include "app/command_line.h"
#include "app/list_ports.h"
#include "app/sha256.h"
#include "protocol/boot_file.h"
#include "ui/download_dlg.h"

namespace {

// Takes the values of "-port:" and "-readfile:"; every other option does nothing.
class TargetCapture : public CommandLineActions {
 public:
  explicit TargetCapture(FirstPassTargets& targets) : targets_(targets) {}
  void Reset() override {}
  void PortSetup(const Text&) override {}
  void Handshake(const Text&) override {}
  void ReadFile(const Text& value) override { targets_.file = value; }
  void SetPort(const Text& value) override { targets_.port = value; }
  void SetQuietMode(int32_t) override {}
  void Delay(int32_t) override {}
  void Flash() override {}
  int Verify(const Text&) override { return 0; }
  void ShowMessage(const Text&) override {}

 private:
  FirstPassTargets& targets_;
};

constexpr size_t kHashChunk = 64 * 1024;

}  // namespace

FirstPassTargets PreviewFirstPass(const Text& storedPort, const Text& storedFile) {
  FirstPassTargets targets{storedPort, storedFile};
  const bool firstPass = FirstPass;
  FirstPass = true;
  TargetCapture capture(targets);
  RunCommandLinePass(capture);
  FirstPass = firstPass;
  return targets;
}

RunStart DescribeRunStart(IOComm& port, const Text& portName, const Text& filePath) {
  RunStart start;
  start.version = ToUtf8(GetVersionText());
  start.port = ToUtf8(portName);
  start.device = DeviceOfPort(port, portName);
  if (filePath.empty()) return start;
  start.file = ToUtf8(filePath);
  int err = 0;
  const std::unique_ptr<BootFile> file = OpenBootFile(filePath, err);
  if (!file) return start;
  Sha256 sha;
  const auto chunk = std::make_unique<uint8_t[]>(kHashChunk);
  uint64_t size = 0;
  for (;;) {
    const int64_t got = file->Read(chunk.get(), kHashChunk, err);
    if (got < 0) return start;
    if (got == 0) break;
    sha.Update(chunk.get(), static_cast<size_t>(got));
    size += static_cast<uint64_t>(got);
  }
  start.fileSize = size;
  start.sha256 = sha.FinishHex();
  return start;
}
