// Children of a line run on Windows: started with their event descriptor, arguments and
// environment, handed each interrupt once, ended, and never left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "platform/child_process.h"

namespace {

using platform::ChildGroup;
using platform::ChildHappening;

// Longer than any of these children needs; a wait that reaches it has failed.
constexpr auto kNeverHappens = std::chrono::seconds(60);

std::string Helper() {
  const std::string self = platform::OwnExecutable();
  return self.substr(0, self.find_last_of("\\/") + 1) + "child_helper_windows.exe";
}

// What each child told so far, and how it ended.
struct Heard {
  std::map<size_t, std::string> events, output;
  std::map<size_t, int> ended;

  bool Said(size_t child, const std::string& line) const {
    const auto it = events.find(child);
    return it != events.end() && ("\n" + it->second).find("\n" + line + "\n") != std::string::npos;
  }
};

// Takes what the children do until `done` holds; false when it never does.
bool WaitFor(ChildGroup& group, Heard& heard, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kNeverHappens;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    for (const ChildHappening& happening : group.Wait(200)) {
      if (happening.kind == ChildHappening::EventBytes) heard.events[happening.child] += happening.bytes;
      if (happening.kind == ChildHappening::OutputBytes) heard.output[happening.child] += happening.bytes;
      if (happening.kind == ChildHappening::Ended) heard.ended[happening.child] = happening.status;
    }
  }
  return true;
}

int Start(ChildGroup& group, std::vector<std::string> arguments = {}) {
  platform::ChildLaunch launch;
  launch.argv = {Helper()};
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.environment = {{"HELPER_VALUE", "from the parent"}};
  launch.eventsFd = 3;
  int error = 0;
  const int index = group.Start(launch, error);
  EXPECT_EQ(error, 0);
  return index;
}

DWORD PidOf(const Heard& heard, size_t child) {
  const std::string& said = heard.events.at(child);
  return static_cast<DWORD>(std::stoul(said.substr(said.find("pid ") + 4)));
}

bool ProcessGone(DWORD pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return true;
  const bool gone = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return gone;
}

TEST(WindowsChildren, ArgumentsEnvironmentEventsAndOutputArriveApart) {
  ChildGroup group;
  const std::vector<std::string> arguments = {"plain", "two words", "", "say \"hi\"", "C:\\folder\\", "a\\\\\"b"};
  const int child = Start(group, arguments);
  ASSERT_EQ(child, 0);
  Heard heard;
  ASSERT_TRUE(WaitFor(group, heard, [&] { return heard.Said(0, "ready") && heard.output[0].size() >= 20; }))
      << heard.events[0];
  for (const std::string& argument : arguments) EXPECT_TRUE(heard.Said(0, "arg [" + argument + "]")) << heard.events[0];
  EXPECT_TRUE(heard.Said(0, "env [from the parent]")) << heard.events[0];
  EXPECT_TRUE(heard.Said(0, "abort handle taken")) << heard.events[0];
  // Standard output and error share one pipe, apart from the events; lines end as on Linux.
  EXPECT_NE(heard.output[0].find("to stdout\n"), std::string::npos) << heard.output[0];
  EXPECT_NE(heard.output[0].find("to stderr\n"), std::string::npos) << heard.output[0];
  EXPECT_EQ(heard.events[0].find("to std"), std::string::npos);
  EXPECT_EQ(heard.events[0].find('\r'), std::string::npos);
}

// Each interrupt reaches every child once: the first is an abort request it survives, the
// second ends it as a second Ctrl-C does.
TEST(WindowsChildren, TheFirstInterruptAbortsEveryChildTheSecondEndsThem) {
  ChildGroup group;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Start(group), i);
  Heard heard;
  ASSERT_TRUE(WaitFor(group, heard, [&] { return heard.Said(0, "ready") && heard.Said(1, "ready") && heard.Said(2, "ready"); }));
  group.InterruptAll();
  ASSERT_TRUE(WaitFor(group, heard, [&] {
    return heard.Said(0, "abort requested") && heard.Said(1, "abort requested") && heard.Said(2, "abort requested");
  }));
  EXPECT_EQ(group.Running(), 3u);
  EXPECT_TRUE(heard.ended.empty());
  group.InterruptAll();
  ASSERT_TRUE(WaitFor(group, heard, [&] { return group.Running() == 0; }));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(heard.ended[i], 128 + 2) << i;
}

// Ended one by one: asked (an abort request, as SIGTERM is on Linux), then forced. A child
// ends on its own even while its sibling runs: no sibling holds its pipes open.
TEST(WindowsChildren, AskedThenForcedOneChildEndsWhileItsSiblingRuns) {
  ChildGroup group;
  ASSERT_EQ(Start(group), 0);
  ASSERT_EQ(Start(group), 1);
  Heard heard;
  ASSERT_TRUE(WaitFor(group, heard, [&] { return heard.Said(0, "ready") && heard.Said(1, "ready"); }));
  group.End(0, false);
  ASSERT_TRUE(WaitFor(group, heard, [&] { return heard.Said(0, "abort requested"); }));
  EXPECT_FALSE(heard.Said(1, "abort requested"));
  group.End(0, true);
  ASSERT_TRUE(WaitFor(group, heard, [&] { return heard.ended.count(0) == 1; }));
  EXPECT_EQ(heard.ended[0], 128 + 9);
  EXPECT_EQ(group.Running(), 1u);
  EXPECT_EQ(heard.ended.count(1), 0u);
}

TEST(WindowsChildren, NoChildOutlivesItsGroup) {
  DWORD pids[2] = {};
  {
    ChildGroup group;
    ASSERT_EQ(Start(group), 0);
    ASSERT_EQ(Start(group), 1);
    Heard heard;
    ASSERT_TRUE(WaitFor(group, heard, [&] { return heard.Said(0, "ready") && heard.Said(1, "ready"); }));
    pids[0] = PidOf(heard, 0);
    pids[1] = PidOf(heard, 1);
  }
  EXPECT_TRUE(ProcessGone(pids[0]));
  EXPECT_TRUE(ProcessGone(pids[1]));
}

TEST(WindowsChildren, AProgramThatIsNotThereIsNotStarted) {
  ChildGroup group;
  platform::ChildLaunch launch;
  launch.argv = {Helper() + ".missing"};
  int error = 0;
  EXPECT_EQ(group.Start(launch, error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(group.Running(), 0u);
}

}  // namespace
