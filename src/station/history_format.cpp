/*
 * Turns history records into the listing's forms: an aligned text table, a JSON array, CSV with
 * CRLF line ends, and counts by outcome, reason, firmware and step in text or JSON. The text forms
 * build rows of strings and hand them to Columns, which sizes each column to its widest cell and
 * escapes control characters when the output is a terminal. The statistics first gather everything
 * into a Stats value through Count, whose ordered maps fix the order of each printed group.
 * Medians are then computed per group.
 */
#include "station/history_format.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "common/terminal_text.h"
#include "station/history_steps_json.h"

namespace {

using Json = nlohmann::json;

// Milliseconds shown as seconds with three decimals: 1234 gives "1.234", and 5 gives "0.005".
std::string Seconds(uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

// An absent or empty value shows as a dash, so no table cell is blank.
std::string OrDash(const std::optional<std::string>& text) { return text && !text->empty() ? *text : "-"; }

// The file's own name: the folder makes a column too wide to read.
std::string BaseName(const std::string& path) {
  // Both slash kinds count, so Windows and POSIX paths alike lose their folders.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "2026-12-17T17:56:25.123Z" as "2026-12-17 17:56:25".
std::string ShortTime(const std::string& utc) {
  // Keeps the text up to the seconds, dropping the milliseconds and the 'Z'; text shorter than 19
  // characters is kept whole.
  std::string text = utc.substr(0, 19);
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  return text;
}

std::string Revisions(const HistoryRecord& r) {
  std::string text = OrDash(r.firmwareBefore);
  // The found revision is appended only when a verify read one, giving "before -> found".
  if (r.verifyFound) text += " -> " + *r.verifyFound;
  return text;
}

using Rows = std::vector<std::vector<std::string>>;

// Columns padded to their widest cell; those in `rightAligned` line up on the right.
std::string Columns(const Rows& rows, const std::vector<bool>& rightAligned, bool toTerminal) {
  // Expects at least the header row, and every row with as many cells as the header and as
  // rightAligned has entries.
  std::vector<size_t> widths(rows.front().size(), 0);
  Rows shown = rows;
  for (auto& row : shown)
    for (size_t c = 0; c < row.size(); ++c) {
      // Escaping before measuring makes the widths fit the text that is actually printed.
      if (toTerminal) row[c] = TerminalSafe(row[c], false);
      widths[c] = std::max(widths[c], row[c].size());
    }
  std::string table;
  for (const auto& row : shown) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - row[c].size(), ' ');
      const bool last = c + 1 == row.size();
      // The last cell, when left-aligned, gets no padding so that lines end without spaces; two
      // spaces separate columns.
      line += rightAligned[c] ? pad + row[c] : row[c] + (last ? "" : pad);
      if (!last) line += "  ";
    }
    table += line + "\n";
  }
  return table;
}

