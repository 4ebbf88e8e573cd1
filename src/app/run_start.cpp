/*
 * These functions run the command-line passes early with a TargetCapture, which records the port,
 * the file and any "-flash" without acting. Each caller saves the process-wide values the passes
 * change and puts them back. DescribeRunStart fills a RunStart from the version, the port and the
 * device behind it. When it can read the boot file through, it adds the file's size and its
 * SHA-256, hashed in 64 KiB chunks. StoredBootFileNote and FirstRunHint only build text.
 */
#include "app/run_start.h"

#include <memory>

#include "app/command_line.h"
#include "app/list_ports.h"
#include "app/sha256.h"
#include "protocol/boot_file.h"
#include "ui/download_dlg.h"

namespace {

// Takes the values of "-port:" and "-readfile:" and notes a "-flash"; every other option
// does nothing.
class TargetCapture : public CommandLineActions {
 public:
  explicit TargetCapture(FirstPassTargets& targets) : targets_(targets) {}
  void Reset() override {}
  void PortSetup(const Text&) override {}
  void Handshake(const Text&) override {}
  void ReadFile(const Text& value) override {
    targets_.file = value;
    fileNamed = true;
  }
  void SetPort(const Text& value) override { targets_.port = value; }
  void SetQuietMode(int32_t) override {}
  void Delay(int32_t) override {}
  void Flash() override { flashes = true; }
  int Verify(const Text&) override { return 0; }
  void ShowMessage(const Text&) override {}

  // These flags are set by any pass and never cleared, so they sum up every pass run with this
  // capture.
  bool fileNamed = false;
  bool flashes = false;

 private:
  FirstPassTargets& targets_;
};

constexpr size_t kHashChunk = 64 * 1024;

}  // namespace

FirstPassTargets PreviewFirstPass(const Text& storedPort, const Text& storedFile) {
  // Seeding with the stored values means a command line without "-port:" or "-readfile:" leaves
  // them in force.
  FirstPassTargets targets{storedPort, storedFile};
  // Only the first pass runs here, and FirstPass gets back its earlier value afterwards.
  const bool firstPass = FirstPass;
  FirstPass = true;
  TargetCapture capture(targets);
  RunCommandLinePass(capture);
  FirstPass = firstPass;
  return targets;
}

bool FlashesStoredBootFile() {
  FirstPassTargets targets;
  TargetCapture capture(targets);
  // The preview must leave the process-wide values as the real passes will find them.
  const bool firstPass = FirstPass;
  const int32_t exitStatus = ExitStatus;
  FirstPass = true;
  RunCommandLinePass(capture);
  FirstPass = false;
  RunCommandLinePass(capture);
  FirstPass = firstPass;
  ExitStatus = exitStatus;
  // For example, "-flash" alone gives true, and "-readfile:x -flash" gives false.
  return capture.flashes && !capture.fileNamed;
}

std::string StoredBootFileNote(const RunStart& start) {
  // With no file named, the path part is empty.
  std::string line = "-flash sends the stored boot file " + start.file.value_or("");
  // Size and digest are present together only when the whole file was read.
  if (start.fileSize && start.sha256)
    line += " (" + std::to_string(*start.fileSize) + " bytes, SHA-256 " + *start.sha256 + ")";
  return line + "; name another with -readfile:PATH";
}

std::string FirstRunHint(const std::string& programName) {
  const std::string indent = "  " + programName + " ";
  return programName + ": nothing to do: no port and no boot file chosen yet. To begin:\n" +
         indent + "--list-ports                                 the ports of this machine\n" +
         indent + "-port:NAME --info                            ask the printer what it runs\n" +
         indent + "-port:NAME -readfile:PATH -flash -exit       load a boot file\n" +
         indent + "--help                                       every option\n";
}

RunStart DescribeRunStart(IOComm& port, const Text& portName, const Text& filePath) {
  RunStart start;
  start.version = ToUtf8(GetVersionText());
  start.port = ToUtf8(portName);
  start.device = DeviceOfPort(port, portName);
  // An empty path leaves file, fileSize and sha256 all unset.
  if (filePath.empty()) return start;
  start.file = ToUtf8(filePath);
  int err = 0;
  const std::unique_ptr<BootFile> file = OpenBootFile(filePath, err);
  // A file that cannot be opened keeps its path but gets no size and no digest; err is not
  // reported.
  if (!file) return start;
  Sha256 sha;
  const auto chunk = std::make_unique<uint8_t[]>(kHashChunk);
  uint64_t size = 0;
  for (;;) {
    const int64_t got = file->Read(chunk.get(), kHashChunk, err);
    // A read error midway drops the partial size and digest, so the caller sees the file as
    // unreadable.
    if (got < 0) return start;
    if (got == 0) break;
    sha.Update(chunk.get(), static_cast<size_t>(got));
    size += static_cast<uint64_t>(got);
  }
  start.fileSize = size;
  start.sha256 = sha.FinishHex();
  return start;
}
