#pragma once
// Line-setup texts such as "baud=19200 parity=N data=8 stop=2": key=value items separated by
// blanks, optionally after a device name ("COM1:"), which is ignored. Keys and values ignore
// case.
//
//   baud=<bits per second>   parity=N|E|O|M|S   data=5..8   stop=1|1.5|2
//   xon=on|off   odsr=on|off   octs=on|off   idsr=on|off   to=on|off
//   dtr=on|off|hs   rts=on|off|hs|tg
//
// Applying a text changes what it names. XON/XOFF and hardware flow control are switched
// off unless the text names them: fOutX, fInX, fOutxCtsFlow, fOutxDsrFlow and
// fDsrSensitivity cleared, DTR and RTS on. "baud=110" without "stop=" also sets two stop
// bits. "to=" concerns timeouts, not the line, and changes nothing here.
#include "common/text.h"
#include "settings/settings_store.h"

// Applies `setup` to the DCB of `record`. An unknown key, a bad value or an empty text
// answers false and leaves the record as it was.
bool ApplyLineSetup(TextView setup, CommConfigBytes& record);
