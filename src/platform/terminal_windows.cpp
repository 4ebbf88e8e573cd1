#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <cstdio>

#include "common/clock.h"
#include "platform/child_abort_windows.h"
#include "platform/interrupt_windows.h"
#include "platform/terminal.h"
#include "platform/wide_text_windows.h"

namespace platform {
namespace {

const volatile int32_t* g_busy = nullptr;
std::atomic<bool> g_wholeRun{false};
std::atomic<bool> g_untaken{false};

bool RequestsCount() { return g_wholeRun.load() || (g_busy != nullptr && *g_busy != 0); }

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Ctrl-C and Ctrl-Break as SIGINT on Linux: the first one in a phase that can abort is the
// abort request; otherwise, or asked a second time, the default handler ends the program.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!RequestsCount() || RunAbortRequested()) return FALSE;
  RequestRunAbort();
  g_untaken.store(true);
  SetEvent(win::InterruptEvent());
  static const char kNote[] = "\nAbort requested (again to quit at once).\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kNote, sizeof kNote - 1, &written, nullptr);
  return TRUE;
}

// Each abort request of a line run's parent counts as a Ctrl-Break; the one that would end the
// program ends it where it stands, as a second SIGINT does on Linux.
DWORD WINAPI WatchParentAborts(void* semaphore) {
  while (WaitForSingleObject(static_cast<HANDLE>(semaphore), INFINITE) == WAIT_OBJECT_0)
    if (!OnConsoleControl(CTRL_BREAK_EVENT)) TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return 0;
}

void WatchParentAbortsOnce() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  wchar_t value[32] = {};
  const DWORD length = GetEnvironmentVariableW(win::kAbortHandleVariable, value, 32);
  if (length == 0 || length >= 32) return;
  // Ours alone: a program this one starts does not take it for its own.
  _wputenv((std::wstring(win::kAbortHandleVariable) + L"=").c_str());
  const auto semaphore = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(value, nullptr, 10)));
  if (const HANDLE thread = CreateThread(nullptr, 0, WatchParentAborts, semaphore, 0, nullptr)) CloseHandle(thread);
}

}  // namespace

namespace win {

HANDLE InterruptEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

}  // namespace win

bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool EnableTerminalSequences() {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

std::optional<std::string> AskControllingTerminal(const std::string& prompt) {
  const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return std::nullopt;
  const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return std::nullopt;
  }
  const std::wstring wide = win::Wide(prompt);
  DWORD written = 0;
  WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  std::wstring line;
  wchar_t c = 0;
  DWORD got = 0;
  while (!RunAbortRequested() && ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n') {
    if (c != L'\r') line.push_back(c);
  }
  // An abort request interrupts the question: whatever was typed is no answer.
  if (RunAbortRequested()) line.clear();
  CloseHandle(out);
  CloseHandle(in);
  return win::Utf8(line);
}

void InstallInterruptHandlers(const volatile int32_t* busyFlag) {
  g_busy = busyFlag;
  g_wholeRun.store(false);
  win::InterruptEvent();  // made before any handler may need it
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void InstallRunInterruptHandlers() {
  g_wholeRun.store(true);
  win::InterruptEvent();
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  WatchParentAbortsOnce();
}

bool TakeAbortRequest() { return g_untaken.exchange(false); }

bool InterruptPending() { return RunAbortRequested() && RequestsCount(); }

void ClearInterrupt() {
  ClearRunAbort();
  g_untaken.store(false);
  ResetEvent(win::InterruptEvent());
}

}  // namespace platform
