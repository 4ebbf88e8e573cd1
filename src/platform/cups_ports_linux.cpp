#include "platform/cups_ports_linux.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

// A scheduler that is down answers at once (no socket file, connection refused); these bound
// one that accepts but does not answer, so that listing ports never hangs for long (the
// library makes up to three requests, each waiting this long: about 6 s in all).
constexpr int kConnectTimeoutMs = 2000;
constexpr double kAnswerTimeoutSeconds = 2.0;

struct CupsRelease {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, CupsRelease>;

struct DestList {
  cups_dest_t* dests = nullptr;
  int count = 0;
  ~DestList() { cupsFreeDests(count, dests); }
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
  // The library keeps the server it found first; forget it so that CUPS_SERVER and
  // client.conf are read again, as each listing is meant to be fresh.
  cupsSetServer(nullptr);
  HttpConnection http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                                   1, kConnectTimeoutMs, nullptr));
  if (!http) return false;
  httpSetTimeout(http.get(), kAnswerTimeoutSeconds, GiveUpWaiting, nullptr);

  DestList list;
  list.count = cupsGetDests2(http.get(), &list.dests);
  if (list.count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING) return false;

  for (int i = 0; i < list.count; ++i) {
    const cups_dest_t& dest = list.dests[i];
    if (dest.instance) continue;  // lpoptions instances repeat a queue
    const char* uri = cupsGetOption("device-uri", dest.num_options, dest.options);
    CupsSocketQueue queue;
    if (!uri || !ParseSocketUri(uri, queue)) continue;
    queue.queue = dest.name;
    found.push_back(std::move(queue));
  }
  return true;
}

}  // namespace platform
