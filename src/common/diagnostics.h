#pragma once
// One line on standard error for every failure of a port, a file or the settings: what
// failed, the name it was asked by (and the device it maps to), the system's reason and a
// hint where one helps. The texts the dialog shows stay as they are; these lines come
// beside them, for the technician and for logs.
#include <functional>
#include <string>

// The name the program was started under ("quillmor-download" when installed so), without
// its folder or ".exe"; "download" until SetProgramName is called.
std::string ProgramNameOf(const std::string& argv0);
void SetProgramName(const std::string& argv0);
const std::string& ProgramName();

// Sends one diagnostic line (without its trailing newline) to the sink in force:
// ProgramName() + ": " + line on standard error, unless a front end or a test has put
// another sink in place.
void Diagnose(const std::string& line);

// The default sink: ProgramName() + ": " + line + newline on standard error, flushed; control
// characters escaped when standard error is a terminal.
void WriteDiagnosticLine(const std::string& line);
// Set when standard error is a terminal: names and answers in a line are then escaped.
void EscapeDiagnosticsForTerminal(bool escape);

// The system's reason for an errno value ("No such file or directory").
std::string ReasonText(int err);

using DiagnosticSink = std::function<void(const std::string& line)>;

// Puts a sink in force for the lifetime of this object (the console view ends its live
// status line first; tests collect the lines).
class ScopedDiagnosticSink {
 public:
  explicit ScopedDiagnosticSink(DiagnosticSink sink);
  ~ScopedDiagnosticSink();
  ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
  ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

 private:
  DiagnosticSink previous_;
};
