// The run's abort request (an interrupt) in each phase of a job: the job stops at its next
// check, says what an abort means to it, closes the port and notes the abort; a download
// never reports DONE for a run the operator ended.
#include <gtest/gtest.h>

#include "protocol/download_protocol.h"
#include "protocol/protocol_texts.h"
#include "protocol/sim_rig.h"

namespace {

// Requests the abort when a pause of `ms` is asked for the `nth` time, as a signal arriving
// during it would.
class AbortingClock : public SimClock {
 public:
  AbortingClock(uint32_t ms, int nth) : ms_(ms), left_(nth) {}
  void SleepMs(uint32_t ms) override {
    SimClock::SleepMs(ms);
    if (ms == ms_ && --left_ == 0) RequestRunAbort();
  }

 private:
  uint32_t ms_;
  int left_;
};

class FailureLog : public RunEvents {
 public:
  void Failure(RunReason reason) override { reasons.push_back(reason); }
  std::vector<RunReason> reasons;
};

struct AbortRequestCleared {
  ~AbortRequestCleared() { ClearRunAbort(); }
};

struct PhaseCase {
  const char* name;
  uint32_t pauseMs;  // the pause the abort arrives in ...
  int nth;           // ... the n-th time it is asked for
  int result;
  bool imageStarted;  // bytes of the image reached the printer
};
void PrintTo(const PhaseCase& row, std::ostream* out) { *out << row.name; }

const PhaseCase kPhases[] = {
    {"InformationQuery", 100, 1, 0, false},
    {"PauseAfterTheQuery", 200, 1, 0, false},
    {"StartCheck", 100, 4, 0, false},
    {"SpeedSwitch", 800, 1, 0, false},
    {"Transfer", 150, 3, 1, true},
    {"FinalPause", 5000, 1, 1, true},
};

class DownloadAbortedIn : public testing::TestWithParam<PhaseCase> {};

TEST_P(DownloadAbortedIn, EndsAbortedWithThePortClosedAndNeverDone) {
  const PhaseCase& row = GetParam();
  AbortRequestCleared cleared;
  SimRig rig(sim::SimConfig{}, false);
  AbortingClock clock(row.pauseMs, row.nth);
  ScopedClock scoped(clock);
  FailureLog log;
  rig.host.events = &log;
  rig.StartPty();
  rig.host.settings.SetSpeedIndex(3);
  rig.host.settings.SetXonXoff(1);
  const std::string image = PatternBytes(100000);
  rig.UseBootFile(image);

  EXPECT_EQ(DownloadFirmware(rig.host), row.result);
  EXPECT_EQ(rig.host.Messages(), std::vector<Text>{kTextAborted});
  ASSERT_FALSE(log.reasons.empty());
  EXPECT_EQ(log.reasons.back(), RunReason::Aborted);
  EXPECT_EQ(rig.host.busy, 0);
  EXPECT_FALSE(rig.host.port.IsOpen());
  const sim::SimReport report = rig.printer.Report();
  const bool started = !report.images.empty() || report.image_in_progress;
  EXPECT_EQ(started, row.imageStarted);
  if (std::string(row.name) == "Transfer") {
    ASSERT_TRUE(rig.printer.WaitForImage(std::chrono::seconds(20)));
    EXPECT_LT(rig.printer.Report().images.back().length, image.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, DownloadAbortedIn, testing::ValuesIn(kPhases),
                         [](const testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

// The revision check and the information query end without a verdict and without a message of
// their own: what the printer sent while the waits were cut short is no answer.
TEST(JobsAborted, RevisionCheckAndInformationQueryGiveNoVerdict) {
  struct Row {
    const char* name;
    std::function<int(FakeHost&)> job;
  } rows[] = {
      {"verify", [](FakeHost& host) { return VerifyFirmwareRevision(host, u"2.18"); }},
      {"info", [](FakeHost& host) { return GetPrinterInformation(host); }},
  };
  for (const Row& row : rows) {
    AbortRequestCleared cleared;
    SimRig rig(sim::SimConfig{}, false);
    AbortingClock clock(100, 1);
    ScopedClock scoped(clock);
    FailureLog log;
    rig.host.events = &log;
    rig.StartPty();
    rig.host.settings.SetPortName(u"COM7");

    EXPECT_EQ(row.job(rig.host), 0) << row.name;
    EXPECT_TRUE(rig.host.Messages().empty()) << row.name;
    EXPECT_EQ(log.reasons, std::vector<RunReason>{RunReason::Aborted}) << row.name;
    EXPECT_FALSE(rig.host.port.IsOpen()) << row.name;
    EXPECT_TRUE(rig.host.firmwareRev.empty()) << row.name;
  }
}

}  // namespace
