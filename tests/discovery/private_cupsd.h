#pragma once
// A CUPS scheduler of the test's own: configuration, state and a listening unix socket in a
// temporary folder, queues written into its printers.conf before it starts (so that device
// URIs the admin tools refuse, such as a port above 65535, can be served too), CUPS_SERVER
// pointing at it while the object lives. Stopped by its process id.
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

class PrivateCupsd {
 public:
  struct Queue {
    std::string name;
    std::string deviceUri;
  };
  explicit PrivateCupsd(const std::vector<Queue>& queues);
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  const std::string& SocketPath() const { return socket_; }

 private:
  void Stop();

  TempDir dir_;
  std::string socket_;
  int pid_ = -1;
  std::optional<ScopedEnv> server_;
};
