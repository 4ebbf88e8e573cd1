#pragma once
// "--info": reads the printer information from the stored port and prints it.
#include <ostream>

class CDownloadDlg;

// Prints "Boot Loader Rev: ", "Firmware Rev: " and "Flash ID: " lines; 0 when all three were
// read, 1 otherwise (the failure has been reported through the dialog's message channel).
int RunInfoCommand(CDownloadDlg& dialog, std::ostream& out);
