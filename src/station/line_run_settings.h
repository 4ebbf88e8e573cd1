#pragma once
// The settings of a line run: each child works on a private copy, so that no two processes
// race on the shared file; at the end the endpoints they remembered go back into it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

class SettingsStore;

class PrivateSettings {
 public:
  // Makes one private application-data folder per child below the system's temporary
  // folder, each with a copy of the settings file this process would use and a link to the
  // dosdevices folder its opens would use (the COM names must reach the same devices). nullptr when that fails, after a
  // diagnostic line.
  static std::unique_ptr<PrivateSettings> Make(size_t count);
  ~PrivateSettings();  // removes the folders, never what the links point at
  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

  // One more folder (a station adds one per printer slot as they appear); its index, or
  // nothing after a diagnostic line.
  std::optional<size_t> Add();
  // The child's PROGRAMDATA.
  const std::string& Folder(size_t child) const { return folders_.at(child); }
  size_t Count() const { return folders_.size(); }

 private:
  PrivateSettings() = default;
  std::string root_;
  std::vector<std::string> folders_;
  bool haveShared_ = false;
  std::string sharedImage_;  // what every copy starts with
  std::string dosDevices_;
};

// Removes the private folders that runs of this user left when they were killed: those whose
// owning process has ended.
void RemoveStalePrivateFolders();

// Locks the shared settings (a lock file beside them), loads them once, adds the endpoints
// each private copy remembered, and saves once when any was added. Answers how many were added.
size_t MergeRememberedEndpoints(const PrivateSettings& copies);
