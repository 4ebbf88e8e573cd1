/*
 * Runs a throwaway PostgreSQL cluster by driving its command-line tools through the shell. The
 * constructor runs initdb into the temporary folder, Start and Stop call pg_ctl, and Sql runs psql
 * against a socket-only URL. initdb and pg_ctl commands pass through AsServerUser, which under
 * root prefixes setpriv to switch to nobody. Every command then goes through Shell, which counts
 * only exit status 0 as success. running_ records a successful start, so the destructor stops only
 * a server that was started.
 */
#include "station/postgres_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuperuser = "fwdl";
// Only the socket file's name depends on it: nothing listens on TCP.
constexpr int kPort = 5432;

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string PostgresCluster::FindBinaries() {
  std::vector<std::pair<int, std::string>> found;
  std::error_code error;
  // The error_code form means a missing /usr/lib/postgresql just ends the loop instead of
  // throwing.
  for (fs::directory_iterator it("/usr/lib/postgresql", error), end; !error && it != end; it.increment(error)) {
    const fs::path bin = it->path() / "bin";
    const std::string version = it->path().filename().string();
    if (version.empty() || !std::all_of(version.begin(), version.end(), ::isdigit)) continue;
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && fs::exists(bin / "psql"))
      found.emplace_back(std::stoi(version), bin.string());
  }
  if (found.empty()) return {};
  // Pairs compare by version number first, so a folder named 16 beats one named 9 numerically.
  return std::max_element(found.begin(), found.end())->second;
}

PostgresCluster::PostgresCluster(std::string binaries) : binaries_(std::move(binaries)) {
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    // Under root the server runs as nobody, which must own the folder to create the data directory
    // in it.
    if (!nobody || ::chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      problem_ = "cannot give the cluster folder to the user nobody";
      return;
    }
  }
  // No fsync: the cluster lives for one test program.
  std::string log;
  if (!Shell(AsServerUser(binaries_ + "/initdb -D " + Quoted(dir_ / "data") + " -U " + kSuperuser +
                          " --auth=trust --no-locale -E UTF8 -N"),
             &log))
    problem_ = "initdb failed: " + log;
}

PostgresCluster::~PostgresCluster() {
  if (running_) Shell(AsServerUser(binaries_ + "/pg_ctl -D " + Quoted(dir_ / "data") + " -m immediate -w stop"));
}

bool PostgresCluster::Start() {
  // An empty listen_addresses keeps the server off TCP, and -F turns off fsync.
  const std::string options = "-k " + dir_.path() + " -c listen_addresses= -p " + std::to_string(kPort) + " -F";
  running_ = Shell(AsServerUser(binaries_ + "/pg_ctl -D " + Quoted(dir_ / "data") + " -l " +
                                Quoted(dir_ / "server.log") + " -w -t 120 -o " + Quoted(options) + " start"));
  return running_;
}

bool PostgresCluster::Stop() {
  const bool stopped = Shell(AsServerUser(binaries_ + "/pg_ctl -D " + Quoted(dir_ / "data") + " -m fast -w stop"));
  // running_ stays set on failure, so the destructor still tries an immediate stop.
  if (stopped) running_ = false;
  return stopped;
}

std::string PostgresCluster::Url(const std::string& database) const {
  return "postgresql:///" + database + "?host=" + dir_.path() + "&port=" + std::to_string(kPort) + "&user=" +
         kSuperuser;
}

std::string PostgresCluster::NewDatabase(const std::string& name) {
  Sql("CREATE DATABASE " + name);
  return Url(name);
}

std::string PostgresCluster::Sql(const std::string& sql, const std::string& database) const {
  std::string output;
  Shell(binaries_ + "/psql -X -q -At -v ON_ERROR_STOP=1 -d " + Quoted(Url(database)) + " -c " + Quoted(sql),
        &output);
  return output;
}

std::string PostgresCluster::AsServerUser(const std::string& command) const {
  if (::geteuid() != 0) return command;
  const passwd* nobody = ::getpwnam("nobody");
  return "setpriv --reuid=" + std::to_string(nobody->pw_uid) + " --regid=" + std::to_string(nobody->pw_gid) +
         " --clear-groups -- " + command;
}

bool PostgresCluster::Shell(const std::string& command, std::string* output) const {
  struct Close {
    int* status;
    void operator()(FILE* f) const { *status = ::pclose(f); }
  };
  int status = -1;
  {
    // The deleter stores pclose's exit status, and the closing brace runs it before status is read
    // below.
    std::unique_ptr<FILE, Close> pipe(::popen((command + " 2>&1").c_str(), "r"), Close{&status});
    if (!pipe) return false;
    std::array<char, 4096> buffer;
    size_t n;
    std::string text;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) text.append(buffer.data(), n);
    if (output) *output = text;
  }
  return status == 0;
}
