#pragma once
// The unattended port actions of the command line's first pass. Each works on the port
// stored in PortName, opens it itself and closes it before it ends; answers 1 or 0.
#include "common/text.h"

class CDownloadDlg;

int ResetPrinterAction(CDownloadDlg& dialog);
int PortSetupAction(CDownloadDlg& dialog, const Text& setup);
int HandshakeAction(CDownloadDlg& dialog, const Text& value);
int ReadFileAction(CDownloadDlg& dialog, const Text& path);
