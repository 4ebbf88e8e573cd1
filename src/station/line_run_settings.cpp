#include "station/line_run_settings.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "common/diagnostics.h"
#include "platform/dos_devices.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/process_presence.h"
#include "settings/settings_layout.h"
#include "settings/settings_store.h"
#include "settings/settings_trust.h"

namespace fs = std::filesystem;

namespace {

// Names tried for the temporary folder before giving up: another process may hold some.
constexpr int kFolderAttempts = 16;
// download-line-<pid of the run>-<random>: the pid tells a later run whether its owner ended.
constexpr char kFolderPrefix[] = "download-line-";
constexpr char kLockSuffix[] = ".lock";

// The pid a private folder's name carries; 0 for any other name.
long OwnerOf(const std::string& name) {
  if (name.rfind(kFolderPrefix, 0) != 0) return 0;
  const std::string rest = name.substr(sizeof kFolderPrefix - 1);
  const size_t dash = rest.find('-');
  if (dash == std::string::npos || dash == 0 || dash > 9) return 0;
  long pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

std::string SettingsFileIn(const std::string& programData) {
  return platform::JoinPath(platform::JoinPath(programData, "Quillmor"), ToUtf8(kSettingsFileName).substr(1));
}

bool MakeRoot(std::string& root) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    Diagnose("temporary folder: cannot find it: " + error.message());
    return false;
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const fs::path candidate = base / (kFolderPrefix + std::to_string(platform::CurrentProcessId()) + "-" +
                                       std::to_string(random() % 1000000000));
    // create_directory answers false for a name that is taken: never one made by someone else.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, error);
      root = candidate.string();
      return true;
    }
    if (error) {
      Diagnose(candidate.string() + ": cannot make the private settings folder: " + error.message());
      return false;
    }
  }
  Diagnose((base / "download-line-*").string() + ": cannot make the private settings folder: every name is taken");
  return false;
}

}  // namespace

std::unique_ptr<PrivateSettings> PrivateSettings::Make(size_t count) {
  std::unique_ptr<PrivateSettings> made(new PrivateSettings());
  if (!MakeRoot(made->root_)) return nullptr;

  // The file this process itself would load (PROGRAMDATA, the machine-wide folder or the
  // user's own), and the namespace its own opens would use.
  std::string sharedPath;
  made->haveShared_ =
      SettingsStore::ResolveSettingsPath(kSettingsFileName, sharedPath) &&
      platform::ReadRegularFile(sharedPath, settings_layout::kMaxFileSize, made->sharedImage_).kind ==
          platform::FileResult::Ok;
  made->dosDevices_ = platform::DosDevicesFolder();
  // The copy is the child's own: what the child may not take from the shared file stays out.
  if (made->haveShared_) made->sharedImage_ = ImageForPrivateCopy(sharedPath, made->sharedImage_);
  for (size_t i = 0; i < count; ++i)
    if (!made->Add()) return nullptr;
  return made;
}

std::optional<size_t> PrivateSettings::Add() {
  const std::string folder = platform::JoinPath(root_, std::to_string(folders_.size() + 1));
  const std::string quillmor = platform::JoinPath(folder, "Quillmor");
  std::error_code error(platform::MakePrivateSettingsFolder(quillmor, dosDevices_), std::generic_category());
  if (!error && haveShared_) {
    std::ofstream copy(SettingsFileIn(folder), std::ios::binary | std::ios::trunc);
    copy << sharedImage_;
    if (!copy.flush()) error = std::make_error_code(std::errc::io_error);
  }
  if (error) {
    Diagnose(quillmor + ": cannot make the private settings folder: " + error.message());
    return std::nullopt;
  }
  folders_.push_back(folder);
  return folders_.size() - 1;
}

PrivateSettings::~PrivateSettings() {
  // remove_all takes links away without following them: the shared dosdevices stay.
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void RemoveStalePrivateFolders() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const long owner = OwnerOf(name);
    // Only our own user's folders of runs that have ended; a link is never followed.
    if (owner == 0 || owner == platform::CurrentProcessId() || platform::ProcessMayExist(owner) ||
        !platform::DirectoryOwnedByUs(it->path().string()))
      continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

size_t MergeRememberedEndpoints(const PrivateSettings& copies) {
  // Another line run merging at the same time must not save over what this one adds.
  std::string sharedPath;
  std::unique_ptr<platform::ExclusiveFileLock> lock;
  if (SettingsStore::ResolveSettingsPath(kSettingsFileName, sharedPath)) {
    int err = 0;
    lock = platform::ExclusiveFileLock::Acquire(sharedPath + kLockSuffix, err);
    if (!lock) Diagnose(sharedPath + kLockSuffix + ": cannot lock the settings: " + ReasonText(err));
  }
  SettingsStore shared;
  shared.Load(kSettingsFileName);
  size_t added = 0;
  for (size_t i = 0; i < copies.Count(); ++i) {
    std::string bytes;
    const std::string path = SettingsFileIn(copies.Folder(i));
    // A child that ended before saving left nothing to merge.
    if (platform::ReadRegularFile(path, settings_layout::kMaxFileSize, bytes).kind != platform::FileResult::Ok) continue;
    SettingsStore remembered;
    remembered.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (const Text& endpoint : remembered.NetworkPortEntries())
      if (shared.AppendNetworkPort(endpoint)) ++added;
  }
  if (added > 0) shared.Save(kSettingsFileName);
  return added;
}
