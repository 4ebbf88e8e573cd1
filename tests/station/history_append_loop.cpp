// Appends records to the history named by argv[1] for ever, writing each id to standard
// output once its transaction has committed: the test kills it at a moment of its choosing.
#include <cstdio>
#include <string>

#include "station/history_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string diagnostic;
  const std::unique_ptr<HistoryStore> store = OpenSqliteHistory(argv[1], diagnostic);
  if (!store) {
    std::fprintf(stderr, "%s\n", diagnostic.c_str());
    return 1;
  }
  for (unsigned n = 0;; ++n) {
    HistoryRecord record;
    record.id = std::to_string(::getpid()) + "-" + std::to_string(n);
    record.startUtc = record.endUtc = "2026-12-17T10:00:00.000Z";
    record.station = "station";
    record.operatorName = "operator";
    record.version = "1.0.0.0";
    record.port = "COM" + std::to_string(n % 9 + 1);
    record.file = std::string(2000, 'f');  // a record of several pages: a torn one would show
    record.outcome = "ok";
    record.reason = "ok";
    record.bytesSent = n;
    record.steps = {{"info", 1, 1, 0, 0}, {"flash", 2, 1, 1, 0}, {"verify", 3, 3, 0, 0}};
    if (!store->Append(record, diagnostic)) {
      std::fprintf(stderr, "%s\n", diagnostic.c_str());
      return 1;
    }
    std::printf("%s\n", record.id.c_str());
    std::fflush(stdout);
  }
}
