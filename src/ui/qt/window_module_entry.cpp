// The window module's one entry point; the dialog logic and everything below it come from the
// program that loads the module.
#include "ui/qt/qt_front_end.h"
#include "ui/qt/window_module_abi.h"

extern "C" __attribute__((visibility("default"))) int fwdl_run_window(const FwdlWindowArgs* args) {
  static_assert(sizeof(FwdlRunWindow) == sizeof(&fwdl_run_window));
  if (!args || args->version != kWindowModuleVersion || !args->directory || !args->exitStatus) return 0;
  *args->exitStatus = RunWindowed(args->programPath, *args->directory);
  return 1;
}
