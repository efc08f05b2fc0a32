// The "Drive I/O" window against simulated drives: what each kind of drive shows, the
// switches and jumpers, the toggles and analog outputs, and a toggle whose read fails.
#include <QCheckBox>
#include <QLineEdit>

#include "service/DriveIo.h"
#include "service/TDRIVE_IO.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"
#include "ui/Lamp.h"

namespace tessar::testing {
namespace {

class DriveIoWindow : public DriveOnSimulator {
 protected:
  void open(sim::DriveSetup setup) {
    ASSERT_NO_FATAL_FAILURE(start(setup));
    window = std::make_unique<TDRIVE_IO>(*state);
    window->show();
  }
  void open(sim::DriveProfileId profile) {
    sim::DriveSetup setup;
    setup.profile = profile;
    open(setup);
  }
  void TearDown() override {
    window.reset();
    DriveOnSimulator::TearDown();
  }
  QLineEdit* field(const char* name) { return window->findChild<QLineEdit*>(name); }
  bool visible(const char* name) {
    return window->findChild<QWidget*>(name)->isVisibleTo(window.get());
  }
  LampColor color(const QString& lamp) { return window->lamp(lamp)->color(); }

  std::unique_ptr<TDRIVE_IO> window;
};

TEST(DriveIo, SwitchesAndTexts) {
  for (int s = 1; s <= 8; ++s)
    EXPECT_EQ(Dip1Switch(0x0801, s), s == 8) << s;
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(Dip2Switch(0x0801, s), s == 1) << s;
  EXPECT_EQ(AnalogTypeText(0), "Differential \u00B110V");
  EXPECT_EQ(AnalogTypeText(1), "Potentiometer");
  EXPECT_EQ(AnalogTypeText(7), "Differential \u00B110V");
  EXPECT_EQ(AnalogInText(0xFFFF), "-1");
  EXPECT_EQ(RotoSwitchText(0x3A1F, 1), "F");
  EXPECT_EQ(RotoSwitchText(0x3A1F, 3), "A");
  EXPECT_EQ(RotoSwitchText(0x3A1F, 4), "3");
}

TEST_F(DriveIoWindow, AnalogInputsFiltersTypesAndJumpers) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x112A, 0);  // analog input 1 is switched off
  ASSERT_TRUE(drive().preset(0x1128, 7));
  window->RefreshDriveIo();
  // The input reads a few mV of noise around its level.
  EXPECT_NEAR(field("AIN0")->text().toInt(), 2480, sim::IoPanel::kNoiseMillivolts);
  EXPECT_TRUE(field("AIN0")->isEnabled());
  EXPECT_EQ(field("AIN1")->text(), "0");
  EXPECT_FALSE(field("AIN1")->isEnabled());
  EXPECT_EQ(field("AN1KFILTER")->text(), "0");
  EXPECT_EQ(field("AN0_TYPE")->text(), "Differential \u00B110V");
  EXPECT_EQ(field("AN1_TYPE")->text(), "Potentiometer");
  EXPECT_EQ(color("JMP600_1"), LampColor::Red);
  EXPECT_EQ(color("JMP600_2"), LampColor::Grey);
  EXPECT_EQ(color("JMP600_3"), LampColor::Grey);
  EXPECT_EQ(color("JMP600_4"), LampColor::Red);
}

TEST_F(DriveIoWindow, DipSwitchesInReverseOrder) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  ASSERT_TRUE(drive().preset(0x100D, 0x0801));
  window->RefreshDriveIo();
  for (int s = 1; s <= 8; ++s)
    EXPECT_EQ(color(QString("DIP1_%1").arg(s)), s == 8 ? LampColor::Red : LampColor::Grey) << s;
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(color(QString("DIP2_%1").arg(s)), s == 1 ? LampColor::Red : LampColor::Grey) << s;
  EXPECT_TRUE(visible("GroupDips"));
  EXPECT_FALSE(visible("GroupRoto"));
}

struct RotoCase {
  uint16_t firmware;
  const char* sw1;
  const char* sw4;
};

class RotarySwitches : public DriveIoWindow, public ::testing::WithParamInterface<RotoCase> {};

