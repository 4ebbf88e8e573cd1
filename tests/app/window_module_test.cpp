// The window is a module the program loads only when it opens one: a headless run maps no
// toolkit library at all, and a run with a display but without the module (or with one that
// does not load) says so once and goes on headless. What the dynamic loader mapped is read from
// its own debug output.
#include <gtest/gtest.h>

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

}  // namespace
