/*
 * Decides whether a window can open and loads the window module. WindowDisplayReachable reads the
 * display variables and probes the local sockets behind them, Wayland first and then X11. It
 * gathers the reason for each failure into one diagnostic. RunWindowModule searches the program
 * folder and then the build-time folder for the module, then resolves its entry point and calls it
 * with the program path, the port directory and the exit status's address. Every failure path in
 * it says why and returns false.
 */
#include "app/window_module.h"

#include <cstdlib>
#include <string>

#include "common/diagnostics.h"
#include "platform/local_socket.h"
#include "platform/module_loader.h"
#include "ui/qt/window_module_abi.h"

#ifndef FWDL_MODULE_DIR
// A build that names no folder leaves only the program folder to search.
#define FWDL_MODULE_DIR ""
#endif

namespace {

constexpr char kRunningWithout[] = "; running without it";

// An unset variable and an empty one are treated alike.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Where a Wayland client connects: the name itself when it is a path, else in the runtime folder.
bool WaylandAnswers(const std::string& name, std::string& reason) {
  // The caller only passes a non-empty name, so name[0] is always a real character.
  if (name[0] == '/') return platform::LocalSocketAccepts(name, reason);
  const std::string runtime = Variable("XDG_RUNTIME_DIR");
  if (runtime.empty()) {
    reason = "XDG_RUNTIME_DIR is not set";
    return false;
  }
  return platform::LocalSocketAccepts(runtime + "/" + name, reason);
}

// A local X display ("host:number.screen" with no host or "unix") listens on its abstract
// socket, its socket file, or both; another host's is taken as it is.
bool X11Answers(const std::string& display, std::string& reason) {
  // The last colon separates the host from "number.screen".
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) {
    reason = "not a display name";
    return false;
  }
  const std::string host = display.substr(0, colon);
  // A remote display is not probed and counts as reachable.
  if (!host.empty() && host != "unix") return true;
  // The number runs up to the first '.' after the colon, or to the end: ":0.1" and ":0" both give
  // "0".
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    reason = "not a display name";
    return false;
  }
  const std::string socket = "/tmp/.X11-unix/X" + number;
  std::string abstractReason;
  // The abstract socket is tried first and its failure reason is dropped; only the socket file's
  // reason is reported.
  return platform::LocalSocketAccepts("@" + socket, abstractReason) || platform::LocalSocketAccepts(socket, reason);
}

}  // namespace

bool WindowDisplayReachable() {
  const std::string wayland = Variable("WAYLAND_DISPLAY");
  const std::string x11 = Variable("DISPLAY");
  // No display named at all returns false without a diagnostic.
  if (wayland.empty() && x11.empty()) return false;
  // A chosen platform plugin is trusted without probing.
  if (!Variable("QT_QPA_PLATFORM").empty()) return true;
  std::string failures;
  std::string reason;
  if (!wayland.empty()) {
    if (WaylandAnswers(wayland, reason)) return true;
    failures = "WAYLAND_DISPLAY=" + wayland + ": " + reason;
  }
  if (!x11.empty()) {
    if (X11Answers(x11, reason)) return true;
    // Both reasons go into one line, for example "WAYLAND_DISPLAY=wayland-0: …; DISPLAY=:0: …".
    failures += (failures.empty() ? "" : "; ") + std::string("DISPLAY=") + x11 + ": " + reason;
  }
  Diagnose("cannot reach the display (" + failures + "); running without the window");
  return false;
}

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
  // A missing symbol gives null, which is handled together with a refused call below.
  const auto run = reinterpret_cast<FwdlRunWindow>(load.module->Symbol(kWindowEntryName));
  const FwdlWindowArgs args{kWindowModuleVersion, programPath, &directory, &exitStatus};
  // The entry point accepts by returning 1; any other value is reported as a version mismatch, and
  // the caller goes on headless.
  if (!run || run(&args) != 1) {
    Diagnose(load.path + ": cannot load the window: made for another version of the program" + kRunningWithout);
    return false;
  }
  return true;
}
