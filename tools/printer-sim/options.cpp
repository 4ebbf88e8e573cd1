/*
 * Parses the command line into Options and holds the usage text. Options that take a value and
 * plain flags are kept in two maps of handlers. Each argument is looked up in the flags first,
 * then in the value options, which take their value after "=" or from the next argument. Handlers
 * write straight into options or its config's faults and answers, and return false for a bad
 * value. Checks that tie options together run only after every argument is read.
 */
#include "options.h"

#include <charconv>
#include <functional>
#include <map>

namespace sim {
namespace {

template <typename Number>
bool ParseNumber(const std::string& text, Number* value) {
  // from_chars must consume the whole text: "12" parses, while "12x" and "" fail. For integers it
  // also fails on overflow, so "70000" is refused for a uint16_t port.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// "A:B" into two numbers.
template <typename First, typename Second>
bool ParsePair(const std::string& text, First* first, Second* second) {
  // Splits at the first colon, and both parts must parse: "3:200" gives 3 and 200, while "3" or
  // "3:" fails. When only the second part fails, first has already been written.
  size_t colon = text.find(':');
  return colon != std::string::npos && ParseNumber(text.substr(0, colon), first) &&
         ParseNumber(text.substr(colon + 1), second);
}

// Maps the four query words to Query values; the match is exact and case-sensitive.
bool ParseQuery(const std::string& text, Query* query) {
  static const std::map<std::string, Query> kNames = {
      {"boot", Query::kBootLoaderRev}, {"flash", Query::kFlashId},
      {"firmware", Query::kFirmwareRev}, {"revision", Query::kRevision}};
  auto found = kNames.find(text);
  if (found == kNames.end()) return false;
  *query = found->second;
  return true;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: printer-sim [options]
A printer waiting in Download Mode, on a pty or on 127.0.0.1.
The first line on standard output is the pty's path or "tcp 127.0.0.1:<port>"; with
--count, one such line per printer, in order.

Line:
  --pty                    serve on a new pty (default)
  --link DATA_FOLDER       also make DATA_FOLDER/Quillmor/dosdevices/com<N> point at it
  --com N                  the N for --link (default 1)
  --tcp                    listen on 127.0.0.1, port chosen by the kernel
  --port P                 with --tcp: listen on port P
  --count N                N printers: ptys linked as com<N>, com<N+1>, ... (with --link),
                           or listeners on consecutive ports; the faults apply to each
Answers (a carriage return is added):
  --boot-rev TEXT          boot-loader revision (default 2.05; 1.96 draws the host's warning)
  --flash-id TEXT          flash identifier (default 28F160)
  --firmware-answer TEXT   answer to the firmware revision query (default 2.17)
  --firmware-rev TEXT      revision in the revision query's answer "REV:ABCD-<TEXT>" (default 2.18)
Faults:
  --silent                 answer no query
  --no-answer QUERY        leave one query unanswered: boot, flash, firmware or revision
  --delay MS               answer every query this late
  --split K:MS             send the first K bytes of each answer, wait MS, then the rest
  --pace                   take bytes no faster than the line's speed carries them
  --pace-rate BYTES        take at most BYTES bytes per second (also on TCP)
  --xoff-bursts EVERY:MS   every EVERY image bytes send XOFF, read nothing for MS, send XON
  --xoff-forever-after N   after N image bytes send XOFF and stop reading
  --stop-reading-after N   after N image bytes stop reading
  --hangup-after N         after N image bytes hang up (TCP: a reset)
  --close-after N          after N image bytes close the connection in order (TCP: FIN)
  --chatter MS             send "BUSY" unasked every MS ms, for ever (not during an image)
Image and end:
  --idle-gap MS            the image ends after this long without a byte (default 1500)
  --expect-file FILE       compare the image with FILE; exit status 0 when equal, 1 when not
  --exit-after-image       stop once one image is complete (else run until Ctrl-C / SIGTERM)
  --report FILE            write a JSON report at the end
  --quiet                  no running commentary on standard error
  --help                   this text
)";
}

// Returns an empty string on success, otherwise a message for the first problem found. options may
// be partly filled when a message is returned.
std::string ParseOptions(const std::vector<std::string>& args, Options* options) {
  Faults& faults = options->config.faults;
  Answers& answers = options->config.answers;
  using Handler = std::function<bool(const std::string&)>;
  // Handlers for options that need a value. --com, --count and --port must be above 0; --link,
  // --report and --expect-file must not be empty.
  const std::map<std::string, Handler> with_value = {
      {"--link", [&](const std::string& v) { options->data_folder = v; return !v.empty(); }},
      {"--com", [&](const std::string& v) { return ParseNumber(v, &options->com_number) && options->com_number > 0; }},
      {"--count", [&](const std::string& v) { return ParseNumber(v, &options->count) && options->count > 0; }},
      {"--port", [&](const std::string& v) { return ParseNumber(v, &options->port) && options->port > 0; }},
      {"--boot-rev", [&](const std::string& v) { answers.boot_loader_rev = v + "\r"; return true; }},
      {"--flash-id", [&](const std::string& v) { answers.flash_id = v + "\r"; return true; }},
      {"--firmware-answer", [&](const std::string& v) { answers.firmware_rev = v + "\r"; return true; }},
      {"--firmware-rev", [&](const std::string& v) { answers.revision = v; return true; }},
      {"--no-answer",
       [&](const std::string& v) {
         // --no-answer may be given more than once, each time marking one more query unanswered.
         Query query;
         if (!ParseQuery(v, &query)) return false;
         faults.answer[query].unanswered = true;
         return true;
       }},
      {"--delay", [&](const std::string& v) { return ParseNumber(v, &faults.all_answers.delay_ms); }},
      {"--split",
       [&](const std::string& v) {
         // --delay and --split apply to the answers of all queries alike.
         return ParsePair(v, &faults.all_answers.split_at, &faults.all_answers.split_pause_ms);
       }},
      {"--pace-rate",
       [&](const std::string& v) {
         double rate = 0;
         // Any number above 0 is accepted, fractions included, such as 0.5 bytes per second.
         if (!ParseNumber(v, &rate) || rate <= 0) return false;
         faults.pace_bytes_per_second = rate;
         return true;
       }},
      {"--xoff-bursts",
       [&](const std::string& v) {
         // The hold may be 0 ms, but EVERY must be above 0.
         return ParsePair(v, &faults.xoff_every, &faults.xoff_hold_ms) && faults.xoff_every > 0;
       }},
      {"--xoff-forever-after",
       [&](const std::string& v) { return ParseNumber(v, &faults.xoff_forever_after.emplace()); }},
      {"--stop-reading-after",
       [&](const std::string& v) { return ParseNumber(v, &faults.stop_reading_after.emplace()); }},
      {"--hangup-after", [&](const std::string& v) { return ParseNumber(v, &faults.hangup_after.emplace()); }},
      {"--close-after", [&](const std::string& v) { return ParseNumber(v, &faults.close_after.emplace()); }},
      {"--chatter",
       [&](const std::string& v) { return ParseNumber(v, &faults.chatter_every_ms) && faults.chatter_every_ms > 0; }},
      {"--idle-gap",
       [&](const std::string& v) { return ParseNumber(v, &options->config.idle_gap_ms) && options->config.idle_gap_ms > 0; }},
      {"--report", [&](const std::string& v) { options->report_file = v; return !v.empty(); }},
      {"--expect-file", [&](const std::string& v) { options->expect_file = v; return !v.empty(); }},
  };
  // Flags take no value. --pty and --tcp each overwrite the other, so the last one given wins.
  const std::map<std::string, std::function<void()>> flags = {
      {"--pty", [&] { options->tcp = false; }},
      {"--tcp", [&] { options->tcp = true; }},
      {"--silent", [&] { faults.silent = true; }},
      {"--pace", [&] { faults.pace = true; }},
      {"--exit-after-image", [&] { options->exit_after_image = true; }},
      {"--quiet", [&] { options->quiet = true; }},
      {"--help", [&] { options->help = true; }},
      {"-h", [&] { options->help = true; }},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only "--name=value" is split, and at the first "=": "--report=a=b.json" names the file
    // "a=b.json". "-h=x" is not split and so is reported as unknown.
    if (size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (auto flag = flags.find(name); flag != flags.end()) {
      // A flag written with "=" is an error, not ignored.
      if (value) return "option " + name + " takes no value";
      flag->second();
      continue;
    }
    auto handler = with_value.find(name);
    if (handler == with_value.end()) return "unknown option " + args[i];
    if (!value) {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      // The next argument becomes the value even when it starts with "--", so "--link --tcp" sets
      // the data folder to "--tcp".
      value = args[++i];
    }
    if (!handler->second(*value)) return "bad value for " + name + ": " + *value;
  }
  // Checks that tie options together come last, so the order of the options does not matter.
  if (options->tcp && !options->data_folder.empty()) return "--link works only with a pty";
  if (!options->tcp && options->port != 0) return "--port works only with --tcp";
  return {};
}

}  // namespace sim
