/*
 * Turns DOS device names (COMn, LPTn, PRN, AUX, a "\\.\" name or an absolute path) into device
 * paths. An entry of that name in the dosdevices folder comes first, and a link there is read to
 * its target. Otherwise the numbered maps apply: folder entries pin numbers, and detected nodes,
 * sorted by family, take the lowest numbers left free. Folders and entries owned by anyone but
 * root or the effective user are refused.
 */
#include "platform/dos_devices.h"

#include "platform/files.h"
#include "platform/kept_serial_devices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <tuple>

namespace platform {
namespace {

// The owner test used for both the dosdevices folder and each entry in it.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

// "com7" with prefix "com" gives 7; numbers start at 1 and have no leading zero.
bool NumberAfterPrefix(const std::string& lowered, const std::string& prefix, int& number) {
  // "com" alone has no number, "com07" is refused for its leading zero, and "com7x" is refused for
  // its last character. With at most nine digits, stoi always fits in an int.
  if (lowered.size() <= prefix.size() || lowered.compare(0, prefix.size(), prefix) != 0)
    return false;
  const std::string digits = lowered.substr(prefix.size());
  if (digits[0] == '0' || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), IsDigit))
    return false;
  number = std::stoi(digits);
  return true;
}

enum class Entry { Missing, Found, Refused };

// The entry's target when it is a link (relative targets taken from the folder), else the
// entry itself. Refused, with `path` naming what was refused, when the folder (a link to it is
// followed) or the entry belongs to another user.
Entry DosDeviceEntry(const std::string& entryName, std::string& path) {
  const std::string folder = DosDevicesFolder();
  const std::string entry = folder + "/" + entryName;
  struct stat st {};
  // lstat examines the entry itself, so its owner is checked even when it is a link. The folder
  // uses stat, so a link to the folder is judged by its target.
  if (lstat(entry.c_str(), &st) != 0) return Entry::Missing;
  struct stat folderSt {};
  if (stat(folder.c_str(), &folderSt) != 0 || !TrustedOwner(folderSt.st_uid)) {
    path = folder;
    return Entry::Refused;
  }
  if (!TrustedOwner(st.st_uid)) {
    path = entry;
    return Entry::Refused;
  }
  if (!S_ISLNK(st.st_mode)) {
    path = entry;
    return Entry::Found;
  }
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink(entry.c_str(), target.data(), target.size());
  // readlink writes no terminator, and a length that fills the buffer may be cut short, so both
  // count as unreadable.
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
    path = entry;  // unreadable link: opening the entry follows it all the same
    return Entry::Found;
  }
  target.resize(static_cast<size_t>(length));
  // A relative target is taken from the folder: "ttyUSB0" becomes "<folder>/ttyUSB0".
  path = target[0] == '/' ? target : folder + "/" + target;
  return Entry::Found;
}

// Two names of one device (a by-id link and its node, a pinned link) give the same key.
std::string DeviceIdentity(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined keys by its text, so two missing names match only when spelled
  // alike.
  if (stat(path.c_str(), &st) != 0) return "path:" + path;
  // Character devices compare by st_rdev, so two nodes with the same major and minor numbers are
  // one device.
  if (S_ISCHR(st.st_mode)) return "char:" + std::to_string(st.st_rdev);
  return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Entries "<prefix>N" of the dosdevices folder.
std::vector<NumberedDevice> PinnedDevices(const std::string& prefix) {
  std::vector<NumberedDevice> pinned;
  struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(DosDevicesFolder().c_str()));
  if (!dir) return pinned;
  while (dirent* entry = readdir(dir.get())) {
    NumberedDevice device;
    // Names without a valid number after the prefix are skipped, and so are entries that are
    // refused or gone.
    if (!NumberAfterPrefix(entry->d_name, prefix, device.number)) continue;
    if (DosDeviceEntry(entry->d_name, device.path) != Entry::Found) continue;
    device.pinned = true;
    pinned.push_back(std::move(device));
  }
  return pinned;
}

