#pragma once
// The Download-Mode jobs: information query, firmware download, revision check.
#include "common/text.h"
#include "protocol/boot_file.h"
#include "protocol/protocol_host.h"

// 1 when all three answers were read and shown; 0 otherwise (already reported).
int GetPrinterInformation(ProtocolHost& host);
// 1 when the transfer ran (to the end or aborted); 0 when it did not start or failed early.
int DownloadFirmware(ProtocolHost& host);
// The same, reading the boot file through `openBootFile`.
int DownloadFirmware(ProtocolHost& host, const BootFileOpener& openBootFile);
// 1 when the printer's revision matches `expected`; 0 otherwise.
int VerifyFirmwareRevision(ProtocolHost& host, const Text& expected);
// Closes the port; a zero status also shows the closing message. Returns the status.
int ClosePortAfterError(ProtocolHost& host, int status);
// Notes why the job failed, then ClosePortAfterError(host, 0): 0.
int FailJob(ProtocolHost& host, RunReason reason);
// The run was asked to abort (RunAbortRequested): closes the port and notes the abort, with no
// message of its own (the caller's job says what an abort means to it). 0.
int EndAbortedJob(ProtocolHost& host);

