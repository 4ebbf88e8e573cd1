// The window is a module the program loads only when it opens one: a headless run maps no
// toolkit library at all, and a run with a display but without the module (or with one that
// does not load) says so once and goes on headless. What the dynamic loader mapped is read from
// its own debug output.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kExitText[] = "Exiting Printer Configuration.\n";

class WindowModule : public ::testing::Test {
 protected:
  // A display for the toolkit's offscreen platform, and the loader's list of mapped files.
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()},
            {"CUPS_SERVER", data.path() + "/no-scheduler.sock"},
            {"DISPLAY", ":99"},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LD_DEBUG", "files"},
            {"LD_DEBUG_OUTPUT", loader / "files"}};
  }
  // Everything the loader mapped in the runs so far.
  std::string Mapped() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(loader.path())) all += ReadFileBytes(entry.path());
    return all;
  }

  ScopedProgramData data;
  TempDir loader;
};

TEST_F(WindowModule, AHeadlessRunMapsNoToolkitLibrary) {
  const RunResult r = RunProgram({FWDL_DOWNLOAD_BINARY, "--headless", "-exit"}, Env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kExitText);
  const std::string mapped = Mapped();
  ASSERT_NE(mapped.find("libc.so"), std::string::npos) << "no loader output";
  EXPECT_EQ(mapped.find("libQt"), std::string::npos) << mapped;
  EXPECT_EQ(mapped.find("download-window"), std::string::npos) << mapped;
}

TEST_F(WindowModule, WithoutAWorkingModuleARunWithADisplaySaysSoOnceAndGoesOnHeadless) {
  if (fs::exists(FWDL_INSTALLED_MODULE)) GTEST_SKIP() << "a window module is installed at " << FWDL_INSTALLED_MODULE;
  struct Row {
    const char* name;
    std::string module;  // content of download-window.so beside the program; empty: none
    std::string lineStart, lineEnd;
  } rows[] = {
      {"not installed", "", "download: the window is not installed (download-window.so); running without it\n", ""},
      {"not a module", "not a shared object\n", "download: <folder>/download-window.so: cannot load the window: ",
       "; running without it\n"},
  };
  for (const Row& row : rows) {
    // A copy of the program in a folder of its own: the module is looked for beside it.
    TempDir folder;
    const std::string program = folder / "download";
    fs::copy_file(FWDL_DOWNLOAD_BINARY, program);
    if (!row.module.empty()) WriteFileBytes(folder / "download-window.so", row.module);
    std::string start = row.lineStart;
    if (const auto at = start.find("<folder>"); at != std::string::npos) start.replace(at, 8, folder.path());

    const RunResult r = RunProgram({program, "-exit"}, Env());
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
    // Headless: the console shows the message box on standard output.
    EXPECT_EQ(r.out, kExitText) << row.name;
    const std::string first = r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_TRUE(first.starts_with(start) && first.ends_with(row.lineEnd)) << row.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("download: ", 1), std::string::npos) << row.name << ": said once\n" << r.err;
  }
  EXPECT_EQ(Mapped().find("libQt"), std::string::npos);
}

// A socket file nobody listens on any more, as a display server that ended leaves behind.
void LeaveStaleSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

TEST_F(WindowModule, ADisplayNamedButNotAnsweringIsSaidOnceAndTheRunGoesOnHeadless) {
  TempDir sockets;
  LeaveStaleSocket(sockets / "stale");
  // An X display number with no server on this machine.
  int free = 4700;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
  const struct {
    const char* name;
    std::string wayland, x11;
    std::string reasons;
  } rows[] = {
      {"Wayland socket missing", sockets / "missing", "",
       "WAYLAND_DISPLAY=" + (sockets / "missing") + ": No such file or directory"},
      {"Wayland socket stale", sockets / "stale", "", "WAYLAND_DISPLAY=" + (sockets / "stale") + ": Connection refused"},
      {"X display without a server", "", ":" + std::to_string(free) + ".0",
       "DISPLAY=:" + std::to_string(free) + ".0: No such file or directory"},
      {"neither", sockets / "stale", "unix:" + std::to_string(free),
       "WAYLAND_DISPLAY=" + (sockets / "stale") + ": Connection refused; DISPLAY=unix:" + std::to_string(free) +
           ": No such file or directory"},
  };
  for (const auto& row : rows) {
    std::map<std::string, std::string> env = Env();
    env["QT_QPA_PLATFORM"] = "";
    env["WAYLAND_DISPLAY"] = row.wayland;
    env["DISPLAY"] = row.x11;
    const RunResult r = RunProgram({FWDL_DOWNLOAD_BINARY, "-exit"}, env);
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
    EXPECT_EQ(r.out, kExitText) << row.name;
    const std::string line = "download: cannot reach the display (" + row.reasons + "); running without the window\n";
    const auto at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << row.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("display", at + line.size()), std::string::npos) << row.name << ": said once\n" << r.err;
  }
  EXPECT_EQ(Mapped().find("libQt"), std::string::npos);
}

}  // namespace
