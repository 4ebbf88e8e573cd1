/*
 * Caches one serial-device walk for the whole process while at least one KeptSerialDevices object
 * lives. Holds are counted under one mutex, and the cache is dropped when the last hold goes.
 */
#include "platform/kept_serial_devices.h"

#include <mutex>
#include <optional>

namespace platform {
namespace {

struct Keeper {
  std::mutex mutex;
  int holds = 0;
  std::optional<std::vector<SerialDeviceInfo>> kept;
  size_t walks = 0;
};

Keeper& TheKeeper() {
  static Keeper keeper;
  return keeper;
}

}  // namespace

KeptSerialDevices::KeptSerialDevices() {
  Keeper& keeper = TheKeeper();
  const std::lock_guard<std::mutex> lock(keeper.mutex);
  ++keeper.holds;
}

KeptSerialDevices::~KeptSerialDevices() {
  Keeper& keeper = TheKeeper();
  const std::lock_guard<std::mutex> lock(keeper.mutex);
  if (--keeper.holds == 0) keeper.kept.reset();
}

std::vector<SerialDeviceInfo> SerialDevices() {
  Keeper& keeper = TheKeeper();
  const std::lock_guard<std::mutex> lock(keeper.mutex);
  if (keeper.kept) return *keeper.kept;
  ++keeper.walks;
  // The walk runs with the lock held, so concurrent callers wait for one walk instead of each
  // making their own; with no hold, the result is returned but not kept.
  std::vector<SerialDeviceInfo> found = DetectSerialDevices();
  if (keeper.holds > 0) keeper.kept = found;
  return found;
}

bool ForgetKeptSerialDevices() {
  Keeper& keeper = TheKeeper();
  const std::lock_guard<std::mutex> lock(keeper.mutex);
  const bool kept = keeper.kept.has_value();
  keeper.kept.reset();
  return kept;
}

size_t SerialDeviceWalks() {
  Keeper& keeper = TheKeeper();
  const std::lock_guard<std::mutex> lock(keeper.mutex);
  return keeper.walks;
}

}  // namespace platform
