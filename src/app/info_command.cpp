/*
 * Runs "--info" as one recorded step: the dialog reads the printer information, and the step's
 * outcome decides both what is printed and the status, 0 or 1. The JSON form reports a failure's
 * reason and message; the text form prints nothing on failure.
 */
#include "app/info_command.h"

#include <nlohmann/json.hpp>

#include "app/run_recorder.h"
#include "common/terminal_text.h"
#include "ui/download_dlg.h"

int RunInfoCommand(CDownloadDlg& dialog, RunRecorder& recorder, bool json, std::ostream& out, bool toTerminal) {
  recorder.BeginStep("info");
  const bool read = dialog.GetPrinterInformation() != 0;
  const StepResult& step = recorder.EndStep(read);
  if (json) {
    nlohmann::ordered_json answer = {{"v", 1}, {"ok", step.ok()}, {"port", ToUtf8(dialog.settings.GetPortName())}};
    // With no device path, "device" is JSON null rather than an empty string.
    if (!dialog.port.DevicePath.empty()) answer["device"] = dialog.port.DevicePath;
    else answer["device"] = nullptr;
    if (step.ok()) {
      answer["boot_loader_rev"] = ToUtf8(dialog.BootLoaderRevText);
      answer["firmware_rev"] = ToUtf8(dialog.FirmwareRevText);
      answer["flash_id"] = ToUtf8(dialog.FlashIdText);
    } else {
      answer["reason"] = ReasonCode(step.reason);
      answer["message"] = step.text;
    }
    // dump(-1) writes the object on one line; the replace handler substitutes invalid UTF-8
    // instead of throwing.
    out << answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out.flush();
    return step.ok() ? 0 : 1;
  }
  if (!step.ok()) return 1;
  const auto shown = [toTerminal](const Text& answer) {
    return toTerminal ? TerminalSafe(ToUtf8(answer), false) : ToUtf8(answer);
  };
  out << "Boot Loader Rev: " << shown(dialog.BootLoaderRevText) << '\n'
      << "Firmware Rev: " << shown(dialog.FirmwareRevText) << '\n'
      << "Flash ID: " << shown(dialog.FlashIdText) << '\n';
  out.flush();
  return 0;
}

// A local recorder: the step is still recorded, but the record is dropped on return.
int RunInfoCommand(CDownloadDlg& dialog, std::ostream& out) {
  RunRecorder recorder;
  return RunInfoCommand(dialog, recorder, false, out);
}
