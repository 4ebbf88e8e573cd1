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
