/*
 * RunRecorder passes every RunEvents call on to the sink it was given, or to NoRunEvents() when
 * given none, and keeps the parts each step needs. BeginStep opens a StepResult and notes the tick
 * and the pauses counted so far. The events that follow fill that step in, and EndStep closes it
 * and appends it to the summary. Info and Verify go to the summary itself, so they are kept even
 * outside a step.
 */
#include "app/run_recorder.h"

RunRecorder::RunRecorder(RunEvents* forward)
    : forward_(forward ? *forward : NoRunEvents()), meter_(ActiveClock()), meterInForce_(meter_) {}

void RunRecorder::BeginStep(std::string name) {
  // A step that was begun and never ended is dropped here without reaching the summary.
  current_.emplace();
  current_->step = std::move(name);
  // A failure noted before this step must not decide it.
  noted_.reset();
  stepStartTick_ = TickMs();
  stepStartSlept_ = meter_.Slept();
}

const StepResult& RunRecorder::EndStep(bool succeeded, RunReason fallback) {
  // With no open step, EndStep opens one named "job" that starts now, so its totalMs is about
  // zero.
  if (!current_) BeginStep("job");
  StepResult& step = *current_;
  // A noted failure wins even over succeeded == true; with no note, false gives fallback.
  step.reason = noted_ ? *noted_ : succeeded ? RunReason::Ok : fallback;
  step.totalMs = TickMs() - stepStartTick_;
  // Only sleeps that go through meter_ are counted.
  step.pauseMs = static_cast<uint32_t>(meter_.Slept() - stepStartSlept_);
  summary_.steps.push_back(step);
  current_.reset();
  noted_.reset();
  // The reference points into the steps vector and holds only until the next EndStep appends.
  return summary_.steps.back();
}

void RunRecorder::Status(const Text& text) { forward_.Status(text); }

void RunRecorder::Message(const Text& text, bool boxShown) {
  // Only the last message of a step is kept; messages between steps are forwarded only.
  if (current_) current_->text = ToUtf8(text);
  forward_.Message(text, boxShown);
}

void RunRecorder::Question(const Text& text, bool yes, const char* answeredBy) {
  forward_.Question(text, yes, answeredBy);
}

void RunRecorder::Info(const Text& bootLoaderRev, const Text& firmwareRev, const Text& flashId) {
  summary_.info = PrinterTexts{ToUtf8(bootLoaderRev), ToUtf8(firmwareRev), ToUtf8(flashId)};
  forward_.Info(bootLoaderRev, firmwareRev, flashId);
}

void RunRecorder::Progress(uint64_t taken, uint64_t total) {
  if (current_) {
    current_->bytesSent = taken;
    current_->fileSize = total;
  }
  forward_.Progress(taken, total);
}

void RunRecorder::SpeedSwitch(uint32_t fromBaud, uint32_t toBaud, bool ok) {
  forward_.SpeedSwitch(fromBaud, toBaud, ok);
}

void RunRecorder::Verify(const Text& expected, const Text& found, bool matched) {
  summary_.verify = VerifyRecord{ToUtf8(expected), ToUtf8(found), matched};
  forward_.Verify(expected, found, matched);
}

void RunRecorder::Failure(RunReason reason) {
  noted_ = reason;
  forward_.Failure(reason);
}

void RunRecorder::Duration(RunPhase phase, uint32_t ms) {
  // Every phase other than Query counts as transfer time.
  if (current_) (phase == RunPhase::Query ? current_->queryMs : current_->transferMs) += ms;
  forward_.Duration(phase, ms);
}
