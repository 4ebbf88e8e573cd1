#pragma once
// The printer-sim program's command line.
#include <cstdint>
#include <string>
#include <vector>

#include "printer_sim.h"

namespace sim {

struct Options {
  bool tcp = false;              // else a pty
  std::string data_folder;       // --link: make <folder>/Quillmor/dosdevices/com<N>
  int com_number = 1;
  int count = 1;                 // printers on consecutive COM numbers or TCP ports
  uint16_t port = 0;             // TCP: the (first) port; 0: the kernel picks
  SimConfig config;
  std::string report_file;
  std::string expect_file;
  bool exit_after_image = false;
  bool quiet = false;
  bool help = false;
};

// Fills `options` from the arguments (without the program name); returns an error text,
// empty on success.
std::string ParseOptions(const std::vector<std::string>& args, Options* options);
std::string UsageText();

}  // namespace sim
