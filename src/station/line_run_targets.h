#pragma once
// One printer, one job: two names of a line run that reach one device or endpoint (COM7 and
// COM8 linked to one tty, IP_host and host:9100, a path and a link to it) would send two
// images into one printer at once.
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PortDirectory;

// What a name reaches, as a text equal for every name of one printer: the device's identity
// for a path, "tcp address:port" (the address as dotted digits, the port as a number) for an
// endpoint, the name itself (case folded, without a trailing colon) when it reaches nothing.
// `device`: the device or endpoint an open of the name would use, none when it maps to none.
std::string TargetKey(const std::string& name, const std::optional<std::string>& device);

// The first two entries (in the order given) with one key.
std::optional<std::pair<size_t, size_t>> FirstDuplicate(const std::vector<std::string>& keys);

// Resolves every name through the system's namespace and directory; on a duplicate says so on
// stderr, naming both entries and what they reach, and answers false.
bool EveryPrinterOnce(const std::vector<std::string>& names, PortDirectory* directory);
