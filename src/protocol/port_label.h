#pragma once
// How diagnostic lines name the port of a job.
#include <string>

class IOComm;

// "COM7 (/dev/ttyS0)", "IP_printer (10.0.0.5:9100)": the name the user gave and the device
// or endpoint it maps to (without the selector's trailing colon); the name alone when it maps
// to itself or to nothing.
std::string PortLabel(IOComm& port, const std::string& givenName);
