/*
 * Writes the program's diagnostic lines. Each line is prefixed with a program name derived from
 * argv[0], optionally escaped for a terminal, and handed to a replaceable sink under a mutex; the
 * default sink writes to stderr and flushes. ReasonText turns an errno into text, preferring fixed
 * network texts over strerror.
 */
#include "common/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/terminal_text.h"

namespace {

// A function-local static, created on first use, that reads "download" until SetProgramName runs.
std::string& NameInUse() {
  static std::string name = "download";
  return name;
}

bool& EscapeForTerminal() {
  static bool escape = false;
  return escape;
}

}  // namespace

std::string ProgramNameOf(const std::string& argv0) {
  // Either slash kind ends the directory part, and ".exe" is dropped in any case:
  // "C:\bin\Tool.EXE" gives "Tool". A bare ".exe" is kept, because the name must be longer than
  // four characters. An empty result, such as from an argv0 ending in a slash, gives "download".
  const size_t slash = argv0.find_last_of("/\\");
  std::string name = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
  if (name.size() > 4) {
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".exe") name.resize(name.size() - 4);
  }
  return name.empty() ? "download" : name;
}

void SetProgramName(const std::string& argv0) { NameInUse() = ProgramNameOf(argv0); }
const std::string& ProgramName() { return NameInUse(); }

void EscapeDiagnosticsForTerminal(bool escape) { EscapeForTerminal() = escape; }

void WriteDiagnosticLine(const std::string& line) {
  // The escape setting is read for each line, so a change applies to the next line written.
  const std::string whole = ProgramName() + ": " + (EscapeForTerminal() ? TerminalSafe(line, false) : line) + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

namespace {

// A line is never interleaved with another, whichever thread reports it.
std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

DiagnosticSink& ActiveSink() {
  // Holds the default sink until a ScopedDiagnosticSink replaces it.
  static DiagnosticSink sink = WriteDiagnosticLine;
  return sink;
}

}  // namespace

void Diagnose(const std::string& line) {
  std::lock_guard<std::mutex> hold(SinkLock());
  ActiveSink()(line);
}

// The Windows C runtime has no texts for the network errors; these are the ones Linux gives.
const char* NetworkReason(int err) {
  switch (err) {
    case ECONNREFUSED: return "Connection refused";
    case ECONNRESET: return "Connection reset by peer";
    case ETIMEDOUT: return "Connection timed out";
    case EADDRNOTAVAIL: return "Cannot assign requested address";
    case EADDRINUSE: return "Address already in use";
    case EHOSTUNREACH: return "No route to host";
    case ENETUNREACH: return "Network is unreachable";
    case ENETDOWN: return "Network is down";
    case ENOTCONN: return "Transport endpoint is not connected";
    case EOPNOTSUPP: return "Operation not supported";
    case ENOBUFS: return "No buffer space available";
    case EINPROGRESS: return "Operation now in progress";
    default: return nullptr;
  }
}

std::string ReasonText(int err) {
  // The fixed network texts take precedence over strerror for the errors they list.
  if (const char* network = NetworkReason(err)) return network;
  // Diagnostics are made on the one thread that runs the jobs.
  const char* text = std::strerror(err);
  // If strerror gives null, the text falls back to "error <number>".
  return text ? text : "error " + std::to_string(err);
}

ScopedDiagnosticSink::ScopedDiagnosticSink(DiagnosticSink sink) {
  std::lock_guard<std::mutex> hold(SinkLock());
  // The replaced sink is kept and restored by the destructor, so nested scopes have to end in
  // reverse order to leave the right sink in place.
  previous_ = std::move(ActiveSink());
  ActiveSink() = std::move(sink);
}

ScopedDiagnosticSink::~ScopedDiagnosticSink() {
  std::lock_guard<std::mutex> hold(SinkLock());
  ActiveSink() = std::move(previous_);
}
