#pragma once
// What the program and the window module agree on. Plain C types only: the program includes
// this without the toolkit, and a module built for another program version is told apart by
// `version`, not by a crash.
class PortDirectory;

inline constexpr int kWindowModuleVersion = 1;
inline constexpr char kWindowModuleFile[] = "download-window.so";
inline constexpr char kWindowEntryName[] = "fwdl_run_window";

extern "C" {

struct FwdlWindowArgs {
  int version;  // kWindowModuleVersion of the calling program
  char* programPath;
  PortDirectory* directory;
  int* exitStatus;  // set when the window ran
};

// 1 when the window ran (its exit status in *exitStatus), 0 when the module refused the call.
typedef int (*FwdlRunWindow)(const FwdlWindowArgs* args);
}
