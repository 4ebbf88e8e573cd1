// A child for the Windows child-process tests: tells on its event descriptor (3) its process id,
// its arguments and a variable of its environment, writes a line to standard output and one to
// standard error, then waits for abort requests as a run does: the first it reports, the
// second ends it.
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "common/clock.h"
#include "platform/terminal.h"

namespace {

constexpr int kEventsFd = 3;

void Tell(const std::string& line) {
  const std::string text = line + "\n";
  _write(kEventsFd, text.data(), static_cast<unsigned>(text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  platform::InstallRunInterruptHandlers();
  Tell("pid " + std::to_string(GetCurrentProcessId()));
  for (int i = 1; i < argc; ++i) Tell("arg [" + std::string(argv[i]) + "]");
  const char* value = std::getenv("HELPER_VALUE");
  Tell("env [" + std::string(value ? value : "(unset)") + "]");
  // Handed over once, never passed further down.
  Tell(std::string("abort handle ") + (std::getenv("FWDL_ABORT_HANDLE") ? "still set" : "taken"));
  _write(1, "to stdout\n", 10);
  _write(2, "to stderr\n", 10);
  Tell("ready");
  while (!RunAbortRequested()) Sleep(5);
  Tell("abort requested");
  for (;;) Sleep(1000);
}
