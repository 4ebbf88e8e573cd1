/*
 * Turns the JSON event lines a printer's child writes into that printer's PrinterState, and
 * derives the summary word from that state and the child's end. ApplyEventLine checks each line
 * through ParseEvent, then uses the "event" name to move the phase and copy values through the
 * Take helpers. Those helpers read a key only when its JSON type is right. TaggedEventLine and
 * HungResultLine produce lines for the merged stream, each one line ending in a newline, with
 * invalid UTF-8 replaced rather than thrown on. ResultWord tests the start failure, the hang, a
 * signal and then the outcome, in that order, so the earliest cause decides the word.
 */
#include "station/line_run_state.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Exit statuses above this came from a signal (128 + its number).
constexpr int kSignalledStatus = 128;
// SIGINT and SIGTERM, the same numbers on every system this runs on.
constexpr int kInterruptSignal = 2;
constexpr int kTerminateSignal = 15;

// A missing key and a key holding a number, null or object all read as the empty string.
std::string TextOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unsigned integers pass as they are; any other number goes through double and is cut toward zero,
// so 12.7 gives 12, while a negative value such as -3 gives nothing.
std::optional<uint64_t> CountOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  const double value = it->get<double>();
  return value >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(value)) : std::nullopt;
}

// All three fields are overwritten, so a key missing from this info object clears what an earlier
// event set.
void TakeInfo(PrinterState& printer, const Json& info) {
  if (!info.is_object()) return;
  printer.bootLoaderRev = TextOf(info, "boot_loader_rev");
  printer.firmwareRev = TextOf(info, "firmware_rev");
  printer.flashId = TextOf(info, "flash_id");
}

// verifyMatched keeps its earlier value when "matched" is absent or not a boolean, but verifyFound
// is always overwritten.
void TakeVerify(PrinterState& printer, const Json& verify) {
  if (!verify.is_object()) return;
  const auto matched = verify.find("matched");
  if (matched != verify.end() && matched->is_boolean()) printer.verifyMatched = matched->get<bool>();
  printer.verifyFound = TextOf(verify, "found");
}

// Outcome and reason are always overwritten; bytes and device change only when the event carries
// them, so the count from the last progress event survives a result without "bytes_sent".
void TakeResult(PrinterState& printer, const Json& event) {
  printer.outcome = TextOf(event, "outcome");
  printer.reason = TextOf(event, "reason");
  if (const auto sent = CountOf(event, "bytes_sent")) printer.bytes = *sent;
  if (const std::string device = TextOf(event, "device"); !device.empty()) printer.device = device;
  if (const auto info = event.find("info"); info != event.end()) TakeInfo(printer, *info);
  if (const auto verify = event.find("verify"); verify != event.end()) TakeVerify(printer, *verify);
  if (const auto steps = event.find("steps"); steps != event.end() && steps->is_array()) {
    for (const Json& step : *steps) {
      // Only the first failed step gives the failure text; later failed steps are not looked at.
      if (step.is_object() && TextOf(step, "outcome") == "failed") {
        printer.failureText = TextOf(step, "text");
        break;
      }
    }
  }
}

std::optional<Json> ParseEvent(const std::string& line) {
  // With exceptions turned off, bad JSON yields a discarded value instead of throwing; the checks
  // below also guarantee callers a string "event".
  Json event = Json::parse(line, nullptr, false);
  if (event.is_discarded() || !event.is_object() || !event.contains("event") || !event["event"].is_string())
    return std::nullopt;
  return event;
}

}  // namespace

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::Starting: return "starting";
    case Phase::Querying: return "query";
    case Phase::Flashing: return "flashing";
    case Phase::Pausing: return "pause";
    case Phase::Verifying: return "verify";
    case Phase::Finished: return "done";
  }
  return "";
}

// An event with a name not handled here still answers true: it is an event and changes nothing.
bool ApplyEventLine(PrinterState& printer, const std::string& line) {
  const std::optional<Json> parsed = ParseEvent(line);
  if (!parsed) return false;
  const Json& event = *parsed;
  const std::string name = event["event"].get<std::string>();
  if (name == "start") {
    printer.device = TextOf(event, "device");
    printer.phase = Phase::Querying;
  } else if (name == "status") {
    printer.status = TextOf(event, "text");
  } else if (name == "info") {
    TakeInfo(printer, event);
  } else if (name == "progress") {
    printer.phase = Phase::Flashing;
    // value_or keeps the earlier count when the key is absent or negative.
    printer.bytes = CountOf(event, "bytes").value_or(printer.bytes);
    printer.total = CountOf(event, "total").value_or(printer.total);
    // Unlike bytes and total, the rate is cleared when absent. With total 4096 and bytes 4096 the
    // phase becomes Pausing; with total 0 (not yet known) it stays Flashing.
    printer.bytesPerSecond = CountOf(event, "bytes_per_s");
    // The last block taken: what follows is the final pause.
    if (printer.total > 0 && printer.bytes >= printer.total) printer.phase = Phase::Pausing;
  } else if (name == "verify") {
    printer.phase = Phase::Verifying;
    TakeVerify(printer, event);
  } else if (name == "result") {
    TakeResult(printer, event);
    printer.phase = Phase::Finished;
  }
  return true;
}

std::string TaggedEventLine(const std::string& line, const std::string& port, std::optional<uint64_t> job) {
  std::optional<Json> event = ParseEvent(line);
  // An empty answer tells the caller to write nothing for this line.
  if (!event) return {};
  (*event)["port"] = port;
  if (job) (*event)["job"] = *job;
  // An indent of -1 gives one compact line, and ensure_ascii false keeps UTF-8 as it is.
  return event->dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string HungResultLine(const PrinterState& printer, uint32_t elapsedMs) {
  Json event = {{"v", 1}, {"event", "result"}, {"t_ms", elapsedMs}, {"port", printer.port}};
  // null rather than an empty string when the child never named its device.
  event["device"] = printer.device.empty() ? Json(nullptr) : Json(printer.device);
  event["outcome"] = "failed";
  event["reason"] = "hung";
  event["bytes_sent"] = printer.bytes;
  return event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string ResultWord(const PrinterState& printer) {
  if (!printer.startFailure.empty()) return "not started";
  if (printer.hung) return "hung";
  // A status of exactly 128, or the -1 of a child that never started, is no signal. 139 gives
  // signal 11 and "crashed (signal 11)"; 130 gives signal 2 and "interrupted".
  if (printer.exitStatus && *printer.exitStatus > kSignalledStatus) {
    const int signal = *printer.exitStatus - kSignalledStatus;
    // Ended by the interrupt we handed on while it was not downloading (or by a second one).
    if (signal == kInterruptSignal || signal == kTerminateSignal) return "interrupted";
    return "crashed (signal " + std::to_string(signal) + ")";
  }
  if (printer.outcome.empty()) return "no result";
  // A failed result without a reason code falls back to its outcome word, "failed".
  if (printer.outcome != "ok") return printer.reason.empty() ? printer.outcome : printer.reason;
  return "ok";
}

bool Passed(const PrinterState& printer) { return ResultWord(printer) == "ok"; }
