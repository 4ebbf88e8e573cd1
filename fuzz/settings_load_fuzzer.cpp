// Feeds arbitrary settings file images to the settings parser: it must never read past the
// image or crash, whatever the length words say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that AddressSanitizer catches a read of even one byte past it.
  std::vector<uint8_t> image(data, data + size);
  SettingsStore store;
  if (store.Parse(image.data(), image.size())) {
    // A file that loads must save to a file that loads again ...
    const std::string again = store.Serialize();
    SettingsStore second;
    if (!second.Parse(reinterpret_cast<const uint8_t*>(again.data()), again.size())) __builtin_trap();
    // ... and saving what was loaded from a saved file changes nothing.
    if (second.Serialize() != again) __builtin_trap();
  }
  store.NetworkPortsText();
  return 0;
}
