#include "common/diagnostics.h"

#include <cstdio>
#include <cstring>
#include <mutex>

void WriteDiagnosticLine(const std::string& line) {
  const std::string whole = "download: " + line + "\n";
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
  static DiagnosticSink sink = WriteDiagnosticLine;
  return sink;
}

}  // namespace

void Diagnose(const std::string& line) {
  std::lock_guard<std::mutex> hold(SinkLock());
  ActiveSink()(line);
}

std::string ReasonText(int err) {
  // Diagnostics are made on the one thread that runs the jobs.
  const char* text = std::strerror(err);
  return text ? text : "error " + std::to_string(err);
}

ScopedDiagnosticSink::ScopedDiagnosticSink(DiagnosticSink sink) {
  std::lock_guard<std::mutex> hold(SinkLock());
  previous_ = std::move(ActiveSink());
  ActiveSink() = std::move(sink);
}

ScopedDiagnosticSink::~ScopedDiagnosticSink() {
  std::lock_guard<std::mutex> hold(SinkLock());
  ActiveSink() = std::move(previous_);
}
