/*
 * Turns run events into NDJSON lines. Each object begins with the schema version, the event name
 * and the milliseconds since construction, and every line goes with its kind to a line writer.
 * Progress counts are thinned to one per kProgressIntervalMs within a transfer, except that a
 * count reaching the total always goes out. A thinned count is held and sent before the next event
 * that is neither progress nor status. Repeats of the same status text are suppressed.
 * ForDescriptor connects the writer to an EventLineQueue that the events object owns.
 */
#include "app/ndjson_events.h"

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/diagnostics.h"
#include "platform/descriptor_output.h"

using Json = nlohmann::ordered_json;

namespace {

// A few progress events a second are plenty for a reader; the last one always goes out.
constexpr uint32_t kProgressIntervalMs = 250;

std::string Utf8(const Text& text) { return ToUtf8(text); }

template <typename T>
Json Optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json StepJson(const StepResult& step) {
  Json out;
  out["step"] = step.step;
  out["outcome"] = step.ok() ? "ok" : "failed";
  // A successful step carries a null reason, so readers can test reason alone.
  out["reason"] = step.ok() ? Json(nullptr) : Json(ReasonCode(step.reason));
  out["text"] = step.text;
  out["bytes_sent"] = step.bytesSent;
  out["file_size"] = step.fileSize;
  out["duration_ms"] = step.totalMs;
  out["query_ms"] = step.queryMs;
  out["transfer_ms"] = step.transferMs;
  out["pause_ms"] = step.pauseMs;
  return out;
}

}  // namespace

NdjsonEvents::NdjsonEvents(std::function<void(const std::string&)> writeLine)
    : NdjsonEvents(LineWriter([write = std::move(writeLine)](const std::string& line, EventLineKind) { write(line); })) {}

NdjsonEvents::NdjsonEvents(LineWriter writeLine) : writeLine_(std::move(writeLine)), startTick_(TickMs()) {}

std::unique_ptr<NdjsonEvents> NdjsonEvents::ForDescriptor(int fd) {
  auto queue = std::make_unique<EventLineQueue>(fd);
  auto events = std::make_unique<NdjsonEvents>(queue->Writer());
  // Writer() captures the queue's address, and queue_ is declared first, so it outlives writeLine_
  // when the events object is destroyed.
  events->queue_ = std::move(queue);
  return events;
}

