// The main window's "Drive Feedback Tuning": enabled while a drive is connected, it opens the
// feedback tuning window for drive types 48..84 only.
#include <gtest/gtest.h>

#include "main/MainWindowFixture.h"
#include "scope/TFormMotorFdbStd.h"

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

}  // namespace
}  // namespace tessar::testing
