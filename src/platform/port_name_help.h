#pragma once
// How the help names ports on this system: the names a user of this system types.

namespace platform {

// The port names the help gives as examples for -port:.
const char* PortNameExamples();
// What --list-ports shows beside each name.
const char* ListPortsWhat();

}  // namespace platform
