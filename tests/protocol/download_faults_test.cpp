// The download when things go wrong during the transfer: abort, a printer that hangs up, a
// boot file that stops reading; and two downloads in real time.
#include <gtest/gtest.h>

#include <chrono>

#include "protocol/boot_file.h"
#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/sim_rig.h"

namespace {

TEST(DownloadFaults, AbortTakesEffectAfterTheBlockInFlight) {
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(3);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(100000);
  rig.UseBootFile(image);
  rig.host.abortAfterPumps = 1;

  EXPECT_EQ(DownloadFirmware(rig.host), 1);
  const sim::ImageRecord sent = rig.WaitForImage();
  EXPECT_EQ(sent.length, 20000u);
  EXPECT_EQ(sent.sha256_hex, sim::Sha256Hex(image.substr(0, 20000)));
  EXPECT_EQ(rig.host.Verbatims(), std::vector<Text>{u"Flash Update In Progress, 20% Complete \r\n" + Text(20, u'*')});
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextAborted});
  EXPECT_EQ(rig.clock.sleeps.back(), 5000u);
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
}

struct HangUpCase {
  const char* name;
  bool tcp;
};
void PrintTo(const HangUpCase& row, std::ostream* out) { *out << row.name; }

class PeerHangsUp : public testing::TestWithParam<HangUpCase> {};

TEST_P(PeerHangsUp, EndsWithTheClosingMessageAndNeverReportsDone) {
  sim::SimConfig config;
  config.faults.hangup_after = 30000;
  config.keep_bytes = 1 << 20;
  SimRig rig(config);
  if (GetParam().tcp) rig.StartTcp();
  else rig.StartPty();
  rig.host.settings.SetSpeedIndex(0);
  rig.host.settings.SetXonXoff(1);
  // Larger than what the connection's buffers take in before the hang-up is noticed.
  const std::string image = PatternBytes(GetParam().tcp ? 16u << 20 : 400000);
  rig.UseBootFile(image);

  EXPECT_EQ(DownloadFirmware(rig.host), 0);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextClosingPort});
  // Progress shows what the printer took before the port failed, never the whole image.
  ASSERT_FALSE(rig.host.progress.empty());
  EXPECT_LT(rig.host.progress.back().first, image.size());
  EXPECT_EQ(rig.printer.Report().hung_up, true);
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerHangsUp, testing::Values(HangUpCase{"Tcp", true}, HangUpCase{"Pty", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A boot file whose reads fail after a number of blocks.
class FailingBootFile : public BootFile {
 public:
  FailingBootFile(std::unique_ptr<BootFile> file, int goodReads) : file_(std::move(file)), goodReads_(goodReads) {}
  uint64_t Size() override { return file_->Size(); }
  int64_t Read(uint8_t* buffer, size_t size, int& err) override {
    if (goodReads_-- <= 0) {
      err = EIO;
      return -1;
    }
    return file_->Read(buffer, size, err);
  }

 private:
  std::unique_ptr<BootFile> file_;
  int goodReads_;
};

TEST(DownloadFaults, BootFileThatStopsReadingIsNotReportedAsDone) {
  SimRig rig;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(0);
  const std::string image = PatternBytes(5000);
  rig.UseBootFile(image);
  const BootFileOpener opener = [](const Text& path, int& err) -> std::unique_ptr<BootFile> {
    auto file = OpenBootFile(path, err);
    if (!file) return nullptr;
    return std::make_unique<FailingBootFile>(std::move(file), 2);
  };

  EXPECT_EQ(DownloadFirmware(rig.host, opener), 1);
  EXPECT_EQ(rig.WaitForImage().length, 2000u);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextBootFileReadError});
  EXPECT_EQ(rig.host.LastShown(), kTextBootFileReadError);
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
}

// --- real time: the pauses are taken, the printer paces nothing

TEST(DownloadRealTime, SerialPortWithSpeedSwitch) {
  SimRig rig({}, /*recordPauses=*/false);
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(3);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(70000);
  const std::string path = rig.UseBootFile(image);

  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  const sim::ImageRecord got = rig.WaitForImage();
  EXPECT_EQ(got.sha256_hex, sim::Sha256Hex(image));
  ASSERT_TRUE(got.line.has_value());
  EXPECT_EQ(got.line->baud, 115200u);
  EXPECT_EQ(rig.printer.Report().LastSpeedSwitchHonoured(), std::optional<bool>(true));
  EXPECT_EQ(rig.host.LastShown(), kTextDoneStatusHead + FromUtf8(path));
}

TEST(DownloadRealTime, DriverPortByDevicePath) {
  SimRig rig({}, /*recordPauses=*/false);
  rig.StartPty();
  // A path names a port of no known kind: it is served as a driver's device.
  rig.host.controls[kHostPortSelector] = FromUtf8(rig.printer.SlavePath());
  rig.host.settings.SetSpeedIndex(5);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(45000);
  const std::string path = rig.UseBootFile(image);

  ASSERT_EQ(DownloadFirmware(rig.host), 1) << ToUtf8(rig.host.LastShown());
  EXPECT_EQ(rig.host.port.GetKind(), PortKind::Driver);
  const sim::ImageRecord got = rig.WaitForImage();
  EXPECT_EQ(got.sha256_hex, sim::Sha256Hex(image));
  EXPECT_EQ(rig.printer.Received(), kInformationQueryBytes + kBootLoaderQueryBytes + image);
  EXPECT_EQ(rig.host.firmwareRev, u"2.17");
  EXPECT_EQ(rig.host.progress.size(), 3u);  // 20000-byte blocks: XON/XOFF at index 5
  EXPECT_EQ(rig.host.LastShown(), kTextDoneStatusHead + FromUtf8(path));
}

}  // namespace