// An absent value becomes JSON null rather than a missing key, so every record object has the same
// keys.
Json Nullable(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json RecordJson(const HistoryRecord& r) {
  const Json steps = StepsJson(r.steps);
  return Json{{"id", r.id},
              {"start", r.startUtc},
              {"end", r.endUtc},
              {"station", r.station},
              {"operator", r.operatorName},
              {"version", r.version},
              {"port", r.port},
              {"device", Nullable(r.device)},
              {"usb_identity", Nullable(r.usbIdentity)},
              {"boot_loader_rev", Nullable(r.bootLoaderRev)},
              {"flash_id", Nullable(r.flashId)},
              {"firmware_before", Nullable(r.firmwareBefore)},
              {"verify_expected", Nullable(r.verifyExpected)},
              {"verify_found", Nullable(r.verifyFound)},
              {"file", Nullable(r.file)},
              {"file_size", r.fileSize ? Json(*r.fileSize) : Json(nullptr)},
              {"sha256", Nullable(r.sha256)},
              {"outcome", r.outcome},
              {"reason", r.reason},
              {"bytes_sent", r.bytesSent},
              {"total_ms", r.totalMs},
              {"steps", steps}};
}

std::string CsvField(const std::string& text) {
  // Only fields holding a comma, quote, CR or LF are quoted, and inner quotes are doubled: a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

uint32_t Median(std::vector<uint32_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  // An even count averages the two middle values in 64 bits so that their sum cannot overflow.
  // {10,20,30,40} gives 25, {1,2} gives 1, and the odd {3,1,2} gives 2.
  return values.size() % 2 ? values[mid] : static_cast<uint32_t>((uint64_t{values[mid - 1]} + values[mid]) / 2);
}

// What --history-stats counts; every map in order of its key.
struct Stats {
  std::map<std::string, std::vector<uint32_t>> outcomes;  // outcome -> each record's total_ms
  // Reason to number of records.
  std::map<std::string, size_t> reasons;
  // Firmware found by verify, or kNotVerified, to number of records.
  std::map<std::string, size_t> firmware;
  std::map<std::string, std::vector<uint32_t>> steps;  // step -> each run's total_ms of it
};

// Key for records without a verify result; the JSON statistics turn it back into null.
constexpr char kNotVerified[] = "(not verified)";

Stats Count(const std::vector<HistoryRecord>& records) {
  Stats stats;
  for (const HistoryRecord& r : records) {
    stats.outcomes[r.outcome].push_back(r.totalMs);
    ++stats.reasons[r.reason];
    ++stats.firmware[r.verifyFound ? *r.verifyFound : kNotVerified];
    for (const HistoryStepDuration& step : r.steps) stats.steps[step.step].push_back(step.totalMs);
  }
  return stats;
}

}  // namespace

std::string HistoryTable(const std::vector<HistoryRecord>& records, bool toTerminal) {
  // An empty history is reported as a sentence rather than a header row alone.
  if (records.empty()) return "No flashes on record.\n";
  Rows rows = {{"START (UTC)", "PORT", "OUTCOME", "REASON", "FIRMWARE", "IMAGE", "BYTES", "TIME", "OPERATOR@STATION"}};
  for (const HistoryRecord& r : records) {
    rows.push_back({ShortTime(r.startUtc), r.port, r.outcome, r.reason, Revisions(r), r.file ? BaseName(*r.file) : "-",
                    std::to_string(r.bytesSent), Seconds(r.totalMs) + " s", r.operatorName + "@" + r.station});
  }
  // BYTES and TIME are right-aligned so that their digits line up.
  return Columns(rows, {false, false, false, false, false, false, true, true, false}, toTerminal);
}

std::string HistoryJson(const std::vector<HistoryRecord>& records) {
  Json array = Json::array();
  for (const HistoryRecord& r : records) array.push_back(RecordJson(r));
  // Invalid UTF-8 in a field is replaced instead of making the dump throw.
  return array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string HistoryCsv(const std::vector<HistoryRecord>& records) {
  // Column names and order match the JSON keys, with CRLF line ends.
  std::string csv =
      "id,start,end,station,operator,version,port,device,usb_identity,boot_loader_rev,flash_id,firmware_before,"
      "verify_expected,verify_found,file,file_size,sha256,outcome,reason,bytes_sent,total_ms,steps\r\n";
  for (const HistoryRecord& r : records) {
    std::string steps;
    for (const HistoryStepDuration& step : r.steps) {
      // All steps share one field as space-separated "name=ms" pairs, for example "flash=5300".
      if (!steps.empty()) steps += ' ';
      steps += step.step;
      steps += '=';
      steps += std::to_string(step.totalMs);
    }
    const std::vector<std::string> fields = {
        r.id, r.startUtc, r.endUtc, r.station, r.operatorName, r.version, r.port, r.device.value_or(""),
        r.usbIdentity.value_or(""), r.bootLoaderRev.value_or(""), r.flashId.value_or(""), r.firmwareBefore.value_or(""),
        r.verifyExpected.value_or(""), r.verifyFound.value_or(""), r.file.value_or(""),
        r.fileSize ? std::to_string(*r.fileSize) : "", r.sha256.value_or(""), r.outcome, r.reason,
        std::to_string(r.bytesSent), std::to_string(r.totalMs), steps};
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) line += ',';
      line += CsvField(fields[i]);
    }
    csv += line + "\r\n";
  }
  return csv;
}

std::string HistoryStatsText(const std::vector<HistoryRecord>& records, bool toTerminal) {
  const Stats stats = Count(records);
  std::string text = "Records: " + std::to_string(records.size()) + "\n";
  // With no records only the count is printed, since every table would be a header alone.
  if (records.empty()) return text;
  Rows outcomes = {{"OUTCOME", "COUNT", "MEDIAN TIME"}};
  for (const auto& [outcome, times] : stats.outcomes)
    outcomes.push_back({outcome, std::to_string(times.size()), Seconds(Median(times)) + " s"});
  Rows reasons = {{"REASON", "COUNT"}};
  for (const auto& [reason, count] : stats.reasons) reasons.push_back({reason, std::to_string(count)});
  Rows firmware = {{"FIRMWARE FOUND", "COUNT"}};
  for (const auto& [revision, count] : stats.firmware) firmware.push_back({revision, std::to_string(count)});
  Rows steps = {{"STEP", "RUNS", "MEDIAN TIME"}};
  for (const auto& [step, times] : stats.steps)
    steps.push_back({step, std::to_string(times.size()), Seconds(Median(times)) + " s"});
  // A blank line goes before each of the four tables.
  for (const std::string& table : {Columns(outcomes, {false, true, true}, toTerminal), Columns(reasons, {false, true}, toTerminal),
                                   Columns(firmware, {false, true}, toTerminal), Columns(steps, {false, true, true}, toTerminal)}) {
    text += '\n';
    text += table;
  }
  return text;
}

std::string HistoryStatsJson(const std::vector<HistoryRecord>& records) {
  const Stats stats = Count(records);
  Json outcomes = Json::array(), reasons = Json::array(), firmware = Json::array(), steps = Json::array();
  for (const auto& [outcome, times] : stats.outcomes)
    outcomes.push_back({{"outcome", outcome}, {"count", times.size()}, {"median_ms", Median(times)}});
  for (const auto& [reason, count] : stats.reasons) reasons.push_back({{"reason", reason}, {"count", count}});
  // The placeholder turns back into null, so programs see the same absence as in the record JSON.
  for (const auto& [revision, count] : stats.firmware)
    firmware.push_back({{"firmware", revision == kNotVerified ? Json(nullptr) : Json(revision)}, {"count", count}});
  for (const auto& [step, times] : stats.steps)
    steps.push_back({{"step", step}, {"runs", times.size()}, {"median_ms", Median(times)}});
  const Json all = {{"records", records.size()}, {"outcomes", outcomes}, {"reasons", reasons},
                    {"firmware", firmware}, {"steps", steps}};
  return all.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
