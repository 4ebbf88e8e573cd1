/*
 * Names queries for messages and builds the revision query's answer: either the configured text,
 * or "REV:ABCD-" plus the revision and CRLF. The answer is sent either as is or widened to two
 * bytes per character.
 */
#include "printer_sim.h"

namespace sim {

const char* QueryName(Query query) {
  switch (query) {
    case Query::kBootLoaderRev: return "boot-loader revision query";
    case Query::kFlashId: return "flash identifier query";
    case Query::kFirmwareRev: return "firmware revision query";
    case Query::kRevision: return "revision query";
  }
  return "query";
}

std::string RevisionAnswerBytes(const Answers& answers) {
  std::string text = answers.revision_text.value_or("REV:ABCD-" + answers.revision + "\r\n");
  if (answers.revision_as_8bit) return text;
  // Each character is followed by a zero byte, so "2.18" becomes 8 bytes: UTF-16LE for ASCII text.
  std::string wide;
  wide.reserve(text.size() * 2);
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

}  // namespace sim
