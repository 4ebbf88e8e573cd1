#include "platform/cups_ports_linux.h"

#include <cups/cups.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// A scheduler that is down answers at once (no socket file, connection refused); these bound
// one that accepts but does not answer, so that listing ports never hangs for long (the
// library makes up to three requests, each waiting this long: about 6 s in all).
constexpr int kConnectTimeoutMs = 2000;
constexpr double kAnswerTimeoutSeconds = 2.0;

// libcups and what it pulls in (TLS, Kerberos, Avahi, D-Bus) add about 5 MiB of RSS, so it
// is loaded only when a scheduler is to be asked, then kept for the rest of the run.
struct CupsLibrary {
  decltype(&cupsSetServer) setServer;
  decltype(&cupsServer) server;
  decltype(&ippPort) port;
  decltype(&cupsEncryption) encryption;
  decltype(&httpConnect2) connect;
  decltype(&httpSetTimeout) setTimeout;
  decltype(&httpClose) close;
  decltype(&cupsGetDests2) getDests;
  decltype(&cupsFreeDests) freeDests;
  decltype(&cupsLastError) lastError;
  decltype(&cupsGetOption) getOption;
};

template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

const CupsLibrary* LoadCups() {
  void* handle = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static CupsLibrary cups;
  const bool complete =
      Find(handle, "cupsSetServer", cups.setServer) && Find(handle, "cupsServer", cups.server) &&
      Find(handle, "ippPort", cups.port) && Find(handle, "cupsEncryption", cups.encryption) &&
      Find(handle, "httpConnect2", cups.connect) && Find(handle, "httpSetTimeout", cups.setTimeout) &&
      Find(handle, "httpClose", cups.close) && Find(handle, "cupsGetDests2", cups.getDests) &&
      Find(handle, "cupsFreeDests", cups.freeDests) && Find(handle, "cupsLastError", cups.lastError) &&
      Find(handle, "cupsGetOption", cups.getOption);
  if (complete) return &cups;
  dlclose(handle);
  return nullptr;
}

// nullptr when the library is missing or incomplete: then there is no scheduler to ask.
const CupsLibrary* Cups() {
  static const CupsLibrary* const cups = LoadCups();
  return cups;
}

// CUPS_SERVER naming a local socket that is not there: no scheduler, and no need to load the
// library to find that out. The library allows a "/version=..." suffix after the path.
bool NamedSocketMissing() {
  const char* server = std::getenv("CUPS_SERVER");
  if (!server || server[0] != '/') return false;
  std::string path = server;
  if (const size_t suffix = path.rfind("/version="); suffix != std::string::npos) path.erase(suffix);
  struct stat info {};
  return stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

struct CupsRelease {
  void operator()(http_t* http) const { Cups()->close(http); }
};
using HttpConnection = std::unique_ptr<http_t, CupsRelease>;

struct DestList {
  cups_dest_t* dests = nullptr;
  int count = 0;
  ~DestList() { Cups()->freeDests(count, dests); }
};

int GiveUpWaiting(http_t*, void*) { return 0; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The port text of a URI; "" is the default port. false for anything but a 32-bit number.
bool ParsePort(const std::string& digits, uint32_t& port) {
  uint64_t value = digits.empty() ? kRawTcpDefaultPort : 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return false;
  }
  port = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool ParseSocketUri(const std::string& uri, CupsSocketQueue& queue) {
  const std::string scheme = "socket://";
  if (!StartsWithNoCase(uri, scheme)) return false;
  std::string authority = uri.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host;
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (host.empty() || !ParsePort(port, queue.port)) return false;
  queue.deviceUri = uri;
  queue.host = host;
  return true;
}

bool ListCupsSocketQueues(std::vector<CupsSocketQueue>& found) {
  found.clear();
  if (NamedSocketMissing()) return false;
  const CupsLibrary* cups = Cups();
  if (!cups) return false;
  // The library keeps the server it found first; forget it so that CUPS_SERVER and
  // client.conf are read again, as each listing is meant to be fresh.
  cups->setServer(nullptr);
  HttpConnection http(cups->connect(cups->server(), cups->port(), nullptr, AF_UNSPEC, cups->encryption(),
                                    1, kConnectTimeoutMs, nullptr));
  if (!http) return false;
  cups->setTimeout(http.get(), kAnswerTimeoutSeconds, GiveUpWaiting, nullptr);

  DestList list;
  list.count = cups->getDests(http.get(), &list.dests);
  if (list.count == 0 && cups->lastError() > IPP_STATUS_OK_CONFLICTING) return false;

  for (int i = 0; i < list.count; ++i) {
    const cups_dest_t& dest = list.dests[i];
    if (dest.instance) continue;  // lpoptions instances repeat a queue
    const char* uri = cups->getOption("device-uri", dest.num_options, dest.options);
    CupsSocketQueue queue;
    if (!uri || !ParseSocketUri(uri, queue)) continue;
    queue.queue = dest.name;
    found.push_back(std::move(queue));
  }
  return true;
}

}  // namespace platform
