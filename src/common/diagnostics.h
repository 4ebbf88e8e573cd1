#pragma once
// One line on standard error for every failure of a port, a file or the settings: what
// failed, the name it was asked by (and the device it maps to), the system's reason and a
// hint where one helps. The texts the dialog shows stay as they are; these lines come
// beside them, for the technician and for logs.
#include <functional>
#include <string>

// Sends one diagnostic line (without its trailing newline) to the sink in force:
// "download: " + line on standard error, unless a front end or a test has put another
// sink in place.
void Diagnose(const std::string& line);

// The default sink: "download: " + line + newline on standard error, flushed.
void WriteDiagnosticLine(const std::string& line);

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
