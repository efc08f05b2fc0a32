// The main window's way to the capping windows: the capping access code opens "Capping
// Application" on a Varello table, its "Graph Tuning" the recording window, and closing it
// closes the recording window too.
#include <gtest/gtest.h>

#include "main/MainWindowFixture.h"
#include "motion/TFormCapping.h"
#include "scope/TFormCappingTune.h"

namespace tessar::testing {
namespace {

class CappingRoutingTest : public MainWindowFixture {};

TEST_F(CappingRoutingTest, AccessCodeOpensTheCappingWindowAndItsRecording) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.capping = true;
  ASSERT_NO_FATAL_FAILURE(startBus({drive}));
  ASSERT_NO_FATAL_FAILURE(showMainWindow());
  ASSERT_TRUE(connectAt(1));
  ASSERT_TRUE(state->objects.IsVarelloTable());
  auto* capping = window->findChild<TFormCapping*>();
  auto* tuning = window->findChild<scope::TFormCappingTune*>();
  ASSERT_NE(capping, nullptr);
  ASSERT_NE(tuning, nullptr);
  EXPECT_FALSE(capping->isVisible());
  prompter->answerInput(QString("582"));
  window->customWindow();
  EXPECT_TRUE(capping->isVisible());
  capping->graphTuning();
  EXPECT_TRUE(tuning->isVisible());
  capping->close();
  EXPECT_FALSE(tuning->isVisible());
}

}  // namespace
}  // namespace tessar::testing
