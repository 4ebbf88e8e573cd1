/*
 * Builds a private temporary folder with one numbered settings tree per child run. Each tree links
 * to the shared dosdevices folder and holds a filtered copy of the shared settings file. Make
 * creates the root under a random name with owner-only permissions, then the folders 1..count; any
 * failure returns null, and the destructor removes the whole root. After the children end,
 * MergeRememberedEndpoints reads each child's settings file and adds the network endpoints it
 * remembered to the shared settings. The shared file is saved only when something was added.
 */
#include "app/line_run_settings.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "common/diagnostics.h"
#include "platform/files.h"
#include "settings/settings_layout.h"
#include "settings/settings_store.h"
#include "settings/settings_trust.h"

namespace fs = std::filesystem;

namespace {

// Names tried for the temporary folder before giving up: another process may hold some.
constexpr int kFolderAttempts = 16;

std::string SharedQuillmorFolder() {
  std::string folder = ApplicationDataFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/Quillmor";
}

std::string SettingsFileIn(const std::string& programData) {
  // The first character of kSettingsFileName is replaced by '/', so the file is placed directly
  // inside the tree's own subfolder under programData.
  return programData + "/Quillmor" + ToUtf8(kSettingsFileName).replace(0, 1, "/");
}

bool MakeRoot(std::string& root) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    Diagnose("temporary folder: cannot find it: " + error.message());
    return false;
  }
  std::random_device seed;
  // The random suffix, below 10^9, only makes clashes unlikely; the attempts loop handles a name
  // that is taken.
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    const fs::path candidate = base / ("download-line-" + std::to_string(random() % 1000000000));
    // create_directory answers false for a name that is taken: never one made by someone else.
    if (fs::create_directory(candidate, error)) {
      // The folder is narrowed to its owner before any settings copy is written into it.
      fs::permissions(candidate, fs::perms::owner_all, error);
      root = candidate.string();
      return true;
    }
    // A false answer with no error means the name exists, so another name is tried. A real error
    // ends the search at once.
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
  // MakeRoot leaves root_ empty on failure, so destroying made removes nothing.
  if (!MakeRoot(made->root_)) return nullptr;

  const std::string shared = SharedQuillmorFolder();
  std::string sharedSettings;
  const bool haveShared =
      platform::ReadRegularFile(shared + "/SettingsDownload", settings_layout::kMaxFileSize, sharedSettings).kind ==
      platform::FileResult::Ok;
  // The copy is the child's own: what the child may not take from the shared file stays out.
  if (haveShared) sharedSettings = ImageForPrivateCopy(shared + "/SettingsDownload", sharedSettings);
  // The folders are numbered from 1: a count of 2 gives root/1 and root/2, and Folder(i) answers
  // them in that order.
  for (size_t i = 0; i < count; ++i) {
    const std::string folder = made->root_ + "/" + std::to_string(i + 1);
    const std::string quillmor = folder + "/Quillmor";
    std::error_code error;
    fs::create_directories(quillmor, error);
    // Each step runs only while error is still clear, so the first failure is the one reported.
    if (!error) fs::create_directory_symlink(shared + "/dosdevices", quillmor + "/dosdevices", error);
    if (!error && haveShared) {
      std::ofstream copy(SettingsFileIn(folder), std::ios::binary | std::ios::trunc);
      copy << sharedSettings;
      // A failed stream has no error_code of its own; io_error sends it down the same diagnostic
      // path.
      if (!copy.flush()) error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
      Diagnose(quillmor + ": cannot make the private settings folder: " + error.message());
      // Returning null destroys made, and its destructor removes the root together with the
      // folders already created.
      return nullptr;
    }
    made->folders_.push_back(folder);
  }
  return made;
}

PrivateSettings::~PrivateSettings() {
  // remove_all takes links away without following them: the shared dosdevices stay.
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

size_t MergeRememberedEndpoints(const PrivateSettings& copies) {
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
  // The shared file is rewritten only when it gained an endpoint.
  if (added > 0) shared.Save(kSettingsFileName);
  return added;
}
