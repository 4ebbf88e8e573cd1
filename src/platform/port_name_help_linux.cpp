/*
 * Linux wording for the help's port-name examples and the --list-ports column, returned as fixed
 * strings.
 */
#include "platform/port_name_help.h"

namespace platform {

const char* PortNameExamples() { return "COM3, LPT1, USB001, IP_host, 10.0.0.5:9100, /dev/ttyUSB0"; }
const char* ListPortsWhat() { return "the Linux devices they map to"; }

}  // namespace platform
