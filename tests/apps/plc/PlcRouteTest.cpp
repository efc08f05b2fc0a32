// The PLC-project window opens from "Custom Window" with either builder's access code, typed
// in any case, in that builder's variant; its administrator code is the default one until a
// site sets its own.
#include "MainWindowFixture.h"
#include "apps/plc/TFormNordeka.h"
#include "main/AccessCodes.h"

namespace tessar::testing {
namespace {

class PlcRoute : public MainWindowFixture {};

TEST_F(PlcRoute, EachBuildersCodeOpensItsVariant) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.kvplc = true;
  ASSERT_NO_FATAL_FAILURE(startBus({drive}));
  showMainWindow();
  TFormNordeka& plc = window->windows().get<TFormNordeka>();
  EXPECT_FALSE(plc.isVisible());
  prompter->answerInput(QString("yogh"));
  window->customWindow();
  ASSERT_TRUE(plc.isVisible());
  EXPECT_EQ(plc.variant(), 1);
  EXPECT_EQ(plc.windowTitle(), "Valt - ");
  prompter->answerInput(QString("Bavkunt"));
  window->customWindow();
  EXPECT_EQ(plc.variant(), 0);
  EXPECT_EQ(plc.windowTitle(), "Nordeka - ");

  // The administrator code is compared exactly as typed.
  prompter->answerInput(QString("KAW"));
  plc.askAdmin();
  EXPECT_FALSE(plc.adminLevel());
  prompter->answerInput(QString("kaw"));
  plc.askAdmin();
  EXPECT_TRUE(plc.adminLevel());
}

}  // namespace
}  // namespace tessar::testing
