// The QX419 window opens from "Custom Window" with its access code, typed in any case.
#include "MainWindowFixture.h"
#include "apps/qx419/TFormQX419.h"

namespace tessar::testing {
namespace {

class Qx419Route : public MainWindowFixture {};

TEST_F(Qx419Route, TheAccessCodeInLowerCaseOpensTheWindow) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::Tessar;
  ASSERT_NO_FATAL_FAILURE(startBus({drive}));
  showMainWindow();
  TFormQX419& qx419 = window->windows().get<TFormQX419>();
  EXPECT_FALSE(qx419.isVisible());
  prompter->answerInput(QString("kt31")).answerInput(QString("kt315"));
  window->customWindow();
  EXPECT_FALSE(qx419.isVisible());
  window->customWindow();
  EXPECT_TRUE(qx419.isVisible());
  EXPECT_EQ(qx419.windowTitle(), "QX419 Window");
  EXPECT_EQ(prompter->records().size(), 2u);
}

}  // namespace
}  // namespace tessar::testing
