#pragma once
// "--info": reads the printer information from the stored port and prints it.
#include <ostream>

class CDownloadDlg;
class RunRecorder;

// Prints "Boot Loader Rev: ", "Firmware Rev: " and "Flash ID: " lines, or with `json` one
// object holding the three texts or the failure's reason and message. Recorded as the step
// "info". 0 when all three were read, 1 otherwise (the failure has been reported through the
// dialog's message channel). `toTerminal`: the lines go to a terminal, and control characters
// the printer answered are escaped there (the JSON keeps them exact).
int RunInfoCommand(CDownloadDlg& dialog, RunRecorder& recorder, bool json, std::ostream& out,
                   bool toTerminal = false);
// The lines alone, without a record of the step.
int RunInfoCommand(CDownloadDlg& dialog, std::ostream& out);
