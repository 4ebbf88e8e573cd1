#pragma once
// The serial port settings dialog: speed, data bits, parity, stop bits and flow control of
// one port's configuration record.
#include "common/text.h"
#include "settings/settings_store.h"

class QWidget;

// Modal; true when the user confirmed, and the record then holds the choices. Cancelled,
// the record is left as it was.
bool RunSerialConfigDialog(QWidget* parent, const Text& device, CommConfigBytes& record);