void NdjsonEvents::Emit(const char* name, const Json& fields, EventLineKind kind) {
  if (held_ && kind != EventLineKind::Progress && kind != EventLineKind::Status) {
    // A copy is taken because EmitProgress resets held_ before using the values.
    const HeldProgress held = *held_;
    EmitProgress(held.taken, held.total, held.tick);
  }
  Json event;
  event["v"] = kEventSchemaVersion;
  event["event"] = name;
  // Unsigned subtraction keeps the offset right when the tick counter wraps.
  event["t_ms"] = TickMs() - startTick_;
  // ordered_json keeps insertion order, so v, event and t_ms stay first; a field of the same name
  // replaces them.
  for (const auto& [key, value] : fields.items()) event[key] = value;
  // Texts come from files, devices and printers: a bad sequence is replaced, never fatal.
  writeLine_(event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", kind);
}

void NdjsonEvents::Start(const RunStart& start) {
  Emit("start", {{"version", start.version},
                 {"port", start.port},
                 {"device", Optional(start.device)},
                 {"file", Optional(start.file)},
                 {"file_size", Optional(start.fileSize)},
                 {"sha256", Optional(start.sha256)}});
}

void NdjsonEvents::Result(const RunSummary& summary) {
  Json steps = Json::array();
  uint64_t bytesSent = 0;
  for (const auto& step : summary.steps) {
    steps.push_back(StepJson(step));
    // The result's bytes_sent is the sum over every step.
    bytesSent += step.bytesSent;
  }
  const RunReason reason = summary.reason();
  Json info(nullptr);
  if (summary.info) {
    info = {{"boot_loader_rev", summary.info->bootLoaderRev},
            {"firmware_rev", summary.info->firmwareRev},
            {"flash_id", summary.info->flashId}};
  }
  Json verify(nullptr);
  if (summary.verify) {
    verify = {{"expected", summary.verify->expected},
              {"found", summary.verify->found},
              {"matched", summary.verify->matched}};
  }
  Emit("result", {{"port", summary.port},
                  {"device", Optional(summary.device)},
                  {"outcome", reason == RunReason::Ok ? "ok" : "failed"},
                  {"reason", reason == RunReason::Ok ? Json(nullptr) : Json(ReasonCode(reason))},
                  {"bytes_sent", bytesSent},
                  {"info", info},
                  {"verify", verify},
                  {"steps", steps}},
       EventLineKind::Final);
}

void NdjsonEvents::Exit(int status, const char* exitCodes) {
  Emit("exit", {{"status", status}, {"exit_codes", exitCodes}}, EventLineKind::Final);
}

void NdjsonEvents::Status(const Text& text) {
  // A block's progress text repeats until the percent moves.
  if (anyStatus_ && text == lastStatus_) return;
  anyStatus_ = true;
  lastStatus_ = text;
  Emit("status", {{"text", Utf8(text)}}, EventLineKind::Status);
}

void NdjsonEvents::Message(const Text& text, bool boxShown) {
  Emit("message", {{"text", Utf8(text)}, {"box", boxShown}});
}

void NdjsonEvents::Question(const Text& text, bool yes, const char* answeredBy) {
  Emit("question", {{"text", Utf8(text)}, {"answer", yes ? "yes" : "no"}, {"answered_by", answeredBy}});
}

void NdjsonEvents::Info(const Text& bootLoaderRev, const Text& firmwareRev, const Text& flashId) {
  Emit("info", {{"boot_loader_rev", Utf8(bootLoaderRev)},
                {"firmware_rev", Utf8(firmwareRev)},
                {"flash_id", Utf8(flashId)}});
}

void NdjsonEvents::Progress(uint64_t taken, uint64_t total) {
  const uint32_t now = TickMs();
  // A count that goes back is the next transfer.
  if (!progressStarted_ || taken < lastSeenTaken_) {
    progressStarted_ = true;
    progressEmitted_ = false;
    progressStartTick_ = now;
  }
  lastSeenTaken_ = taken;
  // A newer count replaces any held one.
  held_.reset();
  if (progressEmitted_ && taken == lastEmittedTaken_) return;
  // Example: after an emission at tick 1000, a count at 1100 below total is held; a count at 1260,
  // or one equal to total, is emitted.
  if (progressEmitted_ && taken < total && now - lastProgressTick_ < kProgressIntervalMs) {
    held_ = HeldProgress{taken, total, now};
    return;
  }
  EmitProgress(taken, total, now);
}

void NdjsonEvents::EmitProgress(uint64_t taken, uint64_t total, uint32_t tick) {
  held_.reset();
  progressEmitted_ = true;
  lastProgressTick_ = tick;
  lastEmittedTaken_ = taken;
  const uint32_t elapsed = tick - progressStartTick_;
  // Example: 50000 bytes with 2000 ms elapsed since the transfer's first count gives 25000. The
  // first count itself has elapsed 0 and gives null.
  const Json rate = elapsed > 0 ? Json(taken * 1000 / elapsed) : Json(nullptr);
  Emit("progress", {{"bytes", taken}, {"total", total}, {"bytes_per_s", rate}}, EventLineKind::Progress);
}

void NdjsonEvents::SpeedSwitch(uint32_t fromBaud, uint32_t toBaud, bool ok) {
  Emit("speed_switch", {{"from_baud", fromBaud}, {"to_baud", toBaud}, {"ok", ok}});
}

void NdjsonEvents::Verify(const Text& expected, const Text& found, bool matched) {
  Emit("verify", {{"expected", Utf8(expected)}, {"found", Utf8(found)}, {"matched", matched}});
}

std::function<void(const std::string&)> DescriptorLineWriter(int fd) {
  // The flag is shared so every copy of the returned function stops after the first failure.
  auto failed = std::make_shared<bool>(false);
  return [fd, failed](const std::string& line) {
    if (*failed) return;
    int err = 0;
    if (!platform::WriteAllToDescriptor(fd, line, err)) {
      *failed = true;
      Diagnose("event stream (descriptor " + std::to_string(fd) + "): cannot write: " + ReasonText(err));
    }
  };
}
