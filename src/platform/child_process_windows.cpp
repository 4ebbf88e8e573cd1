// Empty outside Windows, for a build that does not yet choose its sources by operating system.
#ifdef _WIN32
#include "platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/child_abort_windows.h"
#include "platform/unique_handle_windows.h"
#include "platform/wide_text_windows.h"
#include "platform/win32_errors_windows.h"

namespace platform {

using win::UniqueHandle;

namespace {

constexpr DWORD kReadChunk = 16384;
// A child whose pipes are both closed is only waiting to be reaped: looked at again this soon.
constexpr int kReapPollMs = 20;
// The CRT descriptors a child can be handed (its own table has more; we never need them).
constexpr int kMostInheritedFds = 32;
// What the CRT of the child reads from its startup record: the descriptor open, and a pipe or
// a character device behind it (no text mode: lines end in a bare newline, as on Linux).
constexpr unsigned char kFdOpen = 0x01;
constexpr unsigned char kFdPipe = 0x08;
constexpr unsigned char kFdDevice = 0x40;
// The exit code a child forced to end by us gets, read back as ended by SIGKILL.
constexpr UINT kForcedExitCode = 128 + 9;
// Windows' own code of a program ended by Ctrl-C, and of one that crashed.
constexpr DWORD kControlCExit = 0xC000013A;
constexpr DWORD kAccessViolation = 0xC0000005;
constexpr DWORD kErrorSeverity = 0xC0000000;

std::atomic<int> g_interrupts{0};

HANDLE InterruptWake() {
  static const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return event;
}

BOOL WINAPI CountInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_interrupts.fetch_add(1);
  ::SetEvent(InterruptWake());
  return TRUE;
}

// Exit codes as the callers know them from Linux: 128 + the signal for a program that did not
// end by itself.
int StatusOf(DWORD code) {
  if (code == kControlCExit) return 128 + SIGINT;
  if (code == kAccessViolation) return 128 + SIGSEGV;
  if ((code & kErrorSeverity) == kErrorSeverity) return 128 + SIGABRT;
  return static_cast<int>(code);
}

// One argument as CommandLineToArgvW and the C runtime split it again.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stay.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) AppendQuoted(line, win::Wide(argument));
  return line;
}

bool SameName(const std::wstring& entry, const std::wstring& name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         ::CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()), name.c_str(), static_cast<int>(name.size()),
                                TRUE) == CSTR_EQUAL;
}

// Our environment with the launch's variables (and the abort handle) set on top, as a block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(strings);
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    bool replaced = false;
    for (const auto& [name, value] : overrides) replaced = replaced || SameName(entry, name);
    if (!replaced) block += entry + L'\0';
  }
  for (const auto& [name, value] : overrides) block += name + L'=' + value + L'\0';
  block += L'\0';
  return block;
}

// The record the child's C runtime fills its descriptor table from: a count, a flag byte per
// descriptor, then a handle per descriptor (unaligned).
std::vector<BYTE> CrtDescriptors(const std::vector<std::pair<HANDLE, unsigned char>>& fds) {
  const unsigned count = static_cast<unsigned>(fds.size());
  std::vector<BYTE> record(sizeof count + count * (1 + sizeof(HANDLE)));
  std::memcpy(record.data(), &count, sizeof count);
  for (unsigned i = 0; i < count; ++i) {
    record[sizeof count + i] = fds[i].first ? fds[i].second : 0;
    const HANDLE handle = fds[i].first ? fds[i].first : INVALID_HANDLE_VALUE;
    std::memcpy(record.data() + sizeof count + count + i * sizeof(HANDLE), &handle, sizeof handle);
  }
  return record;
}

bool InheritablePipe(UniqueHandle& readEnd, UniqueHandle& writeEnd, int& error) {
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, nullptr, 0)) {
    error = win::LastErrno();
    return false;
  }
  readEnd = UniqueHandle(r);
  writeEnd = UniqueHandle(w);
  if (!::SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    error = win::LastErrno();
    return false;
  }
  return true;
}

// What the reader threads found, in the order they found it; Wait takes it.
struct ChildInbox {
  struct Item {
    ChildHappening happening;
    bool closed = false;  // the stream ended (no bytes)
  };
  std::mutex mutex;
  std::deque<Item> items;
  UniqueHandle wake{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};

