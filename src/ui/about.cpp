/*
 * Builds the help text from Latin-1 pieces with CRLF line ends, and the version text from the four
 * version macros joined by dots.
 */
#include "common/version.h"
#include "ui/download_dlg.h"
#include "ui/texts.h"

Text AboutHelpText() {
  static const char* const kPieces[] = {
      "Command Line options:\r\n\r\n",
      "  -port:COM3\r\n",
      "  -portsetup:\"baud=9600 parity=N data=8 stop=1\"\r\n",
      "  -readfile:c:\\path\\filename.ext\r\n",
      "  -handshake:hardware or xon or none\r\n",
      "  -exit\r\n",
      "  -delay:500\r\n",
      "  -reset\r\n",
      "  -verify:1.23\r\n",
      "  -s\r\n",
      "\r\n",
      "\r\n",
      "EX: Download.exe -port:COM4 -readfile:\"N:\\KX7731_218.bot\" -flash -delay:1500 -verify:2.18 -exit\r\n",
  };
  Text help;
  // Each piece is widened on its own and appended in order.
  for (const char* piece : kPieces) help += FromLatin1(piece);
  return help;
}

Text GetVersionText() {
  return DecimalText(FWDL_VERSION_MAJOR) + u"." + DecimalText(FWDL_VERSION_MINOR) + u"." +
         DecimalText(FWDL_VERSION_PATCH) + u"." + DecimalText(FWDL_VERSION_TWEAK);
}

// The version line is the fixed prefix followed by the four-part version number.
Text VersionLine() { return Text(kVersionLinePrefix) + GetVersionText(); }
