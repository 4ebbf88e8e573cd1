#pragma once
// A private PROGRAMDATA for the whole fuzzing run: its dosdevices folder pins com1 and lpt1 to
// paths that are never opened, so that the namespace resolves those names without a look at
// this machine's devices. The folder goes when the process exits. Diagnostic lines are dropped.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/diagnostics.h"
#include "support/temp_dir.h"

inline void UsePrivateNamespace() {
  static ScopedProgramData* programData = nullptr;
  programData = new ScopedProgramData();
  const std::string folder = programData->DosDevices();
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink("/dev/fuzz-com1", folder + "/com1");
  std::filesystem::create_symlink("/dev/fuzz-lpt1", folder + "/lpt1");
  std::atexit([] { delete programData; });
  // Every refused name would print its diagnostic line: millions of lines of fuzzed bytes
  // that slow the run and bury the fuzzer's own report.
  static ScopedDiagnosticSink* silent = new ScopedDiagnosticSink([](const std::string&) {});
  (void)silent;
}
