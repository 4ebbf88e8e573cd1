/*
 * Starts several PrinterSim instances with one configuration, gives each its own observer, and
 * records where each one can be reached. Pty printers are started one after another. TCP printers
 * take consecutive ports, beginning at the requested port or at a port the kernel picks. A run
 * that began at a kernel-picked port is retried whole when it throws.
 */
#include "fleet.h"

#include <stdexcept>

namespace sim {
namespace {

// A run of free ports found by luck: the kernel picks the first, the next ones may be taken
// by then; try a few times before giving up.
constexpr int kPortRunAttempts = 20;

std::unique_ptr<PrinterSim> Make(const SimConfig& config, const FleetObserver& observer, size_t index) {
  auto printer = std::make_unique<PrinterSim>(config);
  if (observer) {
    if (auto watch = observer(index)) printer->SetObserver(std::move(watch));
  }
  return printer;
}

// Each printer after the first asks for the port after the one the previous printer got. next
// wraps to 0 after 65535, and 0 would mean any port, so that case throws instead.
Fleet StartTcpRun(const FleetPlan& plan, const SimConfig& config, const FleetObserver& observer, uint16_t first) {
  Fleet fleet;
  uint16_t next = first;
  for (int i = 0; i < plan.count; ++i) {
    if (i > 0 && next == 0) throw std::runtime_error("printer-sim: no room for consecutive ports");
    auto printer = Make(config, observer, static_cast<size_t>(i));
    const uint16_t port = printer->StartTcp(next);
    fleet.where.push_back("tcp 127.0.0.1:" + std::to_string(port));
    fleet.printers.push_back(std::move(printer));
    next = static_cast<uint16_t>(port + 1);
  }
  return fleet;
}

}  // namespace

Fleet StartFleet(const FleetPlan& plan, const SimConfig& config, const FleetObserver& observer) {
  if (plan.count < 1) throw std::runtime_error("printer-sim: the count must be at least 1");
  if (!plan.tcp) {
    Fleet fleet;
    for (int i = 0; i < plan.count; ++i) {
      auto printer = Make(config, observer, static_cast<size_t>(i));
      // Without a data folder the COM number passed is 0; otherwise it is first_com plus the
      // printer's index.
      fleet.where.push_back(printer->StartPty(plan.data_folder, plan.data_folder.empty() ? 0 : plan.first_com + i));
      fleet.printers.push_back(std::move(printer));
    }
    return fleet;
  }
  if (plan.first_port != 0) return StartTcpRun(plan, config, observer, plan.first_port);
  // Only runs from a kernel-picked port are retried, since a new first port may leave room for the
  // run; a fixed first port fails at once. The twentieth failure rethrows.
  for (int attempt = 1;; ++attempt) {
    try {
      return StartTcpRun(plan, config, observer, 0);
    } catch (const std::runtime_error&) {
      if (attempt == kPortRunAttempts) throw;
    }
  }
}

}  // namespace sim
