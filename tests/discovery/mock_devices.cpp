/*
 * Wraps an umockdev testbed that lives exactly as long as the object. The constructor creates it
 * and the destructor drops its reference, so devices added from data files disappear with the
 * object. Load failures become exceptions carrying the GLib message. PreloadActive scans the
 * process's memory map for the preload library.
 */
#include "discovery/mock_devices.h"

#include <umockdev.h>

#include <fstream>
#include <stdexcept>

MockDevices::MockDevices() : testbed_(umockdev_testbed_new()) {}

MockDevices::~MockDevices() { g_object_unref(testbed_); }

void MockDevices::AddFromDataFile(const std::string& name) {
  const std::string path = std::string(DISCOVERY_DATA_DIR) + "/" + name;
  GError* error = nullptr;
  // The message is copied before the GError is cleared, with a fallback text when no error was
  // set.
  if (!umockdev_testbed_add_from_file(testbed_, path.c_str(), &error)) {
    const std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not load " + path + ": " + message);
  }
}

std::string MockDevices::DevPath(const std::string& node) const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string path = std::string(root) + "/dev/" + node;
  // The root string is allocated by GLib, so it is freed once it has been copied into path.
  g_free(root);
  return path;
}

bool MockDevices::PreloadActive() {
  // The library's own test answers only once a testbed exists; the mapping tells at once.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libumockdev-preload") != std::string::npos) return true;
  }
  return false;
}
