#pragma once
// A port device whose answers a test writes down in advance, for the faults a real device
// cannot be made to show on demand.
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "platform/port_device.h"

struct FakeDeviceScript {
  // Each read takes the front chunk (a chunk larger than the read is split); an empty queue
  // means nothing arrives. readError fails reads with that errno instead.
  std::deque<std::string> reads;
  int readError = 0;
  // Bytes each write takes at most; 0 takes nothing. writeErrors fail that many writes first.
  size_t writeCapacity = static_cast<size_t>(-1);
  int writeErrors = 0;
  int writeErrno = EIO;
  // When not empty, each write takes the front entry: true fails it (after writeErrors).
  std::deque<bool> writeFails;
  // Serial status answers.
  int applyError = 0;
  int queueError = 0;
  uint32_t queuedBytes = 0;
  int modemError = 0;
  uint32_t modemBits = 0;
  int closeErrors = 0;
  // A connection failure not yet reported (PendingFailure); failureQueryError fails the query.
  int pendingFailure = 0;
  int failureQueryError = 0;
  // Runs before every answer about the queue or a pending failure, and after every write:
  // a test lets the printer take bytes, fail, or answer a command there.
  std::function<void(FakeDeviceScript&)> onStatus;
  std::function<void(FakeDeviceScript&, const std::string& bytes)> onWrite;
  // A write that takes fewer bytes than asked spends its whole wait on this clock; a read
  // that brings bytes spends readCostMs on it.
  RecordingClock* spendWaitsOn = nullptr;
  uint32_t readCostMs = 0;

  // What the device saw.
  std::string written;
  std::vector<size_t> writeSizes;
  std::vector<size_t> readSizes;
  std::vector<platform::ReadWait> readWaits;
  std::vector<uint32_t> writeTimeouts;
  std::vector<platform::SerialLine> lines;
  int modemQueries = 0;
  int closes = 0;
};

class FakePortDevice : public platform::PortDevice {
 public:
  explicit FakePortDevice(std::shared_ptr<FakeDeviceScript> script) : s_(std::move(script)) {}

  bool Read(uint8_t* buffer, size_t size, const platform::ReadWait& wait, size_t& got, int& err) override {
    got = 0;
    s_->readSizes.push_back(size);
    s_->readWaits.push_back(wait);
    if (s_->readError != 0) {
      err = s_->readError;
      return false;
    }
    if (s_->reads.empty()) return true;
    if (s_->spendWaitsOn) s_->spendWaitsOn->now += s_->readCostMs;
    std::string& front = s_->reads.front();
    got = std::min(size, front.size());
    std::copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(got), buffer);
    front.erase(0, got);
    if (front.empty()) s_->reads.pop_front();
    return true;
  }

  bool Write(const uint8_t* bytes, size_t size, uint32_t timeoutMs, size_t& written, int& err) override {
    written = 0;
    s_->writeSizes.push_back(size);
    s_->writeTimeouts.push_back(timeoutMs);
    if (s_->writeErrors > 0) {
      --s_->writeErrors;
      err = s_->writeErrno;
      return false;
    }
    if (!s_->writeFails.empty()) {
      const bool fail = s_->writeFails.front();
      s_->writeFails.pop_front();
      if (fail) {
        err = s_->writeErrno;
        return false;
      }
    }
    written = std::min(size, s_->writeCapacity);
    s_->written.append(reinterpret_cast<const char*>(bytes), written);
    if (written < size && s_->spendWaitsOn) s_->spendWaitsOn->now += timeoutMs;
    if (s_->onWrite) s_->onWrite(*s_, std::string(reinterpret_cast<const char*>(bytes), written));
    return true;
  }

  bool ApplySerialLine(const platform::SerialLine& line, int& err) override {
    if (s_->applyError != 0) {
      err = s_->applyError;
      return false;
    }
    s_->lines.push_back(line);
    return true;
  }

  bool OutputQueueBytes(uint32_t& bytes, int& err) override {
    if (s_->onStatus) s_->onStatus(*s_);
    if (s_->queueError != 0) {
      err = s_->queueError;
      return false;
    }
    bytes = s_->queuedBytes;
    return true;
  }

  bool PendingFailure(int& failure, int& err) override {
    if (s_->onStatus) s_->onStatus(*s_);
    failure = 0;
    if (s_->failureQueryError != 0) {
      err = s_->failureQueryError;
      return false;
    }
    failure = s_->pendingFailure;
    return true;
  }

  bool ModemStatus(uint32_t& bits, int& err) override {
    ++s_->modemQueries;
    if (s_->modemError != 0) {
      err = s_->modemError;
      return false;
    }
    bits = s_->modemBits;
    return true;
  }

  bool Close(int& err) override {
    ++s_->closes;
    if (s_->closeErrors > 0) {
      --s_->closeErrors;
      err = EIO;
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<FakeDeviceScript> s_;
};
