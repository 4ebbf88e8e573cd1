#pragma once
// Which stored port and boot file a run may take from its settings file. A file that someone
// besides this user and root could have written (the machine-wide folder a group shares, a file
// of another user) may hold another member's choices: followed blindly, they would let that
// member make this run open a device, socket or file of the member's choosing with this user's
// rights. From such a file the stored port and boot file are used only when they are this
// user's own last choices, which each save there records in the user's private folder; others
// are withheld until the command line names a port or file itself.
#include <string>

#include "common/text.h"

struct StoredChoiceTrust {
  bool port = true;
  bool file = true;
  std::string writers;  // who else could have written the file; empty when nobody
};

// Judges the values just loaded from `settingsPath`. Empty values are always trusted.
StoredChoiceTrust JudgeStoredChoices(const std::string& settingsPath, const Text& port, const Text& file);

// After a save to `settingsPath`: when others could write it, records this user's own choices
// for the next run (nullptr: keep what the record holds for that value).
void RememberOwnChoices(const std::string& settingsPath, const Text* port, const Text* file);

class SettingsStore;

// Says on the diagnostics channel which stored value this run does not use, and why, unless the
// command line gives its own (`portGiven`, `fileGiven`).
void ReportWithheldChoices(const SettingsStore& settings, bool portGiven, bool fileGiven);

// The image a private copy of the settings file at `settingsPath` (`bytes`, as read) gets for a
// run of this user elsewhere (a line run's child, whose copy is its own): a port and boot file
// that this user may not take from the file are left out; otherwise the bytes unchanged.
std::string ImageForPrivateCopy(const std::string& settingsPath, const std::string& bytes);

// Where this user's own choices are recorded; empty when the user has no private folder.
std::string OwnChoicesFile();
