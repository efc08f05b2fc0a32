// The "Drive I/O" window against simulated drives: what each kind of drive shows, the
// switches and jumpers, the toggles and analog outputs, a toggle whose read fails, and a poll
// that read the drive before the window wrote to it.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <functional>
#include <optional>

#include "service/DriveIo.h"
#include "service/TDRIVE_IO.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"
#include "ui/Lamp.h"

namespace tessar::testing {
namespace {

// Runs a simulated drive and opens a "Drive I/O" window on its shared state; each test picks the
// kind of drive through a profile or a full setup.
class DriveIoWindow : public DriveOnSimulator {
 protected:
  void open(sim::DriveSetup setup) {
    // A fatal failure while starting stops open before any window exists, so the tests below never
    // touch a window without a drive.
    ASSERT_NO_FATAL_FAILURE(start(setup));
    // The window is built on the simulator's state object, so it must not outlive it.
    window = std::make_unique<TDRIVE_IO>(*state);
    window->show();
  }
  void open(sim::DriveProfileId profile) {
    sim::DriveSetup setup;
    setup.profile = profile;
    open(setup);
  }
  // The window goes first, while the state it was built on still exists; the base teardown comes
  // after.
  void TearDown() override {
    window.reset();
    DriveOnSimulator::TearDown();
  }
  QLineEdit* field(const char* name) { return window->findChild<QLineEdit*>(name); }
  // isVisibleTo asks whether the widget would show with the window shown, so it answers the same
  // while the window itself is hidden.
  bool visible(const char* name) {
    return window->findChild<QWidget*>(name)->isVisibleTo(window.get());
  }
  LampColor color(const QString& lamp) { return window->lamp(lamp)->color(); }

  std::unique_ptr<TDRIVE_IO> window;
};

// Pure helpers the window uses. 0x0801 sets one bit in each byte, and the expectations turn on
// only switch 8 of the first bank and only switch 1 of the second, which is the reversed order
// checked on the lamps below.
TEST(DriveIo, SwitchesAndTexts) {
  for (int s = 1; s <= 8; ++s)
    EXPECT_EQ(Dip1Switch(0x0801, s), s == 8) << s;
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(Dip2Switch(0x0801, s), s == 1) << s;
  // Type 7 gives the same text as type 0, so only 1 reads as a potentiometer here.
  EXPECT_EQ(AnalogTypeText(0), "Differential \u00B110V");
  EXPECT_EQ(AnalogTypeText(1), "Potentiometer");
  EXPECT_EQ(AnalogTypeText(7), "Differential \u00B110V");
  // An analog input word is shown as a signed 16-bit value: 0xFFFF reads as -1, not 65535.
  EXPECT_EQ(AnalogInText(0xFFFF), "-1");
  // A rotary switch is one hex digit of the word, counted from the low end: in 0x3A1F switch 1 is
  // F, 2 is 1, 3 is A and 4 is 3.
  EXPECT_EQ(RotoSwitchText(0x3A1F, 1), "F");
  EXPECT_EQ(RotoSwitchText(0x3A1F, 3), "A");
  EXPECT_EQ(RotoSwitchText(0x3A1F, 4), "3");
}

TEST_F(DriveIoWindow, AnalogInputsFiltersTypesAndJumpers) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // Writing 0 here turns analog input 1 off before the refresh; the preset of 0x1128 to 7 is the
  // value the type and jumper expectations below are read from.
  write(0x112A, 0);  // analog input 1 is switched off
  ASSERT_TRUE(drive().preset(0x1128, 7));
  window->RefreshDriveIo();
  // The input reads a few mV of noise around its level.
  EXPECT_NEAR(field("AIN0")->text().toInt(), 2480, sim::IoPanel::kNoiseMillivolts);
  EXPECT_TRUE(field("AIN0")->isEnabled());
  // The switched-off input shows 0 in a disabled field, and so does its K filter, while input 0
  // stays enabled.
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
  // Same word as the helper test above, now through the drive: only DIP1_8 and DIP2_1 must light
  // red.
  ASSERT_TRUE(drive().preset(0x100D, 0x0801));
  window->RefreshDriveIo();
  for (int s = 1; s <= 8; ++s)
    EXPECT_EQ(color(QString("DIP1_%1").arg(s)), s == 8 ? LampColor::Red : LampColor::Grey) << s;
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(color(QString("DIP2_%1").arg(s)), s == 1 ? LampColor::Red : LampColor::Grey) << s;
  EXPECT_TRUE(visible("GroupDips"));
  // This profile shows DIP switches and hides the rotary group; the rotary tests check the
  // reverse.
  EXPECT_FALSE(visible("GroupRoto"));
}

struct RotoCase {
  uint16_t firmware;
  const char* sw1;
  const char* sw4;
};

// One case per firmware word, with the texts expected for switches 1 and 4.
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

// Firmware 0x131 shows dashes for the switches, and 0x132 shows the digits read from the drive.
INSTANTIATE_TEST_SUITE_P(DriveIo, RotarySwitches,
                         ::testing::Values(RotoCase{0x131, "--", "--"}, RotoCase{0x132, "F", "3"}));

// Type 200 hides the second board's inputs and outputs and the analog outputs, while the first
// board's inputs stay.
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
  // The prompt answers "-1". The register takes it as 0xFFFF, and the field keeps the typed text
  // until a refresh reads back the unsigned 65535.
  prompter->answerInput(QString("-1"));
  ASSERT_EQ(window->setAnalogOutput(0), 0);
  EXPECT_EQ(reg(0x1112), 0xFFFF);
  EXPECT_EQ(field("ANOUT0")->text(), "-1");
  window->RefreshDriveIo();
  EXPECT_EQ(field("ANOUT0")->text(), "65535");

