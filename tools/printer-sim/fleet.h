#pragma once
// Many simulated printers at once, for a production line: ptys linked as consecutive COM
// names, or listeners on consecutive 127.0.0.1 ports.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printer_sim.h"

namespace sim {

struct FleetPlan {
  int count = 1;
  bool tcp = false;
  uint16_t first_port = 0;   // TCP: 0 lets the kernel pick the first of a free run
  std::string data_folder;   // pty: links com<first_com>.. in its dosdevices folder
  int first_com = 1;
};

struct Fleet {
  std::vector<std::unique_ptr<PrinterSim>> printers;
  std::vector<std::string> where;  // per printer: the pty's path or "tcp 127.0.0.1:<port>"
};

// The observer for printer `index`, set before it starts; empty: none.
using FleetObserver = std::function<std::function<void(const Event&)>(size_t index)>;

// Starts plan.count printers with the same configuration. Throws std::runtime_error when
// they cannot all be started (those already started are stopped again).
Fleet StartFleet(const FleetPlan& plan, const SimConfig& config, const FleetObserver& observer = {});

}  // namespace sim
