/*
 * Picks the settings folder in this order: a folder under PROGRAMDATA, then the machine-wide
 * folder if this user can create and write it, else the user's own private folder. A fallback to
 * the user folder is said through Diagnose at most once per process. It is also said at most once
 * per user for each distinct line, using a marker file in that folder. SilenceSettingsFolderNotice
 * must run before ChooseSettingsFolder to hold the line back; the fallback itself still happens.
 */
#include "settings/settings_folder.h"

#include "common/diagnostics.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "settings/settings_diagnostics.h"

namespace {

constexpr char kFolderName[] = "Quillmor";

// Every run whose machine folder is closed would say it twice (load and save) otherwise.
bool fallbackSaid = false;
// Set by SilenceSettingsFolderNotice; it suppresses only the line, never the choice of folder.
bool noticeSilenced = false;

constexpr char kNoticeMarker[] = "FallbackNotice";
constexpr size_t kNoticeLimit = 4096;

// Said once per user: the marker keeps the line last said, and a changed line is said again.
void SayOncePerUser(const std::string& userFolder, const std::string& line) {
  const std::string marker = platform::JoinPath(userFolder, kNoticeMarker);
  std::string said;
  // A missing or unreadable marker counts as not yet said. The stored line ends in a newline, so
  // the comparison adds one.
  if (platform::ReadRegularFile(marker, kNoticeLimit, said) && said == line + "\n") return;
  Diagnose(line);
  // A failed marker write is not reported; the line is simply said again on the next run.
  platform::ReplaceFileAtomically(marker, line + "\n");
}

// Both calls that decide report the system's errors only.
std::string ReasonOf(const platform::FileResult& result) { return ReasonText(result.error); }

}  // namespace

SettingsFolders SettingsFolders::FromEnvironment() {
  SettingsFolders folders;
  folders.programData = platform::ProgramDataVariable();
  folders.machine = platform::JoinPath(platform::MachineDataFolder(), kFolderName);
  if (const std::string state = platform::UserStateFolder(); !state.empty()) {
    folders.user = platform::JoinPath(platform::WithoutTrailingSeparators(state), kFolderName);
  }
  return folders;
}

bool ChooseSettingsFolder(const SettingsFolders& folders, std::string& folder) {
  folder.clear();
  if (!folders.programData.empty()) {
    const std::string chosen = platform::JoinPath(platform::WithoutTrailingSeparators(folders.programData), kFolderName);
    // With PROGRAMDATA set there is no fallback, so a folder that cannot be made ends the choice
    // with false.
    if (const platform::FileResult made = platform::EnsureDirectory(chosen); !made) {
      ReportSettingsFailure(SettingsStep::CreateFolder, chosen, made);
      return false;
    }
    folder = chosen;
    return true;
  }

  const bool existed = platform::PathExists(folders.machine);
  platform::FileResult usable = platform::EnsureDirectory(folders.machine);
  // Making the folder is not enough: an existing folder the user cannot write, such as one of a
  // group they are not in, still fails here.
  if (usable) usable = platform::CheckWritableDirectory(folders.machine);
  if (usable) {
    folder = folders.machine;
    return true;
  }
  std::string line = (existed ? "cannot write the settings folder " : "cannot create the settings folder ") +
                     folders.machine + ": " + ReasonOf(usable);
  // Where the package made the folder, membership of its group is what is missing.
  if (!folders.user.empty())
    line += "; keeping settings in " + folders.user +
            (existed ? std::string(" (ask for membership of the ") + kSettingsGroup + " group)" : std::string());
  // Set even when silenced, so later calls in the same process stay quiet too.
  const bool say = !fallbackSaid && !noticeSilenced;
  fallbackSaid = true;
  if (folders.user.empty()) {
    if (say) Diagnose(line);
    return false;
  }
  // The user folder and its missing parents are made private. If that fails, both the fallback
  // line and the specific failure are reported.
  if (const platform::FileResult made = platform::EnsurePrivateDirectories(folders.user); !made) {
    if (say) Diagnose(line);
    ReportSettingsFailure(SettingsStep::CreateFolder, folders.user, made);
    return false;
  }
  if (say) SayOncePerUser(folders.user, line);
  folder = folders.user;
  return true;
}

void SilenceSettingsFolderNotice() { noticeSilenced = true; }
