// A printer that stops taking bytes for good: the download keeps offering the block until the
// user aborts, and never reports success by itself. The writes wait out their real time-outs
// (about a minute), so this runs on its own.
#include <gtest/gtest.h>

#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/sim_rig.h"

namespace {

TEST(DownloadStall, PrinterThatStopsReadingIsAborted) {
  sim::SimConfig config;
  config.faults.stop_reading_after = 100000;
  config.keep_bytes = 1 << 20;
  SimRig rig(config);
  rig.StartTcp();
  rig.host.settings.SetXonXoff(0);
  // More than the loopback connection's buffers can hold.
  const std::string image = PatternBytes(32u << 20);
  rig.UseBootFile(image);
  // Abort at the first pass that could not hand over its whole block.
  rig.host.onPump = [&](int) {
    if (rig.host.port.GetLastOutputCount() < 20000) rig.host.abort = 1;
  };

  EXPECT_EQ(DownloadFirmware(rig.host), 1);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextAborted});
  ASSERT_FALSE(rig.host.progress.empty());
  EXPECT_LT(rig.host.progress.back().first, image.size());
  EXPECT_TRUE(rig.printer.Report().stopped_reading);
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
}

}  // namespace
