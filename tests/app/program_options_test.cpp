#include "app/program_options.h"

#include <gtest/gtest.h>

TEST(ProgramOptions, OwnOptionsAreRecognisedAndEveryArgumentStillGoesToThePasses) {
  const char* argv[] = {"download", "--headless", "-port:COM3", "--list-ports", "--json", "--bogus", "-exit"};
  const auto options = ParseProgramOptions(7, argv);
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.listPorts);
  EXPECT_TRUE(options.json);
  EXPECT_FALSE(options.help);
  ASSERT_EQ(options.unknown.size(), 1u);
  EXPECT_EQ(options.unknown[0], "--bogus");
  ASSERT_EQ(options.arguments.size(), 6u);
  EXPECT_EQ(options.arguments[1], u"-port:COM3");
}

TEST(ProgramOptions, UsageListsBothPassesAndOurOptions) {
  const std::string usage = UsageText();
  for (const char* needle : {"-port:COM3", "-portsetup:\"baud=9600 parity=N data=8 stop=1\"", "-verify:1.23",
                             "--headless", "--info", "--list-ports", "--version", "-sa", "-flash"}) {
    EXPECT_NE(usage.find(needle), std::string::npos) << needle;
  }
  EXPECT_EQ(usage.find('\r'), std::string::npos);
}

TEST(ProgramOptions, StallLimitInWholeSeconds) {
  struct Row {
    const char* arg;
    uint32_t ms;
    bool valid;
  } rows[] = {{"--headless", 60000, true},     {"--stall-limit=2", 2000, true}, {"--stall-limit=0", 0, true},
              {"--stall-limit=", 60000, false}, {"--stall-limit=-1", 60000, false},
              {"--stall-limit=1.5", 60000, false}, {"--stall-limit=99999999", 60000, false}};
  for (const Row& row : rows) {
    const char* argv[] = {"download", row.arg};
    const auto options = ParseProgramOptions(2, argv);
    EXPECT_EQ(options.stallLimitMs, row.ms) << row.arg;
    EXPECT_EQ(options.invalid.empty(), row.valid) << row.arg;
    EXPECT_TRUE(options.unknown.empty()) << row.arg;
  }
  EXPECT_NE(UsageText().find("--stall-limit=SECONDS"), std::string::npos);
}