  // A number with trailing junk is refused with a message; setAnalogOutput returns 1 and the
  // register stays 0.
  prompter->answerInput(QString("-1x"));
  prompter->expectMessage();
  EXPECT_EQ(window->setAnalogOutput(1), 1);
  EXPECT_EQ(reg(0x1113), 0);
}

TEST_F(DriveIoWindow, InputsToggleOnlyWhileSimulated) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  window->RefreshDriveIo();
  // The wired state of the first board's inputs, before any toggle. Bit n of this word lights lamp
  // In red.
  const uint16_t wired = reg(0x1100);
  EXPECT_EQ(color("I0"), (wired & 1) ? LampColor::Red : LampColor::Grey);
  // Without input simulation the wiring wins.
  ASSERT_EQ(window->toggleLamp("I1"), 0);
  EXPECT_EQ(reg(0x1100), wired);

  // Clicking SIMIO sets 0x4013 to 1; from then on a toggle flips its bit, here bit 1 (0x02) for
  // I1.
  window->findChild<QCheckBox*>("SIMIO")->click();
  EXPECT_EQ(reg(0x4013), 1);
  ASSERT_EQ(window->toggleLamp("I1"), 0);
  EXPECT_EQ(reg(0x1100), wired ^ 0x02);
  EXPECT_EQ(color("I1"), (wired & 2) ? LampColor::Grey : LampColor::Red);

  // Outputs light green and inputs red. Bit 5 of 0x1103 gives 0x20, so that register held 0
  // before.
  ASSERT_EQ(window->toggleLamp("B1_O5"), 0);
  EXPECT_EQ(reg(0x1103), 0x20);
  EXPECT_EQ(color("B1_O5"), LampColor::Green);
  ASSERT_EQ(window->toggleLamp("O1"), 0);
  EXPECT_EQ(reg(0x1101) & 0x02, 0x02);
  // None of these toggles raised a prompt or message.
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(DriveIoWindow, AToggleWhoseReadFailsWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1101, 0x0001);
  window->RefreshDriveIo();
  EXPECT_EQ(color("O0"), LampColor::Green);
  // Makes the next read of 0x1101 go unanswered, so the toggle cannot learn the other bits it must
  // keep.
  dropRegister(0x1101);
  prompter->expectMessage();
  // A failed read returns 1 with exactly one message, and the register keeps 0x0001, so O0 is not
  // cleared by a blind write.
  EXPECT_EQ(window->toggleLamp("O1"), 1);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data! Nothing was changed.");
  answerAll();
  EXPECT_EQ(reg(0x1101), 0x0001);
  // The refresh that cannot read the outputs shows them as not known, not as before.
  dropRegister(0x1101);
  // A second dropped read during refresh leaves the lamp grey with known() false, not green as
  // last read.
  window->RefreshDriveIo();
  EXPECT_EQ(color("O0"), LampColor::Grey);
  EXPECT_FALSE(window->lamp("O0")->known());
}

