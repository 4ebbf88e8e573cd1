// The fuzz target's seed corpus, run as an ordinary test: every seed parses without reading
// past its end (the sanitizer build checks that) and a seed that loads saves back unchanged
// in meaning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "settings/settings_store.h"
#include "support/temp_dir.h"

TEST(SettingsCorpus, EverySeedParsesSafely) {
  const char* folder = std::getenv("FWDL_SETTINGS_CORPUS");
  ASSERT_NE(folder, nullptr);
  size_t seeds = 0, loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string bytes = ReadFileBytes(entry.path().string());
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    SettingsStore store;
    if (store.Parse(image.data(), image.size())) {
      ++loaded;
      const std::string saved = store.Serialize();
      SettingsStore again;
      EXPECT_TRUE(again.Parse(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()))
          << entry.path();
      EXPECT_EQ(again.GetPortName(), store.GetPortName()) << entry.path();
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 5u);
  EXPECT_GE(loaded, 1u);
}