// Sort key of a detected device: family rank, family name, number.
std::tuple<int, std::string, long, std::string> FamilyKey(const std::string& devnode) {
  // "/dev/ttyUSB12" gives family "ttyUSB", number 12, rank 1. A name without digits gets -1 and
  // sorts first in its family. Digits are cut to nine so stol cannot overflow. The whole name
  // breaks ties, for example between "ttyS01" and "ttyS1".
  const std::string name = devnode.substr(devnode.rfind('/') + 1);
  size_t digitsAt = name.size();
  while (digitsAt > 0 && IsDigit(name[digitsAt - 1])) --digitsAt;
  const std::string family = name.substr(0, digitsAt);
  const std::string digits = name.substr(digitsAt).substr(0, 9);
  const long number = digits.empty() ? -1 : std::stol(digits);
  int rank = family.rfind("tty", 0) == 0 ? 3 : 4;  // other ttys before other names
  if (family == "ttyS") rank = 0;
  else if (family == "ttyUSB") rank = 1;
  else if (family == "ttyACM") rank = 2;
  return {rank, family, number, name};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool NumberedMap(const std::vector<NumberedDevice>& map, int number, std::string& path) {
  for (const auto& device : map) {
    if (device.number == number) {
      path = device.path;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string DosDevicesFolder() { return ApplicationDataFolder() + "/Quillmor/dosdevices"; }

// Answers 0 on success, otherwise the error of the step that failed. A dosdevices entry that
// already exists makes the link step fail.
int MakePrivateSettingsFolder(const std::string& quillmorFolder, const std::string& sharedDosDevices) {
  std::error_code error;
  std::filesystem::create_directories(quillmorFolder, error);
  if (!error) std::filesystem::create_directory_symlink(sharedDosDevices, quillmorFolder + "/dosdevices", error);
  return error.value();
}

bool ResolveDosDevice(const Text& name, std::string& path, int& err) {
  std::string text = ToUtf8(name);
  // An absolute path is used as given, without its trailing colon: "/dev/ttyS0:" becomes
  // "/dev/ttyS0". It is not checked for existence.
  if (!text.empty() && text[0] == '/') {
    if (text.back() == ':') text.pop_back();
    path = text;
    return true;
  }
  // "\\.\COM3:" becomes "COM3", and then "com3" once lowered.
  if (text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
  if (!text.empty() && text.back() == ':') text.pop_back();
  const std::string lowered = Lowered(text);
  // A name, not a path: nothing may climb out of the folder.
  if (lowered.empty() || lowered == "." || lowered == ".." ||
      lowered.find_first_of("/\\:") != std::string::npos ||
      std::any_of(lowered.begin(), lowered.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    err = ENOENT;
    return false;
  }
  // An entry in the folder wins over any numbering, even for "prn" or "aux".
  switch (DosDeviceEntry(lowered, path)) {
    case Entry::Found:
      return true;
    case Entry::Refused:
      err = EPERM;
      return false;
    case Entry::Missing:
      break;
  }

  int number = 0;
  bool found = false;
  if (NumberAfterPrefix(lowered, "com", number)) {
    found = NumberedMap(SerialPortMap(), number, path);
    // A kept walk may be out of date: a number it lacks or a device gone is asked again.
    if ((!found || !Exists(path)) && ForgetKeptSerialDevices()) found = NumberedMap(SerialPortMap(), number, path);
  } else if (NumberAfterPrefix(lowered, "lpt", number)) found = NumberedMap(ParallelPortMap(), number, path);
  else if (lowered == "prn") return ResolveDosDevice(u"LPT1", path, err);
  else if (lowered == "aux") return ResolveDosDevice(u"COM1", path, err);
  if (!found) err = ENOENT;
  return found;
}

bool SameDevice(const std::string& a, const std::string& b) {
  return DeviceIdentity(a) == DeviceIdentity(b);
}

std::vector<NumberedDevice> NumberDevices(const std::vector<NumberedDevice>& pinned,
                                          const std::vector<std::string>& detectedDevnodes) {
  std::vector<NumberedDevice> result;
  std::set<int> taken;
  std::set<std::string> claimed;  // identities of the devices already numbered
  for (const auto& device : pinned) {
    // Among pinned devices with the same number, the first one wins. Numbers below 1 are ignored.
    if (device.number < 1 || !taken.insert(device.number).second) continue;
    // Claiming the identity keeps a detected node that is the same device from getting a second
    // number.
    claimed.insert(DeviceIdentity(device.path));
    result.push_back(NumberedDevice{device.number, device.path, true});
  }

  std::vector<std::string> detected = detectedDevnodes;
  std::sort(detected.begin(), detected.end(), [](const std::string& a, const std::string& b) {
    return FamilyKey(a) < FamilyKey(b);
  });
  int next = 1;
  for (const auto& devnode : detected) {
    // Pinned com2 to /dev/ttyUSB0 with ttyS0, ttyUSB0 and ttyUSB1 detected: ttyS0 gets 1, ttyUSB0
    // is skipped, and ttyUSB1 gets 3.
    if (!claimed.insert(DeviceIdentity(devnode)).second) continue;
    while (taken.count(next)) ++next;
    taken.insert(next);
    result.push_back(NumberedDevice{next, devnode, false});
  }
  // Pinned and detected numbers are mixed, so the list is sorted again to be in number order.
  std::sort(result.begin(), result.end(),
            [](const NumberedDevice& a, const NumberedDevice& b) { return a.number < b.number; });
  return result;
}

std::vector<NumberedDevice> SerialPortMap() {
  std::vector<std::string> detected;
  for (const auto& device : SerialDevices()) detected.push_back(device.devnode);
  return NumberDevices(PinnedDevices("com"), detected);
}

std::vector<NumberedDevice> ParallelPortMap() {
  return NumberDevices(PinnedDevices("lpt"), DetectParallelDevices());
}

}  // namespace platform
