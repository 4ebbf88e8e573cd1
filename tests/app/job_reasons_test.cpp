// Each way a job ends, as the step result names it: the jobs against the simulated printer,
// with the pauses recorded instead of taken.
#include <gtest/gtest.h>

#include <functional>

#include "app/run_recorder.h"
#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/sim_rig.h"

namespace {

struct Row {
  const char* name;
  std::function<void(sim::SimConfig&)> printer;
  std::string image;  // the boot file; empty: verify 2.18 instead of a flash
  RunReason reason;
  std::optional<std::string> found;  // the revision the verify event names
};

TEST(JobReasons, EachEndOfAJobIsNamed) {
  const Row rows[] = {
      {"flash done", [](sim::SimConfig&) {}, PatternBytes(2500), RunReason::Ok, std::nullopt},
      {"empty boot file", [](sim::SimConfig&) {}, std::string(), RunReason::FileEmpty, std::nullopt},
      {"printer hangs up", [](sim::SimConfig& c) { c.faults.hangup_after = 30000; }, PatternBytes(400000),
       RunReason::TransferFailed, std::nullopt},
      {"no flash id", [](sim::SimConfig& c) { c.faults.answer[sim::Query::kFlashId].unanswered = true; },
       PatternBytes(10), RunReason::NoAnswer, std::nullopt},
      {"revision matches", [](sim::SimConfig&) {}, "", RunReason::Ok, "2.18"},
      {"revision differs", [](sim::SimConfig& c) { c.answers.revision = "2.19b"; }, "", RunReason::RevisionMismatch,
       "2.19b"},
      {"no revision", [](sim::SimConfig& c) { c.answers.revision_text = "REV:ABCD 2.18\r\n"; }, "",
       RunReason::RevisionUnreadable, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimConfig config;
    row.printer(config);
    config.keep_bytes = 1 << 20;
    SimRig rig(config);
    rig.StartPty();
    rig.host.settings.SetSpeedIndex(0);
    RunRecorder recorder;
    rig.host.events = &recorder;
    const bool flash = !row.image.empty() || std::string(row.name) == "empty boot file";
    recorder.BeginStep(flash ? "flash" : "verify");
    int answer = 0;
    if (flash) {
      rig.UseBootFile(row.image);
      answer = DownloadFirmware(rig.host);
    } else {
      rig.host.settings.SetPortName(u"COM7");
      answer = VerifyFirmwareRevision(rig.host, u"2.18");
    }
    const StepResult step = recorder.EndStep(answer != 0);
    EXPECT_EQ(ReasonCode(step.reason), std::string(ReasonCode(row.reason)));
    EXPECT_FALSE(rig.host.port.IsOpen());
    if (flash) {
      // Each exchange of the information query pauses 100 ms (two of them before the flash id
      // goes unanswered); every pause of the step is counted.
      EXPECT_GE(step.queryMs, 200u);
      EXPECT_EQ(step.pauseMs, rig.clock.TotalSleptMs());
    }
    if (row.reason == RunReason::Ok && flash) {
      EXPECT_EQ(step.bytesSent, row.image.size());
      EXPECT_EQ(step.fileSize, row.image.size());
      ASSERT_TRUE(recorder.Summary().info.has_value());
      EXPECT_EQ(recorder.Summary().info->flashId, "28F160");
    }
    if (row.found) {
      ASSERT_TRUE(recorder.Summary().verify.has_value());
      EXPECT_EQ(recorder.Summary().verify->found, *row.found);
      EXPECT_EQ(recorder.Summary().verify->matched, row.reason == RunReason::Ok);
    } else {
      EXPECT_FALSE(recorder.Summary().verify.has_value());
    }
  }
}

}  // namespace
