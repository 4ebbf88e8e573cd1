/*
 * Converts between the choices of the serial settings dialog and the configuration record through
 * the commconfig accessors. Reading takes speed, data bits, parity and stop bits as they are and
 * derives the flow control from flag bits; writing sets those four values and rewrites the
 * flow-control bits, line controls and XON/XOFF parameters for the chosen mode.
 */
#include "ui/qt/serial_fields.h"

#include "comm/comm_config.h"

using namespace commconfig;

SerialFields ReadSerialFields(const CommConfigBytes& record) {
  SerialFields fields;
  fields.baud = Get(record, kBaudRate);
  fields.dataBits = Get(record, kByteSize);
  fields.parity = Get(record, kParity);
  fields.stopBits = Get(record, kStopBits);
  // The CTS flag is tested first, so a record carrying both kinds of flow flags reads as Hardware.
  if (HasFlag(record, fOutxCtsFlow)) fields.flow = FlowControl::Hardware;
  else if (HasFlag(record, fOutX | fInX)) fields.flow = FlowControl::XonXoff;
  else fields.flow = FlowControl::None;
  return fields;
}

void WriteSerialFields(const SerialFields& fields, CommConfigBytes& record) {
  // A zero size marks a record never filled, which gets the full record size; a nonzero size is
  // kept.
  if (Get(record, kSize) == 0) Set(record, kSize, kCommConfigSize);
  Set(record, kDcbLength, kDcbSize);
  Set(record, kBaudRate, fields.baud);
  Set(record, kByteSize, fields.dataBits);
  Set(record, kParity, fields.parity);
  Set(record, kStopBits, fields.stopBits);
  // The binary flag is set whatever the flow mode.
  SetBits(record, fBinary);
  // Each case clears the other modes' flag bits, so a change of mode never leaves two modes' flags
  // set.
  switch (fields.flow) {
    case FlowControl::XonXoff:
      ClearBits(record, fOutxCtsFlow | fOutxDsrFlow);
      SetBits(record, fOutX | fInX);
      SetDtrControl(record, kControlOn);
      SetRtsControl(record, kControlOn);
      SetXonXoffParameters(record, true);
      break;
    case FlowControl::Hardware:
      ClearBits(record, fOutX | fInX);
      SetBits(record, fOutxCtsFlow | fOutxDsrFlow);
      SetDtrControl(record, kControlHandshake);
      SetRtsControl(record, kControlHandshake);
      SetXonXoffParameters(record, false);
      break;
    case FlowControl::None:
      ClearBits(record, fOutX | fInX | fOutxCtsFlow | fOutxDsrFlow);
      SetDtrControl(record, kControlOn);
      SetRtsControl(record, kControlOn);
      SetXonXoffParameters(record, false);
      break;
  }
}
