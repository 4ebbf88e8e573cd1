#pragma once
// A printer-sim on a pty (linked as COM7 under a temporary PROGRAMDATA) or on 127.0.0.1, a
// FakeHost pointed at it, a clock that records pauses instead of taking them, and boot files.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/io_comm.h"
#include "common/clock.h"
#include "printer_sim.h"
#include "protocol/fake_host.h"
#include "support/temp_dir.h"

inline constexpr int kSimComNumber = 7;

// Deterministic, varied bytes (no run of one value), so that a lost or repeated block shows.
inline std::string PatternBytes(size_t size, uint32_t seed = 1) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// What the information query puts on the wire.
inline const std::string kInformationQueryBytes = Bytes({0x00, 0x02, 0x42, 0x02, 0x45, 0x02, 0x4B});
inline const std::string kBootLoaderQueryBytes = Bytes({0x00, 0x02, 0x42});

// Records pauses instead of taking them; over TCP it also lets a moment of real time pass at
// each one (at most 20 ms), since the printer's side runs in real time: what the host waits
// for at a pause, the printer taking the bytes on their way, must be able to happen.
class SimClock : public RecordingClock {
 public:
  void SleepMs(uint32_t ms) override {
    RecordingClock::SleepMs(ms);
    if (realMsLimit > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, realMsLimit)));
  }
  uint32_t realMsLimit = 0;
};

class SimRig {
  // Every download here closes the port at its end, which ends the image; a gap between two
  // blocks on a loaded machine must not cut it in two.
  static sim::SimConfig WithPatientGap(sim::SimConfig config) {
    if (config.idle_gap_ms == sim::SimConfig{}.idle_gap_ms) config.idle_gap_ms = 10000;
    return config;
  }

 public:
  explicit SimRig(sim::SimConfig config = {}, bool recordPauses = true) : printer(WithPatientGap(std::move(config))) {
    ResetTransferRecovery();
    if (recordPauses) scopedClock_.emplace(clock);
  }

  // The printer on a pty, reached as COM7 (or under another of its names).
  void StartPty(const Text& portName = u"COM7") {
    printer.StartPty(programData.path(), kSimComNumber);
    host.controls[kHostPortSelector] = portName;
  }
  // The printer on 127.0.0.1, reached by its address.
  void StartTcp() {
    clock.realMsLimit = 20;
    const uint16_t port = printer.StartTcp();
    host.controls[kHostPortSelector] = FromUtf8("127.0.0.1:" + std::to_string(port));
  }

  // Writes a boot file and puts its path into the dialog's file box.
  std::string UseBootFile(const std::string& bytes, const std::string& name = "image.bot") {
    const std::string path = files / name;
    WriteFileBytes(path, bytes);
    host.controls[kHostBootFile] = FromUtf8(path);
    return path;
  }

  // Everything the printer received after the information query (and the start check).
  std::string ReceivedAfter(size_t prefixBytes) const {
    const std::string all = printer.Received();
    return all.size() > prefixBytes ? all.substr(prefixBytes) : std::string();
  }

  // The image the printer took, once the host has closed the line.
  sim::ImageRecord WaitForImage() {
    EXPECT_TRUE(printer.WaitForImage(std::chrono::seconds(20)));
    const auto images = printer.Report().images;
    return images.empty() ? sim::ImageRecord{} : images.back();
  }

  size_t CountSleeps(uint32_t ms) const {
    size_t n = 0;
    for (uint32_t s : clock.sleeps) n += s == ms;
    return n;
  }

  ScopedProgramData programData;
  TempDir files;
  SimClock clock;
  sim::PrinterSim printer;
  FakeHost host;

 private:
  std::optional<ScopedClock> scopedClock_;
};
