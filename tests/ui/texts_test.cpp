// Every text the program shows, against its spelling written out here once more: the other
// tests build their expectations from the same constants, so a changed letter would pass them.
#include <gtest/gtest.h>

#include "comm/comm_texts.h"
#include "protocol/protocol_texts.h"
#include "ui/download_dlg.h"
#include "ui/texts.h"

namespace {

// One text to check: a label printed on failure, the program's value, and the expected spelling as
// a UTF-16 literal.
struct TextRow {
  const char* name;
  Text actual;
  const char16_t* expected;
};

// Trailing spaces, doubled spaces, lone LF and CR LF inside the expected texts are all part of the
// spelling being checked.
TEST(Texts, SpelledExactly) {
  // Rows are grouped by where the texts come from; commtext::WithCode is checked with 87, which is
  // appended in decimal after the prefix, and the six speed texts are checked by index 0 to 5.
  const TextRow rows[] = {
      // Download-Mode jobs.
      {"closing port", kTextClosingPort,
       u"Closing communications Port due to an Error. Communications request Failed."},
      {"unable to communicate", kTextUnableToCommunicate,
       u"Unable to communicate with the printer.\n\n Please check that the printer is in Download Mode "
       u"and verify the selected Communications Port and cable connections."},
      {"communicating", kTextCommunicating, u"Communicating with Printer"},
      {"information read", kTextInformationRead, u"Printer information read out of printer"},
      {"warning caption (download)", kCaptionWarning, u"Warning"},
      {"warned revision", kWarnedBootLoaderRevision, u"1.96"},
      {"revision warning", kTextRevisionWarning,
       u"The bootloader in your printer has a of revision 1.96. Firmware downloading cannot be done with "
       u"this version of the bootloader when the printer uses a USB interface. Also, if you are using a "
       u"RS232 serial interface and the firmware download fails, you may need to try a different "
       u"\"Serial Performance\" setting.\n\n Continue?"},
      {"flash update", kTextFlashUpdate, u"Flash Update"},
      {"boot file error", kTextBootFileOpenError, u"Boot File Error !  Could not open file."},
      {"started", kTextFlashStarted, u"Flash Update Started. "},
      {"zero length", kTextZeroLength, u"Zero length file error !"},
      {"progress head", kTextProgressHead, u"Flash Update In Progress, "},
      {"progress tail", kTextProgressTail, u"% Complete \r\n"},
      {"aborted", kTextAborted, u"Flash Update ABORTED."},
      {"boot file read error", kTextBootFileReadError,
       u"Boot File Error !  Could not read the whole file. Flash Update ABORTED."},
      {"done message head", kTextDoneMessageHead, u"Flash Update DONE. \n\nFile Downloaded: "},
      {"done message tail", kTextDoneMessageTail,
       u"\n\nYour printer should now reset (please wait a few moments) and you should be able to use it.  "
       u"\n\nIf your printer does not reset, disconnect the power cord and re-connect it to the power "
       u"source.  If your printer has a red indicator light, the firmware download did not get programmed "
       u"into the printer correctly.  Ensure that your cable connection is good and retry the download.  "
       u"In the case of a serial communication equipped printer you may have to change the "
       u"\"Serial Performance\" setting."},
      {"done status head", kTextDoneStatusHead, u"Flash Update DONE. \r\nFile Downloaded: "},
      // Port layer.
      {"open failed", commtext::kOpenFailed, u"IOComm::Open() failed, GetLastError() returned: "},
      {"set comm config failed", commtext::kSetCommConfigFailed,
       u"SetCommConfig(IOHandle, ....) failed, GetLastError() returned: "},
      {"input failed", commtext::kInputFailed, u"IOComm::Input() failed, GetLastError() returned: "},
      {"status failed", commtext::kStatusFailed, u"IOComm::InputPending(): ClearCommError() failed"},
      {"with code", commtext::WithCode(commtext::kSetCommConfigFailed, 87),
       u"SetCommConfig(IOHandle, ....) failed, GetLastError() returned: 87"},
      // Dialog.
      {"message caption", kMessageCaption, u"Message"},
      {"warning caption (dialog)", kWarningCaption, u"Warning"},
      {"busy", kBusyText,
       u"Firmware download is in progress. You must wait for the Firmware download to complete or click on "
       u"\"Abort Download\". \n\nIn the mean time don't be messing about by clicking on things."},
      {"high speed question", kHighSpeedQuestion,
       u"This is a special high speed setting, not all printers support this speed.\n\nDo you wish to use "
       u"this setting?"},
      {"download file", kDownloadFilePrefix, u"Download File: "},
      {"version prefix", kVersionLinePrefix, u"Firmware Downloader Version "},
      {"about menu", kAboutMenuText, u"&About Download..."},
      {"no messages menu", kNoMessagesMenuText, u"No Messages"},
      {"xon/xoff menu", kXonXoffMenuText, u"XOn/XOff (serial)"},
      {"file filter", kBootFileFilter, u"Boot files    (*.bot;*.cbt;*.cbf;*.cbl)|*.bot;*.cbt;*.cbf;*.cbl||"},
      {"speed 0", kSpeedTexts[0], u"Serial Speed: 19200 Baud"},
      {"speed 1", kSpeedTexts[1], u"Serial Speed: 38400 Baud"},
      {"speed 2", kSpeedTexts[2], u"Serial Speed: 57600 Baud"},
      {"speed 3", kSpeedTexts[3], u"Serial Speed: 115200 Baud"},
      {"speed 4", kSpeedTexts[4], u"Serial Speed: 230400 Baud"},
      {"speed 5", kSpeedTexts[5], u"Serial Speed: 460800 Baud"},
      // About box.
      {"help", AboutHelpText(),
       u"Command Line options:\r\n\r\n"
       u"  -port:COM3\r\n"
       u"  -portsetup:\"baud=9600 parity=N data=8 stop=1\"\r\n"
       u"  -readfile:c:\\path\\filename.ext\r\n"
       u"  -handshake:hardware or xon or none\r\n"
       u"  -exit\r\n"
       u"  -delay:500\r\n"
       u"  -reset\r\n"
       u"  -verify:1.23\r\n"
       u"  -s\r\n"
       u"\r\n"
       u"\r\n"
       u"EX: Download.exe -port:COM4 -readfile:\"N:\\KX7731_218.bot\" -flash -delay:1500 -verify:2.18 -exit\r\n"},
      {"version line", VersionLine(), u"Firmware Downloader Version 1.0.0.0"},
  };
  // Both sides are converted to UTF-8 so a failure prints readable text, and the comparison is
  // exact, character for character.
  for (const auto& row : rows) EXPECT_EQ(ToUtf8(row.actual), ToUtf8(row.expected)) << row.name;
}

}  // namespace
