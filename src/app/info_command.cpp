#include "app/info_command.h"

#include "ui/download_dlg.h"

int RunInfoCommand(CDownloadDlg& dialog, std::ostream& out) {
  if (!dialog.GetPrinterInformation()) return 1;
  out << "Boot Loader Rev: " << ToUtf8(dialog.BootLoaderRevText) << '\n'
      << "Firmware Rev: " << ToUtf8(dialog.FirmwareRevText) << '\n'
      << "Flash ID: " << ToUtf8(dialog.FlashIdText) << '\n';
  out.flush();
  return 0;
}