TEST_P(RotarySwitches, OnlyFirmwareThatTellsThem) {
  sim::DriveSetup setup;
  setup.profile = sim::DriveProfileId::Tessar;
  setup.firmware = GetParam().firmware;
  ASSERT_NO_FATAL_FAILURE(open(setup));
  window->RefreshDriveIo();
  EXPECT_TRUE(visible("GroupRoto"));
  EXPECT_FALSE(visible("GroupDips"));
  EXPECT_FALSE(visible("AN0_TYPE"));
  EXPECT_EQ(field("SW1")->text(), GetParam().sw1);
  EXPECT_EQ(field("SW4")->text(), GetParam().sw4);
}

INSTANTIATE_TEST_SUITE_P(DriveIo, RotarySwitches,
                         ::testing::Values(RotoCase{0x131, "--", "--"}, RotoCase{0x132, "F", "3"}));

TEST_F(DriveIoWindow, ATypeAbove127HasNoSecondBoard) {
  sim::DriveSetup setup;
  setup.profile = sim::DriveProfileId::Kzw;
  setup.type = 200;
  ASSERT_NO_FATAL_FAILURE(open(setup));
  window->RefreshDriveIo();
  EXPECT_FALSE(visible("GroupB1Inputs"));
  EXPECT_FALSE(visible("GroupB1Outputs"));
  EXPECT_FALSE(visible("GroupAnalogOutputs"));
  EXPECT_TRUE(visible("GroupB0Inputs"));
}

TEST_F(DriveIoWindow, AnAnalogOutputOfMinusOne) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  window->RefreshDriveIo();
  prompter->answerInput(QString("-1"));
  ASSERT_EQ(window->setAnalogOutput(0), 0);
  EXPECT_EQ(reg(0x1112), 0xFFFF);
  EXPECT_EQ(field("ANOUT0")->text(), "-1");
  window->RefreshDriveIo();
  EXPECT_EQ(field("ANOUT0")->text(), "65535");

  prompter->answerInput(QString("-1x"));
  prompter->expectMessage();
  EXPECT_EQ(window->setAnalogOutput(1), 1);
  EXPECT_EQ(reg(0x1113), 0);
}

TEST_F(DriveIoWindow, InputsToggleOnlyWhileSimulated) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  window->RefreshDriveIo();
  const uint16_t wired = reg(0x1100);
  EXPECT_EQ(color("I0"), (wired & 1) ? LampColor::Red : LampColor::Grey);
  // Without input simulation the wiring wins.
  ASSERT_EQ(window->toggleLamp("I1"), 0);
  EXPECT_EQ(reg(0x1100), wired);

  window->findChild<QCheckBox*>("SIMIO")->click();
  EXPECT_EQ(reg(0x4013), 1);
  ASSERT_EQ(window->toggleLamp("I1"), 0);
  EXPECT_EQ(reg(0x1100), wired ^ 0x02);
  EXPECT_EQ(color("I1"), (wired & 2) ? LampColor::Grey : LampColor::Red);

  ASSERT_EQ(window->toggleLamp("B1_O5"), 0);
  EXPECT_EQ(reg(0x1103), 0x20);
  EXPECT_EQ(color("B1_O5"), LampColor::Green);
  ASSERT_EQ(window->toggleLamp("O1"), 0);
  EXPECT_EQ(reg(0x1101) & 0x02, 0x02);
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(DriveIoWindow, AToggleWhoseReadFailsWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1101, 0x0001);
  window->RefreshDriveIo();
  EXPECT_EQ(color("O0"), LampColor::Green);
  dropRegister(0x1101);
  prompter->expectMessage();
  EXPECT_EQ(window->toggleLamp("O1"), 1);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data! Nothing was changed.");
  answerAll();
  EXPECT_EQ(reg(0x1101), 0x0001);
  // The refresh that cannot read the outputs shows them as not known, not as before.
  dropRegister(0x1101);
  window->RefreshDriveIo();
  EXPECT_EQ(color("O0"), LampColor::Grey);
  EXPECT_FALSE(window->lamp("O0")->known());
}

TEST_F(DriveIoWindow, AnN682BoardReadsItsOwnInputs) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::N682));
  window->RefreshDriveIo();
  const uint16_t inputs = reg(0x3107);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(color(QString("I%1").arg(i)), (inputs >> i & 1) ? LampColor::Red : LampColor::Grey)
        << i;
  }
  EXPECT_EQ(field("AN0_TYPE")->text(), "");
  EXPECT_EQ(color("JMP600_1"), LampColor::Grey);
}

}  // namespace
}  // namespace tessar::testing