TEST_F(DriveIoWindow, AnN682BoardReadsItsOwnInputs) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::N682));
  window->RefreshDriveIo();
  // On this board the eight input lamps follow 0x3107 bit by bit, while the type field stays empty
  // and the jumper lamp stays grey.
  const uint16_t inputs = reg(0x3107);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(color(QString("I%1").arg(i)), (inputs >> i & 1) ? LampColor::Red : LampColor::Grey)
        << i;
  }
  EXPECT_EQ(field("AN0_TYPE")->text(), "");
  EXPECT_EQ(color("JMP600_1"), LampColor::Grey);
}

// One kind of drive and which optional parts of the window it shows; a type left empty keeps the
// profile's own.
struct LayoutCase {
  const char* what;
  sim::DriveProfileId profile;
  std::optional<uint8_t> type;
  bool typesAndJumpers;  // the type fields, their labels, the jumper label, digits and lamps
  bool dips;
  bool roto;
  bool secondInput;  // AIN1 and its K filter, with their labels
};

class DriveIoLayout : public DriveIoWindow, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DriveIoLayout, ShowsWhatTheKindOfDriveHas) {
  const LayoutCase& c = GetParam();
  sim::DriveSetup setup;
  setup.profile = c.profile;
  setup.type = c.type;
  ASSERT_NO_FATAL_FAILURE(open(setup));
  window->RefreshDriveIo();
  for (const char* name :
       {"AN0_TYPE", "AN1_TYPE", "LabelAN0_TYPE", "LabelAN1_TYPE", "LabelJMP600",
        "LabelJMP600Digit1", "LabelJMP600Digit4", "JMP600_1", "JMP600_2", "JMP600_3", "JMP600_4"}) {
    EXPECT_EQ(visible(name), c.typesAndJumpers) << name;
  }
  EXPECT_EQ(visible("GroupDips"), c.dips);
  EXPECT_EQ(visible("GroupRoto"), c.roto);
  for (const char* name : {"AIN1", "LabelAIN1", "LabelAIN1Unit", "AN1KFILTER", "LabelAN1KFILTER"})
    EXPECT_EQ(visible(name), c.secondInput) << name;
  // What every kind has.
  for (const char* name : {"AIN0", "LabelAIN0", "ANKFILTER", "GroupB0Inputs", "GroupB0Outputs",
                           "GroupB1Inputs", "GroupAnalogOutputs", "SIMIO"}) {
    EXPECT_TRUE(visible(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(DriveIo, DriveIoLayout,
                         ::testing::Values(LayoutCase{"type 18", sim::DriveProfileId::Tessar,
                                                      std::nullopt, false, false, true, true},
                                           LayoutCase{"type 19", sim::DriveProfileId::Tessar, 19,
                                                      false, false, false, false},
                                           LayoutCase{"type 64", sim::DriveProfileId::VarelloV2,
                                                      std::nullopt, true, true, false, true}),
                         [](const auto& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// The window outlives a drive: opened again for another kind of drive, it shows what that
// drive has, whatever the last one hid.
TEST_F(DriveIoWindow, OpenedForAnotherKindOfDriveShowsWhatThatOneHas) {
  sim::DriveSetup setup;
  setup.profile = sim::DriveProfileId::Tessar;
  // Type 19 hides the second analog input. Changing the type while the window is hidden and then
  // showing it again must bring back every part that type 18 has.
  setup.type = 19;
  ASSERT_NO_FATAL_FAILURE(open(setup));
  ASSERT_FALSE(visible("AIN1"));
  window->hide();
  state->identity.DriveType = 18;
  window->show();
  for (const char* name : {"AIN1", "LabelAIN1", "LabelAIN1Unit", "AN1KFILTER", "LabelAN1KFILTER"})
    EXPECT_TRUE(visible(name)) << name;
  EXPECT_TRUE(visible("GroupRoto"));
}

struct ToggleCase {
  const char* lamp;
  int reg;
  int bit;
  LampColor on;
};

TEST_F(DriveIoWindow, EachToggleFlipsItsOwnBitOnly) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  window->findChild<QCheckBox*>("SIMIO")->click();
  ASSERT_EQ(reg(0x4013), 1);
  const ToggleCase cases[] = {
      {"I0", 0x1100, 0, LampColor::Red},    {"I7", 0x1100, 7, LampColor::Red},
      {"B1_I0", 0x1102, 0, LampColor::Red}, {"B1_I6", 0x1102, 6, LampColor::Red},
      {"O0", 0x1101, 0, LampColor::Green},  {"B1_O7", 0x1103, 7, LampColor::Green},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.lamp);
    const uint16_t before = reg(c.reg);
    // Maps a register word to what the lamp should show: its on colour when the bit is set, grey
    // otherwise.
    const auto lampShows = [&c](uint16_t word) {
      return (word >> c.bit & 1) != 0 ? c.on : LampColor::Grey;
    };
    // Each lamp is toggled twice: the first flips only its own bit, and the second brings the word
    // back to before.
    ASSERT_EQ(window->toggleLamp(c.lamp), 0);
    EXPECT_EQ(reg(c.reg), before ^ (1u << c.bit));
    EXPECT_EQ(color(c.lamp), lampShows(reg(c.reg)));
    ASSERT_EQ(window->toggleLamp(c.lamp), 0);
    EXPECT_EQ(reg(c.reg), before);
    EXPECT_EQ(color(c.lamp), lampShows(before));
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(DriveIoWindow, SimulatedIoOffGivesTheInputsBackToTheWiring) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  auto* simio = window->findChild<QCheckBox*>("SIMIO");
  window->RefreshDriveIo();
  // Wired state of the second board's inputs, kept so the test can tell whether unchecking
  // restores it.
  const uint16_t wired = reg(0x1102);
  simio->click();
  ASSERT_TRUE(simio->isChecked());
  ASSERT_EQ(window->toggleLamp("B1_I3"), 0);
  ASSERT_EQ(reg(0x1102), wired ^ 0x08);

  // Unchecking writes 0 to 0x4013, and the inputs go back to the wired word, dropping the flip of
  // bit 3 (0x08).
  simio->click();
  EXPECT_FALSE(simio->isChecked());
  EXPECT_EQ(reg(0x4013), 0);
  EXPECT_EQ(reg(0x1102), wired);
  window->RefreshDriveIo();
  EXPECT_EQ(color("B1_I3"), (wired & 0x08) != 0 ? LampColor::Red : LampColor::Grey);
  // ... and a toggle no longer changes them.
  ASSERT_EQ(window->toggleLamp("B1_I3"), 0);
  EXPECT_EQ(reg(0x1102), wired);
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(DriveIoWindow, ShowingReadsTheSimulationSwitch) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  auto* simio = window->findChild<QCheckBox*>("SIMIO");
  struct Case {
    uint16_t drive;
    bool silent;  // the read of 0x4013 goes unanswered
    bool checked;
  };
  // Any nonzero word checks the box (7 does as well as 1). When the read goes unanswered, the box
  // keeps its last state, which the case before left checked.
  const Case cases[] = {{1, false, true}, {0, false, false}, {7, false, true}, {0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.drive << (c.silent ? " unanswered" : ""));
    // Showing the window reads 0x4013, so each case hides it, sets the drive, and shows it again.
    window->hide();
    write(0x4013, c.drive);
    if (c.silent) dropRegister(0x4013);
    window->show();
    EXPECT_EQ(simio->isChecked(), c.checked);
    // Clears the read still pending for the unanswered case before the next one.
    answerAll();
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(DriveIoWindow, AnAnalogOutputTakesOnlyANumberItsRegisterHolds) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  window->RefreshDriveIo();
  struct Case {
    const char* typed;
    std::optional<uint16_t> written;  // nothing: refused, the register keeps 1234
    const char* message;
  };
  // Accepted range is -32768..65535: negatives go in as two's complement (-32768 is 0x8000), a
  // trailing H means hex, and blanks around the number are dropped; "1O00" has a letter O and
  // "12.5" is not whole.
  const Case cases[] = {
      {"65535", 0xFFFF, nullptr},
      {"-32768", 0x8000, nullptr},
      {"7FFFH", 0x7FFF, nullptr},
      {" 42 ", 42, nullptr},
      {"99999", std::nullopt, "Analog Output #0: 99999 is out of range (-32768..65535)!"},
      {"65536", std::nullopt, "Analog Output #0: 65536 is out of range (-32768..65535)!"},
      {"-32769", std::nullopt, "Analog Output #0: -32769 is out of range (-32768..65535)!"},
      {"10000H", std::nullopt, "Analog Output #0: 10000H is out of range (-32768..65535)!"},
      {"1O00", std::nullopt, "\"1O00\" is not a valid number!"},
      {"12.5", std::nullopt, "\"12.5\" is not a valid number!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts from 1234 in the register and in the field, so a refusal can be seen
    // leaving both alone.
    write(0x1112, 1234);
    window->RefreshDriveIo();
    prompter->clear();
    prompter->answerInput(QString(c.typed));
    if (c.message) prompter->expectMessage();
    EXPECT_EQ(window->setAnalogOutput(0), c.written ? 0 : 1);
    EXPECT_EQ(reg(0x1112), c.written.value_or(1234));
    if (c.message) {
      // Record 0 is the input prompt and record 1 the error message that follows it.
      ASSERT_EQ(prompter->records().size(), 2u);
      EXPECT_EQ(prompter->records()[1].text, c.message);
      EXPECT_EQ(prompter->records()[1].icon, PromptIcon::Error);
      EXPECT_EQ(field("ANOUT0")->text(), "1234");
    }
    EXPECT_TRUE(prompter->allAnswered());
  }
}

// The main window's poll reads the drive on its worker: a poll that was already reading when
// the window wrote to the drive delivers what the drive held before the write.
TEST_F(DriveIoWindow, APollThatReadBeforeTheWindowsOwnWriteIsNotShown) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  window->findChild<QCheckBox*>("SIMIO")->click();
  window->RefreshDriveIo();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"an output toggled", [this] { ASSERT_EQ(window->toggleLamp("O1"), 0); },
       [this] { EXPECT_EQ(color("O1"), (reg(0x1101) & 2) ? LampColor::Green : LampColor::Grey); }},
      {"an input toggled", [this] { ASSERT_EQ(window->toggleLamp("B1_I4"), 0); },
       [this] {
         EXPECT_EQ(color("B1_I4"), (reg(0x1102) & 16) ? LampColor::Red : LampColor::Grey);
       }},
      {"an analog output set",
       [this] {
         prompter->answerInput(QString("-5"));
         ASSERT_EQ(window->setAnalogOutput(1), 0);
       },
       [this] { EXPECT_EQ(field("ANOUT1")->text(), "-5"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This snapshot is taken before the change, as a poll already reading on the worker would be.
    const DriveIoSnapshot polled = ReadDriveIo(state->master, DriveIoFactsOf(*state));
    ASSERT_NO_FATAL_FAILURE(c.change());
    c.check();
    // Delivering the stale snapshot after the window's own write must leave what the change
    // showed.
    window->showSnapshot(polled);
    c.check();
  }
  // A poll that reads after the write shows what the drive holds, whoever changed it.
  write(0x1101, reg(0x1101) ^ 2);
  window->showSnapshot(ReadDriveIo(state->master, DriveIoFactsOf(*state)));
  EXPECT_EQ(color("O1"), (reg(0x1101) & 2) ? LampColor::Green : LampColor::Grey);
  // The fresh poll shows the register's unsigned value: -5 is held as 65536 - 5 = 65531, not as
  // the "-5" that was typed.
  EXPECT_EQ(field("ANOUT1")->text(), "65531");
}

TEST_F(DriveIoWindow, EscapeClosesIt) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // Escape must close the window from each of these children, so it is shown again before each key
  // press.
  for (const char* focus : {"SIMIO", "ANOUT0", "AIN0"}) {
    SCOPED_TRACE(focus);
    window->show();
    ASSERT_TRUE(window->isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window->findChild<QWidget*>(focus), &escape);
    EXPECT_FALSE(window->isVisible());
  }
}

}  // namespace
}  // namespace tessar::testing
