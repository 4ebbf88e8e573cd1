/*
 * Splits child output into lines and starts a child run of this program for one port. LineBuffer
 * holds the bytes after the last newline in pending_ between calls, so a line split across two
 * reads comes out whole once its newline arrives. StartPrinterChild builds the child's argv from
 * its own path and ChildArguments, and sets its environment.
 */
#include "station/printer_child.h"

#include "common/diagnostics.h"
#include "station/line_run_ports.h"

// Take("ab\nc") answers {"ab"} and keeps "c"; a later Take("d\n") answers {"cd"}. The newline is
// dropped, a carriage return is not.
std::vector<std::string> LineBuffer::Take(const std::string& bytes) {
  pending_ += bytes;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(pending_.substr(start, end - start));
  pending_.erase(0, start);
  return lines;
}

const std::string& ChildDiagnosticPrefix() {
  // Built once, on the first call, from this program's own path.
  static const std::string prefix = ProgramNameOf(platform::OwnExecutable()) + ": ";
  return prefix;
}

int StartPrinterChild(platform::ChildGroup& children, const std::string& self,
                      const std::vector<std::string>& userArguments, const std::string& port,
                      const std::string& programData, std::string& failure,
                      const std::string& usbIdentity) {
  platform::ChildLaunch launch;
  launch.argv = {self};
  for (std::string& argument : ChildArguments(userArguments, port)) launch.argv.push_back(std::move(argument));
  // Always set: an empty value keeps one the station itself may have inherited out of the job.
  launch.environment = {{"PROGRAMDATA", programData}, {kUsbIdentityVariable, usbIdentity}};
  launch.eventsFd = kChildEventsFd;
  int error = 0;
  const int index = children.Start(launch, error);
  // A negative index means Start failed; its error code becomes the text in failure.
  if (index < 0) failure = ReasonText(error);
  return index;
}
