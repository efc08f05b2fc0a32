// "Tools, Scan Service" from the main window: the scan runs with the polling stopped, and a
// drive that was connected is identified afresh afterwards.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

#include "MainWindowFixture.h"
#include "service/TSCAN_NET.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

class ScanRoute : public MainWindowFixture {};

TEST_F(ScanRoute, TheScanRunsAndTheConnectedDriveIsIdentifiedAgain) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  ASSERT_NO_FATAL_FAILURE(startBus({drive}));
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  startLog();
  QStringList lines;
  bool pollingStopped = false;
  QTimer::singleShot(0, [&] {
    auto* scan = window->findChild<TSCAN_NET*>();
    ASSERT_NE(scan, nullptr);
    ASSERT_TRUE(scan->isVisible());
    scan->findChild<QSpinBox*>("S_NODEID")->setValue(1);
    scan->findChild<QSpinBox*>("E_NODEID")->setValue(3);
    scan->findChild<QCheckBox*>("STOP_FIRST")->setChecked(false);
    const int before = static_cast<int>(sentFrames().size());
    scan->findChild<QPushButton*>("BUTTON_SCAN")->click();
    auto* list = scan->findChild<QListWidget*>("ListBox1");
    for (int i = 0; i < list->count(); ++i)
      lines << list->item(i)->text();
    // Probes only: three nodes, type and status of the drive found, and its product code.
    const auto frames = sentFrames();
    pollingStopped = std::all_of(frames.begin() + before, frames.end(), [](const SentFrame& f) {
      return f.reg == 0x40BC || f.reg == 0x4000 || f.reg == 0x40BA;
    });
    scan->reject();
  });
  action("ActionScanService")->trigger();
  EXPECT_EQ(lines, QStringList{"Baud:  at 115.2k  Id: 001 : WQF01 (02)"});
  EXPECT_TRUE(pollingStopped);
  EXPECT_TRUE(state->link.DriveConnected);
  // Connect reads the identity again after the window closed: the serial number among it.
  const auto frames = sentFrames();
  EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                          [](const SentFrame& f) { return f.reg == 0x40A2; }));
}

}  // namespace
}  // namespace tessar::testing
