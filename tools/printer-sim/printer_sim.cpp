/*
 * Runs one simulated printer: Impl owns the config, the Recorder and the SharedSettings, and
 * StartPty or StartTcp builds a transport Link and runs a SimLoop over all of them on a thread of
 * its own. The lifecycle mutex orders starting, stopping and the path and port getters. Faults,
 * answers, injections and records go straight to the settings or the recorder. Stop asks the loop
 * to stop, joins the thread, then frees the loop before the link it refers to.
 */
#include "printer_sim.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "pty_link.h"
#include "recorder.h"
#include "sim_loop.h"
#include "tcp_link.h"

namespace sim {

struct PrinterSim::Impl {
  // recorder and settings are built from the config member, which works because config is declared
  // before them.
  explicit Impl(SimConfig config_in)
      : config(std::move(config_in)), recorder(config.keep_bytes), settings(config) {}

  void Launch(std::unique_ptr<Link> new_link) {
    link = std::move(new_link);
    loop = std::make_unique<SimLoop>(*link, recorder, settings, config);
    thread = std::thread([this] {
      try {
        loop->Run();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "printer-sim: %s\n", error.what());
      }
    });
  }

  const SimConfig config;
  Recorder recorder;
  SharedSettings settings;
  std::mutex lifecycle;
  bool started = false;
  std::unique_ptr<Link> link;
  std::unique_ptr<SimLoop> loop;
  std::thread thread;
  std::string slave_path;
  std::string link_path;
  uint16_t port = 0;
};

PrinterSim::PrinterSim(SimConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

PrinterSim::~PrinterSim() { Stop(); }

std::string PrinterSim::StartPty(const std::string& data_folder, int com_number) {
  std::lock_guard lock(impl_->lifecycle);
  // started is also set by Stop, so a stopped sim cannot be started.
  if (impl_->started) throw std::runtime_error("printer-sim: already started or stopped");
  std::string slave;
  std::string link;
  auto pty = MakePtyLink(data_folder, com_number, &slave, &link);
  impl_->slave_path = slave;
  impl_->link_path = link;
  // Set only once the link exists: if MakePtyLink throws, nothing is marked and the call may be
  // tried again.
  impl_->started = true;
  impl_->Launch(std::move(pty));
  return slave;
}

uint16_t PrinterSim::StartTcp(uint16_t port) {
  std::lock_guard lock(impl_->lifecycle);
  if (impl_->started) throw std::runtime_error("printer-sim: already started or stopped");
  auto tcp = MakeTcpLink(&port);
  impl_->port = port;
  impl_->started = true;
  impl_->Launch(std::move(tcp));
  return port;
}

void PrinterSim::Stop() {
  std::lock_guard lock(impl_->lifecycle);
  impl_->started = true;  // a stopped sim stays stopped
  impl_->settings.RequestStop();
  // Joined under the lifecycle lock, so the path and port getters wait until the thread has ended.
  if (impl_->thread.joinable()) impl_->thread.join();
  // The loop holds a reference to the link, so it goes first.
  impl_->loop.reset();
  impl_->link.reset();
}

std::string PrinterSim::SlavePath() const {
  std::lock_guard lock(impl_->lifecycle);
  return impl_->slave_path;
}

std::string PrinterSim::LinkPath() const {
  std::lock_guard lock(impl_->lifecycle);
  return impl_->link_path;
}

uint16_t PrinterSim::Port() const {
  std::lock_guard lock(impl_->lifecycle);
  return impl_->port;
}

void PrinterSim::SetFaults(const Faults& faults) { impl_->settings.SetFaults(faults); }
Faults PrinterSim::GetFaults() const { return impl_->settings.GetFaults(); }
void PrinterSim::SetAnswers(const Answers& answers) { impl_->settings.SetAnswers(answers); }
void PrinterSim::Inject(std::string bytes) { impl_->settings.Inject(std::move(bytes)); }

std::string PrinterSim::Received() const { return impl_->recorder.Received(); }
std::vector<Chunk> PrinterSim::Chunks() const { return impl_->recorder.Chunks(); }
std::vector<Event> PrinterSim::Events() const { return impl_->recorder.Events(); }
SimReport PrinterSim::Report() const { return impl_->recorder.Report(); }
std::string PrinterSim::ImageBytes(std::optional<size_t> index) const {
  return impl_->recorder.ImageBytes(index);
}
void PrinterSim::ClearRecords() { impl_->recorder.Clear(); }

// ClearRecords empties the completed images, so the count runs from the last clear.
bool PrinterSim::WaitForImages(size_t count, std::chrono::milliseconds timeout) {
  return impl_->recorder.WaitUntil([count](const SimReport& report) { return report.images.size() >= count; },
                                   timeout);
}

bool PrinterSim::WaitUntil(const std::function<bool(const SimReport&)>& predicate,
                           std::chrono::milliseconds timeout) {
  return impl_->recorder.WaitUntil(predicate, timeout);
}

void PrinterSim::SetObserver(std::function<void(const Event&)> observer) {
  impl_->recorder.SetObserver(std::move(observer));
}

}  // namespace sim