  void Put(Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      items.push_back(std::move(item));
    }
    ::SetEvent(wake.Get());
  }
};

// Blocks on one pipe until the child's end closes it; anonymous pipes offer no waiting on many.
void ReadUntilClosed(HANDLE pipe, size_t child, ChildHappening::Kind kind, ChildInbox* inbox) {
  const UniqueHandle owned(pipe);
  std::string bytes(kReadChunk, '\0');
  DWORD got = 0;
  while (::ReadFile(owned.Get(), bytes.data(), kReadChunk, &got, nullptr) && got > 0)
    inbox->Put({{kind, child, bytes.substr(0, got), 0}, false});
  inbox->Put({{kind, child, {}, 0}, true});
}

}  // namespace

struct ChildGroup::Shared {
  ChildInbox inbox;
  // Every child is put in this job before its first instruction; closing the job's last handle
  // (our end, however it comes) ends them all.
  UniqueHandle job;
};

struct ChildGroup::Child {
  UniqueHandle process;
  UniqueHandle abortRequests;  // a semaphore the child waits on (child_abort_windows.h)
  std::thread eventsReader, outputReader;
  int openStreams = 2;
  bool ended = false;
};

ChildGroup::ChildGroup() : shared_(std::make_unique<Shared>()) {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job.Valid() && ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
    shared_->job = std::move(job);
}

ChildGroup::~ChildGroup() {
  for (auto& child : children_) {
    if (!child->ended) ::TerminateProcess(child->process.Get(), kForcedExitCode);
  }
  // Their pipes close with them, which ends the readers.
  for (auto& child : children_) {
    if (child->eventsReader.joinable()) child->eventsReader.join();
    if (child->outputReader.joinable()) child->outputReader.join();
  }
}

int ChildGroup::Start(const ChildLaunch& launch, int& error) {
  error = 0;
  if (launch.argv.empty() || launch.eventsFd <= 2 || launch.eventsFd >= kMostInheritedFds) {
    error = EINVAL;
    return -1;
  }
  if (!shared_->job.Valid()) {
    error = ENOSYS;
    return -1;
  }
  UniqueHandle eventsRead, eventsWrite, outputRead, outputWrite;
  if (!InheritablePipe(eventsRead, eventsWrite, error) || !InheritablePipe(outputRead, outputWrite, error)) return -1;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                                 nullptr));
  UniqueHandle abortRequests(::CreateSemaphoreW(&inheritable, 0, LONG_MAX, nullptr));
  if (!nul.Valid() || !abortRequests.Valid()) {
    error = win::LastErrno();
    return -1;
  }

  std::vector<std::pair<HANDLE, unsigned char>> fds(static_cast<size_t>(launch.eventsFd) + 1, {nullptr, 0});
  fds[0] = {nul.Get(), kFdOpen | kFdDevice};
  fds[1] = fds[2] = {outputWrite.Get(), kFdOpen | kFdPipe};
  fds[static_cast<size_t>(launch.eventsFd)] = {eventsWrite.Get(), kFdOpen | kFdPipe};
  std::vector<BYTE> crtRecord = CrtDescriptors(fds);

  // Only this child's own handles pass to it: another child's pipe held open by its sibling
  // would never report that child's end.
  HANDLE inherited[] = {nul.Get(), outputWrite.Get(), eventsWrite.Get(), abortRequests.Get()};
  SIZE_T attributeSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<BYTE> attributeStore(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStore.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    error = win::LastErrno();
    return -1;
  }
  const struct AttributesDeleted {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributesDeleted() { ::DeleteProcThreadAttributeList(list); }
  } deleted{attributes};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr)) {
    error = win::LastErrno();
    return -1;
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.Get();
  startup.StartupInfo.hStdOutput = outputWrite.Get();
  startup.StartupInfo.hStdError = outputWrite.Get();
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(crtRecord.size());
  startup.StartupInfo.lpReserved2 = crtRecord.data();
  startup.lpAttributeList = attributes;

  std::vector<std::pair<std::wstring, std::wstring>> overrides;
  for (const auto& [name, value] : launch.environment) overrides.emplace_back(win::Wide(name), win::Wide(value));
  overrides.emplace_back(win::kAbortHandleVariable,
                         std::to_wstring(reinterpret_cast<uintptr_t>(abortRequests.Get())));
  std::wstring environment = EnvironmentBlock(overrides);
  const std::wstring program = win::Wide(launch.argv[0]);
  std::wstring commandLine = CommandLine(launch.argv);

  // No console of ours (its Ctrl-C reaches only us, a question finds no terminal), a process
  // group of its own (a Ctrl-C it would get anyway is ignored), suspended until it is in the job.
  PROCESS_INFORMATION info{};
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                      EXTENDED_STARTUPINFO_PRESENT;
  const BOOL created = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                                        environment.data(), nullptr, &startup.StartupInfo, &info);
  if (!created) {
    error = win::LastErrno();
    return -1;
  }
  UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  if (!::AssignProcessToJobObject(shared_->job.Get(), process.Get())) {
    error = win::LastErrno();
    ::TerminateProcess(process.Get(), kForcedExitCode);
    return -1;
  }
  ::ResumeThread(thread.Get());

  auto child = std::make_unique<Child>();
  child->process = std::move(process);
  child->abortRequests = std::move(abortRequests);
  const size_t index = children_.size();
  // The write ends are the child's alone now: its end closes them.
  eventsWrite.Reset();
  outputWrite.Reset();
  child->eventsReader = std::thread(ReadUntilClosed, eventsRead.Release(), index, ChildHappening::EventBytes, &shared_->inbox);
  child->outputReader = std::thread(ReadUntilClosed, outputRead.Release(), index, ChildHappening::OutputBytes, &shared_->inbox);
  children_.push_back(std::move(child));
  return static_cast<int>(index);
}

