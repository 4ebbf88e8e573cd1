/*
 * Writes one NDJSON event line; ordered_json keeps the keys in insertion order, and the replace
 * handler substitutes invalid UTF-8 in the port or identity instead of throwing.
 */
#include "station/watch_events.h"

#include <nlohmann/json.hpp>

#include "app/ndjson_events.h"

std::string PresenceEventLine(bool arrived, uint32_t tMs, const std::string& port, const std::string& usbIdentity) {
  nlohmann::ordered_json event = {{"v", kEventSchemaVersion},
                                  {"event", arrived ? "printer_arrived" : "printer_left"},
                                  {"t_ms", tMs},
                                  {"port", port}};
  if (!usbIdentity.empty()) event["usb_identity"] = usbIdentity;
  return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
