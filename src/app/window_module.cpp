#include "app/window_module.h"

#include "common/diagnostics.h"
#include "platform/module_loader.h"
#include "ui/qt/window_module_abi.h"

#ifndef FWDL_MODULE_DIR
#define FWDL_MODULE_DIR ""
#endif

namespace {

constexpr char kRunningWithout[] = "; running without it";

}  // namespace

bool RunWindowModule(char* programPath, PortDirectory& directory, int& exitStatus) {
  // Beside the program first, so that a build folder or an unpacked copy uses its own window.
  const platform::ModuleLoad load = platform::LoadModule({platform::ProgramFolder(), FWDL_MODULE_DIR}, kWindowModuleFile);
  switch (load.outcome) {
    case platform::ModuleLoad::NotFound:
      Diagnose(std::string("the window is not installed (") + kWindowModuleFile + ")" + kRunningWithout);
      return false;
    case platform::ModuleLoad::Failed:
      Diagnose(load.path + ": cannot load the window: " + load.reason + kRunningWithout);
      return false;
    case platform::ModuleLoad::Loaded:
      break;
  }
  const auto run = reinterpret_cast<FwdlRunWindow>(load.module->Symbol(kWindowEntryName));
  const FwdlWindowArgs args{kWindowModuleVersion, programPath, &directory, &exitStatus};
  if (!run || run(&args) != 1) {
    Diagnose(load.path + ": cannot load the window: made for another version of the program" + kRunningWithout);
    return false;
  }
  return true;
}
