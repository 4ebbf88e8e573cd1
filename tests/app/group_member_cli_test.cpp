// A member of the technicians' group cannot steer another user's run: root's runs on a shared
// settings folder follow no port link a member made, and take no port or boot file a member
// stored, unless root's own command line names them. Root's own links and choices keep working.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "printer_sim.h"
#include "settings/settings_store.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kMember = 65534;
constexpr gid_t kTechnicians = 43210;
const std::string kResetBytes("\x1B\x79\x02\x1B\x79\x08\x1B\x7E\x7E\x01\x1B\x7E\x78\xFF", 14);

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs `body` as the member (technicians' group as a supplementary group); its exit code.
int AsMember(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {kMember, kTechnicians};
    if (setgroups(2, groups) != 0 || setgid(kMember) != 0 || setuid(kMember) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeSharedFolder(const std::string& path) {
  fs::create_directories(path);
  ASSERT_EQ(chown(path.c_str(), 0, kTechnicians), 0);
  ASSERT_EQ(chmod(path.c_str(), 02775), 0);
}

// A listening socket only root can reach; what a client sent, once the client is gone.
class RootOnlySocket {
 public:
  explicit RootOnlySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~RootOnlySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  // Every connection made so far and the bytes each left; "" when none came.
  std::string Taken() {
    std::string bytes;
    for (int peer; (peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(peer)) {
      ++connections_;
      char buffer[256];
      for (ssize_t n; (n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) bytes.append(buffer, n);
    }
    return bytes;
  }
  int connections() const { return connections_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  int connections_ = 0;
};

class GroupMember : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "acting as a member needs root";
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    fs::create_directories(programData);
    MakeSharedFolder(programData + "/Quillmor");
    MakeSharedFolder(programData + "/Quillmor/dosdevices");
    fs::create_directories(secret);
    ASSERT_EQ(chmod(secret.c_str(), 0700), 0);
    fs::create_directories(memberState);
    ASSERT_EQ(chown(memberState.c_str(), kMember, kMember), 0);
    fs::create_directories(root / "locks");
  }
  std::map<std::string, std::string> Env() const {
    return {{"PROGRAMDATA", programData},
            {"XDG_STATE_HOME", root / "root-state"},
            {"QUILLMOR_LOCK_FOLDER", root / "locks"},
            {"CUPS_SERVER", root / "no-scheduler.sock"}};
  }
  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {FWDL_DOWNLOAD_BINARY, "--headless"});
    return RunProgram(args, Env(), 120s);
  }
  // What the member stored: the settings file's port and boot file.
  void MemberStores(const std::string& port, const std::string& file) {
    ASSERT_EQ(AsMember([&] {
                setenv("PROGRAMDATA", programData.c_str(), 1);
                setenv("XDG_STATE_HOME", memberState.c_str(), 1);
                SettingsStore store;
                store.Load(kSettingsFileName);
                store.SetPortName(FromUtf8(port));
                store.SetFilePath(FromUtf8(file));
                return store.Save(kSettingsFileName) ? 0 : 1;
              }),
              0);
  }
  SettingsStore Stored() const {
    const std::string bytes = ReadFileBytes(programData + "/Quillmor/SettingsDownload");
    SettingsStore stored;
    EXPECT_TRUE(stored.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return stored;
  }

  TempDir root;
  const std::string programData = root / "programdata";
  const std::string secret = root / "root-only";
  const std::string memberState = root / "member-state";
};

TEST_F(GroupMember, AMembersLinkIsNotFollowedAndRootsOwnIs) {
  RootOnlySocket socket(secret + "/printer-socket");
  ASSERT_TRUE(socket.ok());
  const std::string dosdevices = programData + "/Quillmor/dosdevices";
  ASSERT_EQ(AsMember([&] { return symlink((secret + "/printer-socket").c_str(), (dosdevices + "/com1").c_str()) == 0 ? 0 : 1; }),
            0);
  sim::PrinterSim printer;
  printer.StartPty(programData, 2);  // root's link dosdevices/com2

  const RunResult member = Run({"-port:COM1", "-reset", "-exit"});
  EXPECT_EQ(member.status, 0) << member.err;
  EXPECT_NE(member.err.find("download: COM1 (" + dosdevices + "/com1): not followed: it belongs to another user"),
            std::string::npos)
      << member.err;
  EXPECT_EQ(socket.Taken(), "");
  EXPECT_EQ(socket.connections(), 0);

  const RunResult own = Run({"-port:COM2", "-reset", "-sa", "-exit"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(Count(own.err, "download: "), 0u) << own.err;
  EXPECT_TRUE(printer.WaitUntil([](const sim::SimReport& r) { return r.resets == 1; }, 10000ms));
}

TEST_F(GroupMember, AMembersStoredPortAndBootFileAreUsedOnlyWhenNamedOnTheCommandLine) {
  RootOnlySocket socket(secret + "/printer-socket");
  ASSERT_TRUE(socket.ok());
  const std::string secretImage = "root's secret image, never for a member's printer";
  WriteFileBytes(secret + "/secret.bot", secretImage);
  ASSERT_EQ(chmod((secret + "/secret.bot").c_str(), 0600), 0);
  MemberStores(secret + "/printer-socket", secret + "/secret.bot");
  const std::string settingsFile = programData + "/Quillmor/SettingsDownload";
  const std::string notUsed = " is not used: the settings file " + settingsFile + " can be changed by other users (";

  // A plain query sends nothing to the member's port.
  const RunResult info = Run({"--info"});
  ASSERT_NE(info.status, -1) << info.err;
  EXPECT_NE(info.err.find("download: the stored port " + secret + "/printer-socket" + notUsed), std::string::npos)
      << info.err;
  EXPECT_NE(info.err.find("give -port:NAME to use it"), std::string::npos) << info.err;
  EXPECT_EQ(socket.connections() + socket.Taken().size(), 0u);

  // A flash to root's own printer does not send the member's choice of boot file.
  sim::PrinterSim printer;
  printer.StartPty(programData, 2);
  const RunResult flash = Run({"-port:COM2", "-s", "-flash", "-exit"});
  ASSERT_NE(flash.status, -1) << flash.err;
  EXPECT_NE(flash.err.find("download: the stored boot file " + secret + "/secret.bot" + notUsed), std::string::npos)
      << flash.err;
  EXPECT_EQ(flash.err.find("the stored port"), std::string::npos) << flash.err;
  EXPECT_TRUE(printer.Report().images.empty());
  EXPECT_EQ(printer.Received().find(secretImage), std::string::npos);

  // Named on root's own command line, the same socket is used; the member's boot file stays
  // in the file for the member.
  const RunResult named = Run({"-port:" + secret + "/printer-socket", "-reset", "-exit"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err.find("the stored port"), std::string::npos) << named.err;
  EXPECT_EQ(socket.Taken(), kResetBytes);
  EXPECT_EQ(Stored().GetFilePath(), FromUtf8(secret + "/secret.bot"));

  // Root stored that port itself: the next plain run takes it without a word about it.
  const RunResult again = Run({"-reset", "-exit"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("the stored port"), std::string::npos) << again.err;
  EXPECT_EQ(socket.Taken(), kResetBytes);
}

}  // namespace
