#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/program_start.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

void PrepareConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  // The live status line moves with escape sequences.
  if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

void StartProgram(int& argc, char**& argv) {
  // The program writes UTF-8; the console shows it in any language. Redirected output stays
  // UTF-8 bytes.
  SetConsoleOutputCP(CP_UTF8);
  PrepareConsole(STD_OUTPUT_HANDLE);
  PrepareConsole(STD_ERROR_HANDLE);

  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  arguments.clear();
  for (int i = 0; i < count; ++i) arguments.push_back(win::Utf8(wide[i]));
  LocalFree(wide);
  pointers.clear();
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

}  // namespace platform
