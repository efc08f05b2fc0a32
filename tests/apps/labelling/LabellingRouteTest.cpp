// The main window's route to the labelling window: its two access codes, each with its
// variant, and only while a Varello object table is current.
#include <QComboBox>

#include "MainWindowFixture.h"
#include "apps/labelling/TFormLabelling.h"
#include "objects/ObjectTables.h"

namespace tessar::testing {
namespace {

class LabellingRoute : public MainWindowFixture {};

TEST_F(LabellingRoute, AccessCodesOpenTheirVariantOnAVarelloTable) {
  sim::DriveSetup drive;
  drive.node = 1;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.labelling = 96;
  startBus({drive});
  showMainWindow();
  ASSERT_TRUE(connectAt(1));
  TFormLabelling& labelling = window->windows().get<TFormLabelling>();

  state->objects.SelectObjectTable(kTableTessar);
  prompter->answerInput(QString("z771")).expectMessage();
  window->customWindow();
  EXPECT_EQ(lastPrompt(), "Wrong Objects Table selected. Must Be N6XX Varello Drives!");
  EXPECT_FALSE(labelling.isVisible());

  state->objects.SelectObjectTable(kTableVarelloV2);
  prompter->answerInput(QString("Z805"));
  window->customWindow();
  ASSERT_TRUE(labelling.isVisible());
  EXPECT_EQ(labelling.windowTitle(), "Labelling Z805 Modbus");
  labelling.close();
  prompter->answerInput(QString("z771"));
  window->customWindow();
  ASSERT_TRUE(labelling.isVisible());
  EXPECT_EQ(labelling.windowTitle(), "Labelling Z771 Modbus");

  // The drive's firmware has the last word.
  ASSERT_EQ(labelling.readAll(), 0);
  EXPECT_EQ(labelling.findChild<QComboBox*>("SW_ENABLE")->currentIndex(), 1);
  EXPECT_TRUE(prompter->allAnswered());
}

}  // namespace
}  // namespace tessar::testing
