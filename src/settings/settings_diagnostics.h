#pragma once
// The settings file's failures, one line each on the diagnostics channel. The dialog stays
// silent about them; these lines tell the technician why choices were not kept.
#include <string>

#include "platform/files.h"

enum class SettingsStep { CreateFolder, CreateFile, Read, Save };

// "<path>: <what failed>: <reason>".
void ReportSettingsFailure(SettingsStep step, const std::string& path, const std::string& reason);
void ReportSettingsFailure(SettingsStep step, const std::string& path, const platform::FileResult& result);

// Reasons of our own, for what the system has no error code for.
inline constexpr char kReasonNotRegular[] = "not a regular file";
inline constexpr char kReasonSymbolicLink[] = "a symbolic link, not followed";
inline constexpr char kReasonTooLarge[] = "larger than a settings file can be";
inline constexpr char kReasonDamaged[] = "damaged or not a settings file";
inline constexpr char kReasonBadName[] = "not a valid settings file name";
