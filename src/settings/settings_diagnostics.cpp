/*
 * Builds each settings failure as one line and hands it to Diagnose. The reason comes from the
 * system error, or from a fixed reason for results that carry no error code. Both overloads end in
 * the same path: step: reason format.
 */
#include "settings/settings_diagnostics.h"

#include "common/diagnostics.h"

namespace {

const char* WhatFailed(SettingsStep step) {
  switch (step) {
    case SettingsStep::CreateFolder: return "cannot create the settings folder";
    case SettingsStep::CreateFile: return "cannot create the settings file";
    case SettingsStep::Read: return "cannot read the settings";
    case SettingsStep::Save: return "cannot save the settings";
  }
  // Reached only for a value outside the four enum cases, such as one cast from an integer.
  return "settings";
}

std::string ReasonOf(const platform::FileResult& result) {
  switch (result.kind) {
    case platform::FileResult::Ok: return "";
    case platform::FileResult::SystemError: return ReasonText(result.error);
    case platform::FileResult::NotRegular: return kReasonNotRegular;
    case platform::FileResult::SymbolicLink: return kReasonSymbolicLink;
    case platform::FileResult::TooLarge: return kReasonTooLarge;
  }
  return "";
}

}  // namespace

void ReportSettingsFailure(SettingsStep step, const std::string& path, const std::string& reason) {
  Diagnose(path + ": " + WhatFailed(step) + ": " + reason);
}

void ReportSettingsFailure(SettingsStep step, const std::string& path, const platform::FileResult& result) {
  // Converts the result to its reason text first, so both overloads print the same shape.
  ReportSettingsFailure(step, path, ReasonOf(result));
}
