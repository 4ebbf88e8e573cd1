#pragma once
// An umockdev testbed for the test's lifetime: the emulated /sys and /dev that udev and the
// device namespace see. Needs the test program to run with libumockdev-preload loaded.
#include <string>

struct _UMockdevTestbed;

class MockDevices {
 public:
  MockDevices();
  ~MockDevices();
  MockDevices(const MockDevices&) = delete;
  MockDevices& operator=(const MockDevices&) = delete;

  // Adds the devices of an umockdev description file (tests/discovery/data/<name>).
  void AddFromDataFile(const std::string& name);
  // Where the emulated /dev lives: a test may put its own node at DevPath("usb/lp0").
  std::string DevPath(const std::string& node) const;

  // Whether libumockdev-preload is loaded into this process.
  static bool PreloadActive();

 private:
  _UMockdevTestbed* testbed_;
};
