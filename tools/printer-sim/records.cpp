/*
 * Turns the sim's records into text a person reads: names for image endings and event kinds, a
 * one-line description of each event, and two lookups on the report. Describe chooses its wording
 * by event kind and appends the line settings when the event has them. Answers go through
 * AnswerText, which shows 16-bit text by its low bytes. All raw bytes pass through Printable, so
 * control bytes appear as hex. SimReport::Queries maps a query to its counter, and
 * LastSpeedSwitchHonoured judges only the most recent speed switch.
 */
#include <cstdio>

#include "printer_sim.h"

namespace sim {
namespace {

// Bytes as a person reads them: printable characters as they are, the rest as <hh>.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    // Only 0x20 to 0x7E stay as they are; e.g. a carriage return 0x0D becomes <0D> and 0x7F
    // becomes <7F>.
    if (c >= 0x20 && c < 0x7F) {
      text += char(c);
    } else {
      // "<hh>" is four characters plus the terminator, so eight is enough.
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      text += hex;
    }
  }
  return text;
}

// An answer as it reads: 16-bit characters (every second byte zero) are shown as their text.
std::string AnswerText(std::string_view bytes) {
  // Wide only for a non-empty, even-length answer whose every odd-index byte is zero; e.g.
  // 'V','\0','1','\0' shows as "V1" in 16-bit characters, while 'V','1' shows as it is.
  bool wide = !bytes.empty() && bytes.size() % 2 == 0;
  for (size_t i = 1; wide && i < bytes.size(); i += 2) wide = bytes[i] == '\0';
  if (!wide) return "\"" + Printable(bytes) + "\"";
  std::string narrow;
  // Keeps the even-index bytes, because the odd ones are known to be zero.
  for (size_t i = 0; i < bytes.size(); i += 2) narrow += bytes[i];
  return "\"" + Printable(narrow) + "\" in 16-bit characters";
}

std::string Where(const Event& event) {
  // Empty when the event has no line settings, so the description then ends without an " at ..."
  // suffix.
  return event.line ? " at " + Describe(*event.line) : std::string();
}

}  // namespace

const char* ImageEndName(ImageEnd end) {
  switch (end) {
    case ImageEnd::kIdleGap: return "idle gap";
    case ImageEnd::kHostClosed: return "host closed";
    case ImageEnd::kHangUp: return "hang-up";
    case ImageEnd::kStopped: return "stopped";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::kHostOpened: return "host-opened";
    case EventKind::kHostClosed: return "host-closed";
    case EventKind::kQuery: return "query";
    case EventKind::kAnswered: return "answered";
    case EventKind::kSpeedChange: return "speed-change";
    case EventKind::kSpeedChecked: return "speed-checked";
    case EventKind::kReset: return "reset";
    case EventKind::kImageStarted: return "image-started";
    case EventKind::kImageEnded: return "image-ended";
    case EventKind::kXoffSent: return "xoff-sent";
    case EventKind::kXonSent: return "xon-sent";
    case EventKind::kStoppedReading: return "stopped-reading";
    case EventKind::kHungUp: return "hung-up";
  }
  return "?";
}

std::string Describe(const Event& event) {
  switch (event.kind) {
    case EventKind::kHostOpened: return "host opened the line";
    case EventKind::kHostClosed: return "host closed the line";
    case EventKind::kQuery: return std::string(QueryName(*event.query)) + Where(event);
    case EventKind::kAnswered:
      return "answered the " + std::string(QueryName(*event.query)) + ": " + AnswerText(event.bytes);
    case EventKind::kSpeedChange: {
      char code[8];
      // Writes the speed code as two hex digits; e.g. 0x0A gives "0A".
      std::snprintf(code, sizeof code, "%02X", event.speed_code);
      // A baud of zero is written as "an unknown speed" instead of "0 baud".
      return "speed change " + std::string(code) + " to " +
             (event.baud ? std::to_string(event.baud) + " baud" : std::string("an unknown speed")) +
             Where(event);
    }
    case EventKind::kSpeedChecked:
      return std::string("host came back at ") + std::to_string(event.baud) + " baud: speed switch " +
             (event.honoured ? "honoured" : "NOT honoured");
    case EventKind::kReset: return "reset sequence" + Where(event);
    case EventKind::kImageStarted: return "image started" + Where(event);
    case EventKind::kImageEnded:
      // An event without an image_end is worded as an idle gap.
      return "image complete (" + std::string(ImageEndName(event.image_end.value_or(ImageEnd::kIdleGap))) +
             "): " + std::to_string(event.image_length) + " bytes, sha256 " + event.text;
    case EventKind::kXoffSent: return "XOFF sent after " + std::to_string(event.image_length) + " image bytes";
    case EventKind::kXonSent: return "XON sent";
    case EventKind::kStoppedReading:
      return "stopped reading after " + std::to_string(event.image_length) + " image bytes";
    case EventKind::kHungUp: return "hung up after " + std::to_string(event.image_length) + " image bytes";
  }
  // Fallback for a kind the switch does not handle: the kind's short name.
  return EventKindName(event.kind);
}

int SimReport::Queries(Query query) const {
  switch (query) {
    case Query::kBootLoaderRev: return boot_loader_rev_queries;
    case Query::kFlashId: return flash_id_queries;
    case Query::kFirmwareRev: return firmware_rev_queries;
    case Query::kRevision: return revision_queries;
  }
  return 0;
}

std::optional<bool> SimReport::LastSpeedSwitchHonoured() const {
  // No verdict when there was no switch or when the last one is still unchecked; earlier switches
  // never count, even if they were checked.
  if (speed_switches.empty() || !speed_switches.back().checked) return std::nullopt;
  return speed_switches.back().honoured;
}

}  // namespace sim
