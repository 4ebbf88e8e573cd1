#pragma once
// Which folder holds the settings file. $PROGRAMDATA/Quillmor when PROGRAMDATA is set; else the
// machine-wide /var/lib/Quillmor, shared by the technicians' group, when this user may write
// it; else a folder of the user's own, said on the diagnostics channel once per user (a marker
// in that folder remembers it was said) and never by a command that only reads.
#include <string>

struct SettingsFolders {
  std::string programData;  // $PROGRAMDATA; empty when unset
  std::string machine;      // the machine-wide folder
  std::string user;         // the user's own folder; empty when there is no home
  static SettingsFolders FromEnvironment();
};

// Creates the chosen folder as needed (the user's own with mode 0700 and its missing parents).
// False, with one diagnostic line, when no folder can be used.
bool ChooseSettingsFolder(const SettingsFolders& folders, std::string& folder);

// For commands that only read (--settings, --list-ports): the fallback folder is used without a
// word, and the notice is left for the next run that keeps settings.
void SilenceSettingsFolderNotice();

inline constexpr char kSettingsGroup[] = "quillmor";
