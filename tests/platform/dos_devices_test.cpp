// Windows port names to device paths through the dosdevices folder, and the numbering rule.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_devices.h"
#include "support/temp_dir.h"

using namespace platform;

namespace {

// An ASSERT failure here returns only from this helper, and the message names the link that could
// not be made.
void Link(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

}  // namespace

// Each later check runs with PROGRAMDATA empty, because `empty` stays in scope to the end of the
// test.
TEST(DosDevices, FolderFollowsProgramData) {
  {
    ScopedProgramData programData;
    EXPECT_EQ(DosDevicesFolder(), programData.DosDevices());
  }
  // The expectations below treat an empty PROGRAMDATA as if it were not set.
  ScopedEnv empty("PROGRAMDATA", "");
  {
    // The machine-wide folder as a test injects it: nothing on this machine is looked at.
    TempDir machine;
    ScopedEnv injected("QUILLMOR_MACHINE_DATA", machine.path());
    EXPECT_EQ(DosDevicesFolder(), machine.path() + "/Quillmor/dosdevices");
  }
  // Without either, the name alone: the folder is never read to make it.
  ScopedEnv none("QUILLMOR_MACHINE_DATA", "");
  EXPECT_EQ(DosDevicesFolder(), "/var/lib/Quillmor/dosdevices");
}

// The test never creates the targets of these links, so a name is found by reading its link alone.
TEST(DosDevices, NamesResolveThroughTheFolder) {
  ScopedProgramData programData;
  const std::string folder = programData.DosDevices();
  // mkdir does not create parents, so the parent folder has to be made first.
  ASSERT_EQ(mkdir((programData.path() + "/Quillmor").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  Link("/dev/pts/7", folder + "/com7");
  Link("/dev/ttyUSB3", folder + "/com1");
  Link("/dev/lp2", folder + "/lpt1");
  Link("/dev/usb/lp0", folder + "/usbprinter");
  // The expected path joins the folder and this target as they stand, without normalising them.
  Link("../devices/port", folder + "/relative");

  struct Row {
    const char16_t* name;
    const char* path;  // nullptr: not found
  };
  const Row rows[] = {
      {u"COM7", "/dev/pts/7"},
      {u"\\\\.\\COM7", "/dev/pts/7"},
      {u"com7", "/dev/pts/7"},
      {u"\\\\.\\cOm7", "/dev/pts/7"},
      {u"COM7:", "/dev/pts/7"},
      {u"AUX", "/dev/ttyUSB3"},
      {u"LPT1:", "/dev/lp2"},
      {u"PRN", "/dev/lp2"},
      {u"prn:", "/dev/lp2"},
      {u"USBPRINTER:", "/dev/usb/lp0"},
      {u"relative", nullptr},  // filled below: relative targets start at the folder
      {u"/dev/ttyS0", "/dev/ttyS0"},
      {u"/tmp/x/pty-link:", "/tmp/x/pty-link"},
      {u"/tmp/x/odd::", "/tmp/x/odd:"},
      {u"COM07", nullptr},
      {u"COM0", nullptr},
      {u"NOTHING", nullptr},
      {u"NOTHING:", nullptr},
      {u"", nullptr},
      {u":", nullptr},
      {u"..", nullptr},
      {u"../Quillmor/dosdevices/com7", nullptr},
      {u"dir\\com7", nullptr},
      {u"com7::", nullptr},
  };
  for (const auto& row : rows) {
    std::string path;
    int err = 0;
    const std::string name = ToUtf8(row.name);
    // A nullptr becomes the empty string, and an empty string means the row expects the name not
    // to be found.
    std::string expected = row.path ? row.path : "";
    if (name == "relative") expected = folder + "/../devices/port";
    const bool found = ResolveDosDevice(row.name, path, err);
    EXPECT_EQ(found, !expected.empty()) << name;
    if (found) {
      EXPECT_EQ(path, expected) << name;
    } else {
      // Every miss, including a malformed name, reports ENOENT.
      EXPECT_EQ(err, ENOENT) << name;
    }
  }
}

// When the folder has its own prn and aux entries, those win over the lpt1 and com1 fallbacks.
TEST(DosDevices, OwnPrnAndAuxEntriesWinOverTheirDefaults) {
  ScopedProgramData programData;
  const std::string folder = programData.DosDevices();
  ASSERT_EQ(mkdir((programData.path() + "/Quillmor").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  Link("/dev/lp0", folder + "/lpt1");
  Link("/dev/lp1", folder + "/prn");
  Link("/dev/ttyS0", folder + "/com1");
  Link("/dev/ttyS1", folder + "/aux");
  std::string path;
  int err = 0;
  ASSERT_TRUE(ResolveDosDevice(u"PRN", path, err));
  EXPECT_EQ(path, "/dev/lp1");
  ASSERT_TRUE(ResolveDosDevice(u"AUX:", path, err));
  EXPECT_EQ(path, "/dev/ttyS1");
}

TEST(DosDevices, NumberingRule) {
  TempDir dir;
  // A pinned link to a by-id name and the detected node are the same device.
  WriteFileBytes(dir / "ttyUSB1", "");
  // The link gives the one node a second name, standing in for a by-id path.
  Link(dir / "ttyUSB1", dir / "usb-Maker_Printer-if00");

  struct Row {
    const char* name;
    std::vector<NumberedDevice> pinned;
    std::vector<std::string> detected;
    std::vector<std::pair<int, std::string>> expected;
  };
  // In the second row, numbers 2 and 5 are reserved. ttyUSB0 is pinned and is skipped. ttyS0 takes
  // 1, ttyACM0 takes 3, ttyACM1 takes 4, and ttyACM2 jumps past 5 to take 6. Within a family the
  // order is numeric: ttyUSB2 comes before ttyUSB10.
  const Row rows[] = {
      {"nothing", {}, {}, {}},
      {"families in order, each by number",
       {},
       {"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS1",
        "/dev/ttyAMA0", "/dev/ttyS0"},
       {{1, "/dev/ttyS0"},
        {2, "/dev/ttyS1"},
        {3, "/dev/ttyUSB2"},
        {4, "/dev/ttyUSB10"},
        {5, "/dev/ttyACM0"},
        {6, "/dev/ttyAMA0"},
        {7, "/dev/rfcomm0"}}},
      {"pinned numbers are skipped, pinned devices not numbered again",
       {{2, "/dev/ttyUSB0", true}, {5, "/dev/pts/3", true}},
       {"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2"},
       {{1, "/dev/ttyS0"},
        {2, "/dev/ttyUSB0"},
        {3, "/dev/ttyACM0"},
        {4, "/dev/ttyACM1"},
        {5, "/dev/pts/3"},
        {6, "/dev/ttyACM2"}}},
      {"pinned through another name of the same node",
       {{3, dir / "usb-Maker_Printer-if00", true}},
       {dir / "ttyUSB1", "/dev/ttyUSB0"},
       {{1, "/dev/ttyUSB0"}, {3, dir / "usb-Maker_Printer-if00"}}},
      {"a number pinned twice keeps the first; number 0 is no port",
       {{1, "/dev/ttyS4", true}, {1, "/dev/ttyS5", true}, {0, "/dev/ttyS6", true}},
       {"/dev/ttyS0"},
       {{1, "/dev/ttyS4"}, {2, "/dev/ttyS0"}}},
      {"parallel ports", {}, {"/dev/lp1", "/dev/lp0"}, {{1, "/dev/lp0"}, {2, "/dev/lp1"}}},
      {"the same node detected twice", {}, {"/dev/lp0", "/dev/lp0"}, {{1, "/dev/lp0"}}},
  };
  for (const auto& row : rows) {
    const auto numbered = NumberDevices(row.pinned, row.detected);
    std::vector<std::pair<int, std::string>> got;
    for (const auto& device : numbered) {
      got.emplace_back(device.number, device.path);
      // An entry is marked pinned only when some pin matches both its number and its path. Devices
      // that received a free number are not marked.
      bool shouldBePinned = false;
      for (const auto& pin : row.pinned)
        shouldBePinned |= pin.number == device.number && pin.path == device.path;
      EXPECT_EQ(device.pinned, shouldBePinned) << row.name << " COM" << device.number;
    }
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

// SameDevice compares the nodes that the paths lead to, following links. Two missing paths count
// as the same only when their names are equal.
TEST(DosDevices, SameDeviceSeesThroughLinks) {
  TempDir dir;
  WriteFileBytes(dir / "node", "");
  WriteFileBytes(dir / "other", "");
  Link(dir / "node", dir / "by-id");
  EXPECT_TRUE(SameDevice(dir / "node", dir / "by-id"));
  EXPECT_FALSE(SameDevice(dir / "node", dir / "other"));
  EXPECT_TRUE(SameDevice(dir / "gone", dir / "gone"));
  EXPECT_FALSE(SameDevice(dir / "gone", dir / "node"));
  // Two nodes of one character device (making one needs the right to).
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  // mknod needs privilege, so this check runs only when the node could be made. The match must
  // then come from the device number, because the two nodes have different inodes.
  if (mknod((dir / "null").c_str(), S_IFCHR | 0600, null.st_rdev) == 0) {
    EXPECT_TRUE(SameDevice("/dev/null", dir / "null"));
  }
}

// In a folder a group shares, a member's link would steer other users' runs: only links of
// the running user or root are followed, and the refusal names what was refused.
TEST(DosDevices, OnlyLinksOfThisUserOrRootAreFollowed) {
  // Only root can hand entries over to another user.
  if (geteuid() != 0) GTEST_SKIP() << "giving entries to another user needs root";
  constexpr uid_t kMember = 65534;
  ScopedProgramData programData;
  const std::string folder = programData.DosDevices();
  ASSERT_EQ(chmod(programData.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((programData.path() + "/Quillmor").c_str(), 0755), 0);
  // The chmod repeats the mode because the umask can clear bits from the mode given to mkdir. The
  // result is a folder anyone can write to, with the setgid and sticky bits set.
  ASSERT_EQ(mkdir(folder.c_str(), 03777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 03777), 0);
  Link("/dev/ttyS5", folder + "/com2");
  Link("/root/secret.sock", folder + "/com1");
  // lchown changes the owner of the link itself, not of the thing it points to.
  ASSERT_EQ(lchown((folder + "/com1").c_str(), kMember, kMember), 0);
  // A regular file owned by the member is refused as well, so refusal depends on the owner, not on
  // whether the entry is a link.
  WriteFileBytes(folder + "/lpt3", "");
  ASSERT_EQ(chown((folder + "/lpt3").c_str(), kMember, kMember), 0);

  struct Row {
    const char16_t* name;
    int err;           // 0: followed
    // When an entry is refused, path holds the entry itself rather than its target. AUX therefore
    // reports com1.
    std::string path;  // the target, or the entry refused
  } rows[] = {
      {u"COM2", 0, "/dev/ttyS5"},
      {u"COM1", EPERM, folder + "/com1"},
      {u"AUX", EPERM, folder + "/com1"},
      {u"LPT3", EPERM, folder + "/lpt3"},
  };
  for (const Row& row : rows) {
    std::string path;
    int err = 0;
    EXPECT_EQ(ResolveDosDevice(row.name, path, err), row.err == 0) << ToUtf8(row.name);
    EXPECT_EQ(err, row.err) << ToUtf8(row.name);
    EXPECT_EQ(path, row.path) << ToUtf8(row.name);
  }
  // A refused link pins no number.
  for (const NumberedDevice& device : SerialPortMap())
    EXPECT_FALSE(device.pinned && device.number == 1) << device.path;

  // The member's own run follows the member's link, and none of root's refusals apply to it;
  // a folder that belongs to the member is refused to root as a whole.
  const pid_t child = fork();
  if (child == 0) {
    // setgid has to come before setuid, because once the uid is dropped the gid can no longer be
    // changed. The exit code 100 tells a failed drop apart from a failed check.
    if (setgid(kMember) != 0 || setuid(kMember) != 0) _exit(100);
    std::string path;
    int err = 0;
    if (!ResolveDosDevice(u"COM1", path, err) || path != "/root/secret.sock") _exit(1);
    _exit(ResolveDosDevice(u"COM2", path, err) && path == "/dev/ttyS5" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);

  // Once the folder belongs to the member, root refuses every name in it, and path names the
  // folder.
  ASSERT_EQ(chown(folder.c_str(), kMember, kMember), 0);
  std::string path;
  int err = 0;
  EXPECT_FALSE(ResolveDosDevice(u"COM2", path, err));
  EXPECT_EQ(err, EPERM);
  EXPECT_EQ(path, folder);
}
