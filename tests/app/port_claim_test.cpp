// The port held for a whole run, as users meet it: real processes of the program on the
// simulated printer's pty, linked as COM7.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <thread>

#include "platform/port_claim.h"
#include "printer_sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr char kClosingPort[] =
    "Closing communications Port due to an Error. Communications request Failed.\n";
constexpr char kExiting[] = "Exiting Printer Configuration.\n";
const std::string kResetBytes("\x1B\x79\x02\x1B\x79\x08\x1B\x7E\x7E\x01\x1B\x7E\x78\xFF", 14);

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Descriptors of process `pid` open on `node`.
int DescriptorsOn(long pid, const std::string& node) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code linkEc;
    if (std::filesystem::read_symlink(entry.path(), linkEc) == node) ++count;
  }
  return count;
}

class PortClaimCli : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", data.path()}, {"CUPS_SERVER", data.path() + "/no-scheduler.sock"}};
  }
  std::vector<std::string> Command(std::initializer_list<std::string> args) const {
    std::vector<std::string> argv = {FWDL_DOWNLOAD_BINARY};
    argv.insert(argv.end(), args);
    return argv;
  }
  std::string WriteBootFile(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    WriteFileBytes(data / "sample.bot", bytes);
    return bytes;
  }
  // The process named in the port's lock file, once there is one.
  long LockHolder(const std::string& slave, std::chrono::milliseconds timeout) {
    const std::string file =
        std::string(platform::kUucpLockFolder) + "/" + platform::UucpLockName(slave);
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      const std::string text = std::filesystem::exists(file) ? ReadFileBytes(file) : "";
      if (!text.empty()) return std::stol(text);
      std::this_thread::sleep_for(5ms);
    }
    return 0;
  }

  ScopedProgramData data;
};

TEST_F(PortClaimCli, PortHeldAtTheStartIsRefusedAtOnceAndFreeAfterwards) {
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty(data.path(), 7);
  const int held = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  const RunResult refused = RunProgram(Command({"-port:COM7", "-reset", "-exit"}), Env());
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, std::string(kClosingPort) + kExiting);
  EXPECT_NE(refused.err.find("download: COM7 (" + slave + "): the port is in use by process " +
                             std::to_string(getpid()) + "\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Count(refused.err, "download: "), 1u) << refused.err;
  EXPECT_EQ(printer.Report().resets, 0);

  close(held);
  const RunResult released = RunProgram(Command({"-port:COM7", "-reset", "-sa", "-exit"}), Env());
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.resets == 1; }, 10000ms));
  EXPECT_EQ(Count(released.err, "download: "), 0u) << released.err;
}

TEST_F(PortClaimCli, SecondInstanceDuringTheSpeedSwitchIsRefusedAndTheDownloadCompletes) {
  if (access(platform::kUucpLockFolder, W_OK) != 0) GTEST_SKIP() << "the lock folder is not writable";
  const std::string image = WriteBootFile(50000);
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty(data.path(), 7);
  ChildProcess first(Command({"-port:COM7", "-readfile:" + (data / "sample.bot"), "-s", "-flash", "-exit"}),
                     Env());
  ASSERT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return !r.speed_switches.empty(); }, 60000ms))
      << first.Stderr();
  const long holder = LockHolder(slave, 10000ms);
  ASSERT_GT(holder, 0);
  // The gap of the speed switch: the device is closed, only the claim's descriptor is left.
  // Should this busy machine miss it, the port is open again and the refusal is the same.
  for (auto end = std::chrono::steady_clock::now() + 5000ms;
       std::chrono::steady_clock::now() < end && DescriptorsOn(holder, slave) != 1;) {
    std::this_thread::sleep_for(2ms);
  }

  const RunResult second = RunProgram(Command({"-port:COM7", "-reset", "-exit"}), Env());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, std::string(kClosingPort) + kExiting);
  EXPECT_NE(second.err.find("download: COM7 (" + slave + "): the port is in use by process " +
                            std::to_string(holder) + "\n"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(Count(second.err, "download: "), 1u) << second.err;

  const auto status = first.Wait(120000ms);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << first.Stderr();
  EXPECT_NE(first.Stderr().find("Flash Update DONE. File Downloaded: "), std::string::npos) << first.Stderr();
  EXPECT_EQ(Count(first.Stderr(), "download: "), 0u) << first.Stderr();
  ASSERT_TRUE(printer.WaitForImage(10000ms));
  const sim::SimReport report = printer.Report();
  // Every image byte arrived, in order, at the new speed; no reset reached the printer.
  std::string received;
  for (size_t i = 0; i < report.images.size(); ++i) received += printer.ImageBytes(i);
  EXPECT_TRUE(received == image) << received.size() << " of " << image.size() << " bytes";
  EXPECT_EQ(report.LastSpeedSwitchHonoured(), std::optional<bool>(true));
  EXPECT_EQ(report.resets, 0);
  EXPECT_EQ(printer.Received().find(kResetBytes), std::string::npos);

  // Released with the end of the run: a third run resets the printer.
  EXPECT_FALSE(std::filesystem::exists(std::string(platform::kUucpLockFolder) + "/" +
                                       platform::UucpLockName(slave)));
  const RunResult third = RunProgram(Command({"-port:COM7", "-reset", "-sa", "-exit"}), Env());
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.resets == 1; }, 10000ms));
}

// A FIFO that anyone may plant at the port's lock path is another program's lock: the run is
// refused at once, naming it, and never waits in an open. The watchdog only catches a hang.
TEST_F(PortClaimCli, FifoAtTheLockPathIsAnotherProgramsLockNeverAWait) {
  sim::PrinterSim printer;
  const std::string slave = printer.StartPty(data.path(), 7);
  const std::string locks = data / "locks";
  ASSERT_EQ(mkdir(locks.c_str(), 01777), 0);
  const std::string lockFile = locks + "/" + platform::UucpLockName(slave);
  ASSERT_EQ(mkfifo(lockFile.c_str(), 0644), 0);
  auto env = Env();
  env["QUILLMOR_LOCK_FOLDER"] = locks;

  const RunResult refused = RunProgram(Command({"-port:COM7", "-reset", "-exit"}), env, 60000ms);
  ASSERT_NE(refused.status, -1) << "the run hung: " << refused.err;
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.out, std::string(kClosingPort) + kExiting);
  EXPECT_NE(refused.err.find("download: COM7 (" + slave + "): the port is locked by " + lockFile +
                             " (not a lock file of this system: another program's lock)\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Count(refused.err, "download: "), 1u) << refused.err;
  EXPECT_EQ(printer.Report().resets, 0);
  EXPECT_EQ(printer.Received().find(kResetBytes), std::string::npos);

  // Gone again, the port is free; the lock file of the run goes to the folder given.
  ASSERT_EQ(unlink(lockFile.c_str()), 0);
  const RunResult released = RunProgram(Command({"-port:COM7", "-reset", "-sa", "-exit"}), env, 60000ms);
  EXPECT_EQ(released.status, 0) << released.err;
  EXPECT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.resets == 1; }, 10000ms));
  EXPECT_FALSE(std::filesystem::exists(lockFile));
}

}  // namespace
