#pragma once
// One job on record: which printer got which image, when, by whom, and how it went.
// Plain data, shared by every history store.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HistoryStepDuration {
  std::string step;  // reset, port_setup, handshake, info, flash, verify
  uint32_t totalMs = 0;
  uint32_t queryMs = 0;
  uint32_t transferMs = 0;
  uint32_t pauseMs = 0;
};

struct HistoryRecord {
  std::string id;         // 32 lower-case hex digits, random, made when the job starts
  std::string startUtc;   // ISO 8601 UTC with milliseconds: 2026-12-17T17:56:25.123Z
  std::string endUtc;
  std::string station;    // host name
  std::string operatorName;  // user name
  std::string version;    // program version
  std::string port;
  std::optional<std::string> device;       // the device or endpoint the port maps to
  std::optional<std::string> usbIdentity;  // serial number, else USB port path
  std::optional<std::string> bootLoaderRev;
  std::optional<std::string> flashId;
  std::optional<std::string> firmwareBefore;
  std::optional<std::string> verifyExpected;
  std::optional<std::string> verifyFound;
  std::optional<std::string> file;      // boot file path
  std::optional<uint64_t> fileSize;
  std::optional<std::string> sha256;    // lower-case hex
  std::string outcome;    // ok, failed, aborted
  std::string reason;     // the run's reason code ("ok" when it succeeded)
  uint64_t bytesSent = 0;  // bytes of the boot file the printer took
  uint32_t totalMs = 0;    // the whole job, start to end
  std::vector<HistoryStepDuration> steps;
};

// Outcome words as stored.
inline constexpr const char* kOutcomeOk = "ok";
inline constexpr const char* kOutcomeFailed = "failed";
inline constexpr const char* kOutcomeAborted = "aborted";
