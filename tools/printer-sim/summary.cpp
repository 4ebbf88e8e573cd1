/*
 * Judges the newest received image against an expected length and digest, and writes the report as
 * JSON by hand. Judge compares only that last image; with nothing expected it only describes what
 * arrived. ReportJson writes the fields in a fixed order with two-space indentation. Every string
 * goes through Quote. Missing line settings and an unchecked last speed switch are written as
 * null.
 */
#include "summary.h"

#include <cstdio>

namespace sim {
namespace {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Bool(bool value) { return value ? "true" : "false"; }

std::string LineJson(const std::optional<LineSettings>& line) {
  return line ? Quote(Describe(*line)) : "null";
}

}  // namespace

Verdict Judge(const SimReport& report, const std::optional<ExpectedImage>& expected) {
  Verdict verdict;
  std::optional<ImageRecord> image;
  // Earlier images appear in the JSON but are not compared.
  if (!report.images.empty()) image = report.images.back();
  std::string got = image ? std::to_string(image->length) + " bytes, sha256 " + image->sha256_hex : "";
  if (!expected) {
    verdict.line = image ? "image received: " + got : "no image received";
    return verdict;
  }
  std::string want = std::to_string(expected->length) + " bytes, sha256 " + expected->sha256_hex;
  // With no finished image, the message says whether one is still coming in, with its byte count,
  // or whether nothing arrived.
  if (!image) {
    verdict.ok = false;
    verdict.line = report.image_in_progress
                       ? "image MISMATCH: incomplete after " + std::to_string(report.image_bytes_so_far) +
                             " bytes; expected " + want
                       : "image MISMATCH: nothing received; expected " + want;
    return verdict;
  }
  // Both length and digest must match.
  verdict.ok = image->length == expected->length && image->sha256_hex == expected->sha256_hex;
  verdict.line = verdict.ok ? "image OK: " + got : "image MISMATCH: received " + got + "; expected " + want;
  return verdict;
}

std::string ReportJson(const SimReport& report, const std::string& where, const Verdict& verdict) {
  std::string json = "{\n";
  json += "  \"line\": " + Quote(where) + ",\n";
  json += "  \"verdict\": " + Quote(verdict.line) + ",\n";
  json += "  \"ok\": " + Bool(verdict.ok) + ",\n";
  json += "  \"images\": [";
  for (size_t i = 0; i < report.images.size(); ++i) {
    const ImageRecord& image = report.images[i];
    // A comma goes before every entry but the first, so the list stays valid JSON.
    json += std::string(i ? "," : "") + "\n    {\"length\": " + std::to_string(image.length) +
            ", \"sha256\": " + Quote(image.sha256_hex) + ", \"ended_by\": " + Quote(ImageEndName(image.ended_by)) +
            ", \"line\": " + LineJson(image.line) + ", \"started_ms\": " + std::to_string(image.started_ms) +
            ", \"ended_ms\": " + std::to_string(image.ended_ms) + "}";
  }
  // An empty list closes on the same line, as [].
  json += report.images.empty() ? "],\n" : "\n  ],\n";
  json += "  \"image_in_progress\": " + Bool(report.image_in_progress) + ",\n";
  json += "  \"bytes_received\": " + std::to_string(report.bytes_received) + ",\n";
  json += "  \"queries\": {\"boot_loader_rev\": " + std::to_string(report.boot_loader_rev_queries) +
          ", \"flash_id\": " + std::to_string(report.flash_id_queries) +
          ", \"firmware_rev\": " + std::to_string(report.firmware_rev_queries) +
          ", \"revision\": " + std::to_string(report.revision_queries) + "},\n";
  json += "  \"resets\": " + std::to_string(report.resets) + ",\n";
  json += "  \"speed_switches\": [";
  for (size_t i = 0; i < report.speed_switches.size(); ++i) {
    const SpeedSwitch& change = report.speed_switches[i];
    char code[8];
    // The speed code is written as a two-digit hex string, e.g. "0A".
    std::snprintf(code, sizeof code, "%02X", change.code);
    json += std::string(i ? ", " : "") + "{\"code\": " + Quote(code) +
            ", \"requested_baud\": " + std::to_string(change.requested_baud) +
            ", \"checked\": " + Bool(change.checked) + ", \"seen_baud\": " + std::to_string(change.seen_baud) +
            ", \"honoured\": " + Bool(change.honoured) + "}";
  }
  json += "],\n";
  std::optional<bool> honoured = report.LastSpeedSwitchHonoured();
  // null when there was no switch or the last one was never checked.
  json += "  \"speed_switch_honoured\": " + (honoured ? Bool(*honoured) : std::string("null")) + ",\n";
  json += "  \"sessions\": " + std::to_string(report.sessions) + ",\n";
  json += "  \"xoff_bursts\": " + std::to_string(report.xoff_bursts) + ",\n";
  json += "  \"stopped_reading\": " + Bool(report.stopped_reading) + ",\n";
  json += "  \"hung_up\": " + Bool(report.hung_up) + "\n";
  json += "}\n";
  return json;
}

}  // namespace sim
