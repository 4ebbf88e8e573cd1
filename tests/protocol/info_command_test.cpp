// "--info" over the main dialog object, against the simulated printer.
#include <gtest/gtest.h>

#include <sstream>

#include "app/info_command.h"
#include "printer_sim.h"
#include "protocol/protocol_texts.h"
#include "support/fake_view.h"
#include "support/temp_dir.h"
#include "ui/download_dlg.h"

namespace {

// Members are built in declaration order, so the dialog already exists when the constructor body
// starts the printer. The port box is set to COM7, the name the printer was started under.
struct InfoRig {
  explicit InfoRig(sim::SimConfig config = {}) : printer(std::move(config)) {
    ResetTransferRecovery();
    printer.StartPty(programData.path(), 7);
    view.texts[kIdPortCombo] = u"COM7";
  }
  ScopedProgramData programData;
  sim::PrinterSim printer;
  FakeView view;
  CDownloadDlg dialog{kSettingsFileName, view, nullptr, nullptr};
};

TEST(InfoCommand, PrintsTheThreeTexts) {
  InfoRig rig;
  std::ostringstream out;
  // Success returns 0 and prints the boot loader revision, then the firmware revision, then the
  // flash ID, one per line.
  EXPECT_EQ(RunInfoCommand(rig.dialog, out), 0);
  EXPECT_EQ(out.str(), "Boot Loader Rev: 2.05\nFirmware Rev: 2.17\nFlash ID: 28F160\n");
}

TEST(InfoCommand, SilentPrinterPrintsNothingAndFails) {
  sim::SimConfig config;
  config.faults.silent = true;
  InfoRig rig(config);
  std::ostringstream out;
  // Failure returns 1, prints nothing, and shows exactly one box with the unable-to-communicate
  // text.
  EXPECT_EQ(RunInfoCommand(rig.dialog, out), 1);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, kTextUnableToCommunicate);
}

}  // namespace