std::vector<ChildHappening> ChildGroup::Wait(int timeoutMs) {
  bool unreaped = false;
  for (const auto& child : children_) unreaped = unreaped || (!child->ended && child->openStreams == 0);
  const DWORD waitMs = static_cast<DWORD>(std::max(0, unreaped ? std::min(timeoutMs, kReapPollMs) : timeoutMs));
  const HANDLE wakes[] = {shared_->inbox.wake.Get(), InterruptWake()};
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(shared_->inbox.mutex);
    queued = !shared_->inbox.items.empty();
  }
  if (!queued) ::WaitForMultipleObjects(2, wakes, FALSE, waitMs);

  std::deque<ChildInbox::Item> items;
  {
    std::lock_guard<std::mutex> lock(shared_->inbox.mutex);
    items.swap(shared_->inbox.items);
  }
  std::vector<ChildHappening> happened;
  for (ChildInbox::Item& item : items) {
    if (item.closed) --children_[item.happening.child]->openStreams;
    else happened.push_back(std::move(item.happening));
  }
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& child = *children_[i];
    if (child.ended || child.openStreams > 0 || ::WaitForSingleObject(child.process.Get(), 0) != WAIT_OBJECT_0) continue;
    DWORD code = 0;
    ::GetExitCodeProcess(child.process.Get(), &code);
    child.ended = true;
    child.eventsReader.join();
    child.outputReader.join();
    happened.push_back({ChildHappening::Ended, i, {}, StatusOf(code)});
  }
  return happened;
}

void ChildGroup::End(size_t child, bool force) {
  if (child >= children_.size() || children_[child]->ended) return;
  // Asked: an abort request, as SIGTERM is on Linux; forced: ended where it stands.
  if (force) ::TerminateProcess(children_[child]->process.Get(), kForcedExitCode);
  else ::ReleaseSemaphore(children_[child]->abortRequests.Get(), 1, nullptr);
}

void ChildGroup::InterruptAll() {
  for (const auto& child : children_)
    if (!child->ended) ::ReleaseSemaphore(child->abortRequests.Get(), 1, nullptr);
}

size_t ChildGroup::Running() const {
  size_t running = 0;
  for (const auto& child : children_) running += child->ended ? 0 : 1;
  return running;
}

void CatchInterrupts() {
  InterruptWake();
  ::SetConsoleCtrlHandler(CountInterrupt, TRUE);
}

int TakeInterrupts() { return g_interrupts.exchange(0); }

std::string OwnExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return win::Utf8(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

}  // namespace platform

#endif  // _WIN32
