// The main window's "Drive Feedback Tuning": enabled while a drive is connected, it opens the
// feedback tuning window for drive types 48..84 only; the program ending in the middle of a
// recording.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "comm/CommSettings.h"
#include "main/MainWindowFixture.h"
#include "scope/ScopeChart.h"
#include "scope/TFormMotorFdbStd.h"
#include "support/Eventually.h"

namespace tessar::testing {
namespace {

class FeedbackRoutingTest : public MainWindowFixture {};

TEST_F(FeedbackRoutingTest, OpensForDriveTypes48To84) {
  struct Case {
    int type;
    bool opens;
  };
  for (const Case c : {Case{48, true}, Case{84, true}, Case{85, false}, Case{47, false}}) {
    SCOPED_TRACE(c.type);
    sim::DriveSetup drive;
    drive.node = 1;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.type = static_cast<uint8_t>(c.type);
    ASSERT_NO_FATAL_FAILURE(startBus({drive}));
    ASSERT_NO_FATAL_FAILURE(showMainWindow());
    QAction* command = action("ActionDriveFeedbackTuning");
    EXPECT_FALSE(command->isEnabled());
    ASSERT_TRUE(connectAt(1));
    EXPECT_TRUE(command->isEnabled());
    if (!c.opens) prompter->expectMessage();
    command->trigger();
    auto* tuning = window->findChild<scope::TFormMotorFdbStd*>();
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->isVisible(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(lastPrompt(), "Motor Feedback Tuning not available for this drive!");
    } else {
      tuning->close();
    }
    TearDown();
    SetUp();
  }
}

// Closing the program while a recording runs at 460800 baud: the recording's stop steps run
// first, so that the drive is told to leave the mode and the settings keep the normal rate.
TEST_F(FeedbackRoutingTest, ProgramClosedMidRecordingLeavesDriveAndSettingsAtNormalSpeed) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.firmware = 0x0300;  // knows the high-speed mode
  drive.baud = 115200;      // its UART follows the mode
  drive.oscillate = true;
  ASSERT_NO_FATAL_FAILURE(startBus({drive}));
  ASSERT_NO_FATAL_FAILURE(showMainWindow());
  ASSERT_TRUE(connectAt(1));
  // A reply that does not come ends a recording at once: a time-out that a loaded machine does
  // not reach by accident.
  state->link.FirstByteTimeoutMs = 1000;
  action("ActionDriveFeedbackTuning")->trigger();
  auto* tuning = window->findChild<scope::TFormMotorFdbStd*>();
  ASSERT_NE(tuning, nullptr);
  auto* hiSpeed = tuning->findChild<QCheckBox*>("CheckHiSpeed");
  ASSERT_TRUE(hiSpeed->isVisible());
  hiSpeed->setChecked(true);
  prompter->answerYesNo(false);
  tuning->startAcquisition();
  Eventually([&] { return tuning->chart().pointCount(0) >= 20; }, [] { QTest::qWait(10); });
  ASSERT_TRUE(tuning->engine().switchedToHighSpeed());
  ASSERT_EQ(simulator->drive(1)->lineBaud(), 460800u);

  window->close();
  EXPECT_FALSE(tuning->acquiring());
  EXPECT_EQ(simulator->drive(1)->samplerBaudRate(), 115200u);
  EXPECT_EQ(simulator->drive(1)->lineBaud(), 115200u);
  EXPECT_EQ(state->settings.baudIndex, 7);
  CommSettings saved = DefaultCommSettings();
  LoadCommSettings(saved, CommSettingsPath());
  EXPECT_EQ(saved.baudIndex, 7);
}

}  // namespace
}  // namespace tessar::testing
