// The main window's routes to the direct commands, drive I/O and motor tuning windows: the
// poll refreshes the I/O window while it is open, and the tuning entry is there only for the
// one drive type that has the gains.
#include <QCheckBox>

#include "MainWindowFixture.h"
#include "motion/TDirect_CMD.h"
#include "motion/TTuneMot.h"
#include "service/TDRIVE_IO.h"
#include "ui/Lamp.h"

namespace tessar::testing {
namespace {

// Builds a bus setup with one drive at node 1 of the given profile, so each test starts the bus
// with exactly the drive type it needs.
sim::DriveSetup OneDrive(sim::DriveProfileId profile) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = profile;
  return drive;
}

class MotionRoutes : public MainWindowFixture {};

TEST_F(MotionRoutes, ThePollRefreshesTheOpenIoWindow) {
  startBus({OneDrive(sim::DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  TDRIVE_IO& io = window->windows().get<TDRIVE_IO>();
  action("ActionDriveShowIo")->trigger();
  ASSERT_TRUE(io.isVisible());
  // The word 0x0002 sets only bit 1, so after one poll the open I/O window must show O1 green
  // while O0 stays grey.
  const uint16_t outputs = 0x0002;
  ASSERT_EQ(state->master.WriteNWords(1, 0x1101, 1, &outputs), 0);
  pollNow();
  EXPECT_EQ(io.lamp("O1")->color(), LampColor::Green);
  EXPECT_EQ(io.lamp("O0")->color(), LampColor::Grey);

  // Closed, it is left alone.
  io.close();
  // Clearing every output while the window is closed must leave O1 green after a poll, which shows
  // the poll skips a hidden I/O window; reopening through the second command and polling again
  // turns O1 grey.
  const uint16_t none = 0;
  ASSERT_EQ(state->master.WriteNWords(1, 0x1101, 1, &none), 0);
  pollNow();
  EXPECT_EQ(io.lamp("O1")->color(), LampColor::Green);
  action("ActionDriveIo")->trigger();
  pollNow();
  EXPECT_EQ(io.lamp("O1")->color(), LampColor::Grey);
  EXPECT_TRUE(prompter->records().empty()) << lastPrompt().toStdString();
}

TEST_F(MotionRoutes, DirectCommandsOpenFromMenuAndToolbar) {
  startBus({OneDrive(sim::DriveProfileId::VarelloV2)});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  TDirect_CMD& direct = window->windows().get<TDirect_CMD>();
  direct.findChild<QCheckBox*>("ONLINE")->setChecked(false);
  action("ActionDirectCommands")->trigger();
  EXPECT_TRUE(direct.isVisible());
  direct.close();
  action("ActionDirectCmd")->trigger();
  EXPECT_TRUE(direct.isVisible());
}

struct TuneCase {
  sim::DriveProfileId profile;
  bool enabled;
};

class TuneMotorEntry : public MainWindowFixture, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(TuneMotorEntry, OnlyForTheDriveTypeWithTheGains) {
  startBus({OneDrive(GetParam().profile)});
  showMainWindow();
  // Before any connection the tuning entry is disabled for every profile, so only the drive
  // identified at connect decides it.
  EXPECT_FALSE(action("ActionTuneMotor")->isEnabled());
  ASSERT_TRUE(connectAt(1));
  EXPECT_EQ(action("ActionTuneMotor")->isEnabled(), GetParam().enabled);
}

// Of the three profiles only the first, Tessar, turns the tuning entry on after connecting.
INSTANTIATE_TEST_SUITE_P(MotionRoutes, TuneMotorEntry,
                         ::testing::Values(TuneCase{sim::DriveProfileId::Tessar, true},
                                           TuneCase{sim::DriveProfileId::VarelloV2, false},
                                           TuneCase{sim::DriveProfileId::N682, false}));

}  // namespace
}  // namespace tessar::testing
