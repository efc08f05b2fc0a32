// The DSP402 window against a simulated Varello drive: what it reads when it opens, the state
// machine walked by its transition button, a fault and its reset, the captions of the modes,
// the parameter tabs, the double clicks and the object dictionary page, and its messages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "Dsp402Fixture.h"
#include "motion/IndexedObject.h"
#include "motion/TForm_DSP402.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

class Dsp402Window : public Dsp402Fixture {
 protected:
  // Starts the simulated drive with the given profile and fault code, then builds the window on
  // the fixture's shared state and shows it; the window's construction already reads the drive.
  void open(sim::DriveProfileId profile = sim::DriveProfileId::VarelloV2, uint16_t fault = 0) {
    start(profile, fault);
    window = std::make_unique<TForm_DSP402>(*state);
    window->show();
  }
  void TearDown() override {
    // The window was built from *state, so it is destroyed first, while everything the fixture
    // tears down still exists.
    window.reset();
    Dsp402Fixture::TearDown();
  }

  // Looks a child up by object name. A missing one is reported with its name as a non-fatal
  // failure, because gtest's fatal assertions cannot be used in a function that returns a value.
  template <typename T = QLineEdit>
  T* get(const QString& name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
  }
  QString text(const QString& name) { return get(name)->text(); }
  void click(const QString& name) { get<QPushButton>(name)->click(); }
  // Chooses a transition by its exact caption in the StateTrans drop-down, then presses the
  // transition button. An unknown caption fails the test before anything is clicked.
  void transition(const char* name) {
    auto* combo = get<QComboBox>("StateTrans");
    const int row = combo->findText(name);
    ASSERT_GE(row, 0) << name;
    combo->setCurrentIndex(row);
    click("BtnStateTrans");
  }
  // Reads an entry with a fresh access object over the same master and link the window uses. A
  // result of 0 means success. The value is cast to 32 bits unsigned, so -500 comes back as
  // 0xFFFFFE0C, and callers cast it back where they need the sign.
  uint32_t entry(uint16_t index, uint8_t subindex = 0) {
    IndexedObjectAccess access(state->master, state->link);
    EXPECT_EQ(access.ReadIndexedObject(kDsp402Node, index, subindex), 0);
    return static_cast<uint32_t>(state->link.IndexedObjectValue);
  }
  // Writes straight to the drive, bypassing the window, so that tests can change the drive behind
  // its back.
  void setEntry(uint16_t index, uint8_t subindex, uint32_t value) {
    IndexedObjectAccess access(state->master, state->link);
    ASSERT_EQ(access.WriteIndexedObject(kDsp402Node, index, subindex, value), 0);
  }
  void odWrite(const char* address, const char* value) {
    get("OD_ADDRESS")->setText(address);
    get("OD_VALUE")->setText(value);
    click("OD_WRITE");
  }

  std::unique_ptr<TForm_DSP402> window;
};

TEST_F(Dsp402Window, OpeningReadsTheDriveIntoEveryTab) {
  open();
  // Nothing is clicked before these checks: the values come from the reads made while the window
  // was being constructed.
  EXPECT_EQ(window->windowTitle(), "CANopen DSP402 - IEC 61800-7-201/301");
  EXPECT_EQ(text("Edit4"), "Switch On Disabled");
  // 0x0640 has bits 6, 9 and 10 set, so SWB6 must be the only one of these three status bits
  // checked.
  EXPECT_EQ(get<QGroupBox>("GroupStatusWord")->title(), "6041h.0 - Status Word (0640H)");
  EXPECT_TRUE(get<QCheckBox>("SWB6")->isChecked());
  EXPECT_EQ(get<QGroupBox>("GroupControlWord")->title(), "6040h.0 - Control Word (0000H)");
  EXPECT_EQ(get<QComboBox>("MOP")->currentText(), "01 - Profile Position Mode");
  EXPECT_EQ(get<QComboBox>("QSOC")->currentText(), "2 - Slow down QSR&Disable");
  EXPECT_EQ(get<QComboBox>("SSC")->currentText(), "0  - Encoder Used (#0)");
  EXPECT_EQ(text("MOPD"), "01 - pp");
  EXPECT_EQ(get<QCheckBox>("CWB4")->text(), "New set point (1)");
  EXPECT_EQ(get<QCheckBox>("SWB12")->text(), "Set point acknowledge");
  EXPECT_EQ(text("Edit20"), "4000");  // Profile Position Mode / CSP
  EXPECT_EQ(text("Edit52"), "4000");  // Factor Group
  EXPECT_EQ(text("Edit7"), "35");     // Homing Mode
  EXPECT_EQ(text("Edit40"), "20");    // Profile Velocity Mode / CSV
  EXPECT_EQ(text("Edit32"), "1");     // Interpolated Mode
  EXPECT_EQ(text("DS402_WORKING_SETTINGS"), "0000");
  // The Velocity Mode and Touch Probes tabs are read only when refreshed, so they stay empty after
  // opening.
  EXPECT_EQ(text("Edit77"), "");  // Velocity Mode: on demand only
  EXPECT_EQ(text("Edit12"), "");  // Touch Probes too
  EXPECT_TRUE(prompter->records().empty());

  const QStringList tabs = {"Control / Status",
                            "Settings",
                            "Homing Mode",
                            "Profile Position Mode / CSP",
                            "Profile Velocity Mode / CSV",
                            "Velocity Mode",
                            "Interpolated Mode",
                            "Factor Group",
                            "Touch Probes",
                            "Object dictionary"};
  auto* pages = get<QTabWidget>("PageControl1");
  // There are ten tabs, and they are checked in order, so inserting or moving a page breaks this
  // test.
  ASSERT_EQ(pages->count(), tabs.size());
  for (int i = 0; i < tabs.size(); ++i)
    EXPECT_EQ(pages->tabText(i), tabs[i]);
  EXPECT_TRUE(get<QLineEdit>("Edit23")->isReadOnly());
  EXPECT_FALSE(get<QLineEdit>("Edit5")->isReadOnly());
}

TEST_F(Dsp402Window, TransitionsWalkTheDrivesStateMachine) {
  open();
  // The default code 2 reads "Disable"; code 6 reads "Stay". The rows after the quick stop rely on
  // code 6 to find the drive still in Quick Stop Active.
  get<QComboBox>("QSOC")->setCurrentIndex(2);  // "6 - Slow down QSR&Stay"
  click("BtnQSOC");
  ASSERT_EQ(entry(0x605A), 6u);
  // Each row gives the transition to send, the caption the window must then show, and the state
  // the simulated drive must be in. In Switch On Disabled, every transition except Shutdown leaves
  // the state as it is.
  const struct {
    const char* transition;
    const char* state;
    sim::Cia402Drive::State drive;
  } steps[] = {
      {"Switch On (3)", "Switch On Disabled", sim::Cia402Drive::State::SwitchOnDisabled},
      {"Enable Operation (4,16)", "Switch On Disabled", sim::Cia402Drive::State::SwitchOnDisabled},
      {"Disable Voltage (7,9,10,12)", "Switch On Disabled",
       sim::Cia402Drive::State::SwitchOnDisabled},
      {"Disable Operation (5)", "Switch On Disabled", sim::Cia402Drive::State::SwitchOnDisabled},
      {"Shutdown (2,6,8)", "Ready to Switch On", sim::Cia402Drive::State::ReadyToSwitchOn},
      {"Switch On (3)", "Switched On", sim::Cia402Drive::State::SwitchedOn},
      {"Enable Operation (4,16)", "Operation Enable", sim::Cia402Drive::State::OperationEnabled},
      {"Disable Operation (5)", "Switched On", sim::Cia402Drive::State::SwitchedOn},
      {"Enable Operation (4,16)", "Operation Enable", sim::Cia402Drive::State::OperationEnabled},
      {"Quick Stop (7,9,10,11)", "Quick Stop Active", sim::Cia402Drive::State::QuickStopActive},
      {"Shutdown (2,6,8)", "Quick Stop Active", sim::Cia402Drive::State::QuickStopActive},
      {"Enable Operation (4,16)", "Operation Enable", sim::Cia402Drive::State::OperationEnabled},
      {"Fault Reset (15)", "Operation Enable", sim::Cia402Drive::State::OperationEnabled},
      {"Disable Voltage (7,9,10,12)", "Switch On Disabled",
       sim::Cia402Drive::State::SwitchOnDisabled},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.transition);
    transition(step.transition);
    EXPECT_EQ(text("Edit4"), step.state);
    // The window's caption and the simulated drive's own state are compared at every step, so a
    // caption that only looks right cannot pass.
    EXPECT_EQ(drive().cia402State(), step.drive);
    // The word the window sent is the one the drive holds and the boxes show.
    EXPECT_EQ(entry(0x6040), window->lastControlWord());
    EXPECT_EQ(get<QGroupBox>("GroupControlWord")->title(),
              QString::asprintf("6040h.0 - Control Word (%04XH)", window->lastControlWord()));
  }
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(Dsp402Window, AFaultShowsAndIsResetByTheWindow) {
  open();
  for (const char* step : {"Shutdown (2,6,8)", "Switch On (3)", "Enable Operation (4,16)"})
    transition(step);
  ASSERT_EQ(text("Edit4"), "Operation Enable");
  // The fault is injected into the drive directly, and the window shows it only after an explicit
  // refresh.
  ASSERT_TRUE(drive().injectCia402Fault(0x2310));
  click("Refresh_ControlStatus");
  EXPECT_EQ(text("Edit4"), "Fault");
  EXPECT_TRUE(get<QCheckBox>("SWB3")->isChecked());
  EXPECT_FALSE(get<QCheckBox>("SWB2")->isChecked());

  // In Fault, Enable Operation changes nothing; only Fault Reset leaves the state.
  transition("Enable Operation (4,16)");  // no way out but a reset
  EXPECT_EQ(text("Edit4"), "Fault");
  transition("Fault Reset (15)");
  EXPECT_EQ(text("Edit4"), "Switch On Disabled");
  // 0x008F is bit 7 on top of 0x000F, the low bits kept from the word in force before the reset.
  EXPECT_EQ(window->lastControlWord(), 0x008F);
  EXPECT_EQ(entry(0x603F), 0u);
}

TEST_F(Dsp402Window, FaultResetTouchesOnlyBitSeven) {
  open();
  // Each click toggles one bit of the window's word without writing it: bits 1, 2, 8, 11 and 15
  // give 0x2 + 0x4 + 0x100 + 0x800 + 0x8000 = 0x8906.
  for (int bit : {1, 2, 8, 11, 15})
    get<QCheckBox>(QString("CWB%1").arg(bit))->click();  // nothing written yet
  EXPECT_EQ(window->lastControlWord(), 0x8906);
  EXPECT_EQ(get<QGroupBox>("GroupControlWord")->title(), "6040h.0 - Control Word (8906H)");
  EXPECT_EQ(entry(0x6040), 0u);
  // Fault Reset sets bit 7 on the boxes' word (0x8906 | 0x80 = 0x8986) and writes it. All other
  // bits stay as the boxes had them.
  transition("Fault Reset (15)");
  EXPECT_EQ(window->lastControlWord(), 0x8986);
  EXPECT_EQ(entry(0x6040), 0x8986u);
  // After the write, the sixteen boxes mirror 0x8986 bit by bit.
  for (int bit = 0; bit < 16; ++bit) {
    EXPECT_EQ(get<QCheckBox>(QString("CWB%1").arg(bit))->isChecked(), (0x8986 >> bit & 1) != 0)
        << bit;
  }
}

TEST_F(Dsp402Window, DriveValuesSelectCaptionsAndItems) {
  open();
  // Mode -127 is stored as the byte 0x81 (256 - 127 = 129). The window shows it in hex as "81 -
  // rt", and the MOP list has no item for it, so nothing is selected.
  odWrite("6060:0", "-127");
  odWrite("0x606A:00", "FFFFH");
  get<QComboBox>("SSC")->setCurrentIndex(0);
  click("Refresh_ControlStatus");
  EXPECT_EQ(text("MOPD"), "81 - rt");
  EXPECT_EQ(get<QComboBox>("MOP")->currentIndex(), -1);
  // Captions of the control and status bits depend on the mode read. In this mode, bits 4 and 12
  // fall back to the generic "O1".
  EXPECT_EQ(get<QCheckBox>("CWB4")->text(), "O1");
  EXPECT_EQ(get<QCheckBox>("SWB10")->text(), "Target Reached");
  EXPECT_EQ(get<QCheckBox>("SWB12")->text(), "O1");
  // 606Ah was written as 0xFFFF and is shown as -1, so the refresh chooses the SSC item from the
  // value read back, not from the selection made just before.
  EXPECT_EQ(get<QComboBox>("SSC")->currentText(), "-1 - No Encoder");

  // Pressing the mode button writes 6060h and refreshes the bit captions for the new mode.
  get<QComboBox>("MOP")->setCurrentIndex(5);  // "08 - CSP"
  click("BtnMode");
  EXPECT_EQ(entry(0x6060), 8u);
  EXPECT_EQ(text("MOPD"), "08 - csp");
  EXPECT_EQ(get<QCheckBox>("SWB10")->text(), "Reserved");
  EXPECT_EQ(get<QCheckBox>("SWB13")->text(), "Following Error");

  // Send writes the four drop-downs and the boxes' word, then reads back.
  get<QComboBox>("MOP")->setCurrentIndex(2);
  get<QComboBox>("QSOC")->setCurrentIndex(0);
  get<QComboBox>("SSC")->setCurrentIndex(3);
  get<QCheckBox>("CWB1")->click();
  get<QCheckBox>("CWB2")->click();
  click("Send_ControlStatus");
  EXPECT_EQ(entry(0x6060), 3u);
  EXPECT_EQ(entry(0x605A), 0u);
  // 0xFFFD is the 16-bit form of -3, the value the chosen SSC item sends.
  EXPECT_EQ(entry(0x606A), 0xFFFDu);
  // The boxes' word is 0x0006 (bits 1 and 2 on top of 0x0000), and the drive acts on it by moving
  // to Ready to Switch On.
  EXPECT_EQ(text("Edit4"), "Ready to Switch On");
  EXPECT_EQ(text("MOPD"), "03 - pv");
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(Dsp402Window, ParameterTabsSendAndReadBack) {
  open();
  get("Edit20")->setText("2500");
  get("Edit64")->setText("3");
  get("Edit23")->setText("stale");
  click("Send_Position");
  EXPECT_EQ(entry(0x6081), 2500u);
  EXPECT_EQ(entry(0x6086), 3u);
  // Edit23 is read-only, and its "stale" text is replaced by the value the tab reads back after
  // sending.
  EXPECT_EQ(text("Edit23"), "0");  // read back after the send
  click("Refresh_TouchProbes");
  EXPECT_EQ(text("Edit54"), "1");
  get("Edit12")->setText("ff");
  get("Edit85")->setText("DEADBEEF");
  click("Send_TouchProbes");
  // Hex text is accepted without a suffix: "ff" is written as 0xFF and read back as the four
  // digits "00FF".
  EXPECT_EQ(entry(0x60B8), 0xFFu);
  EXPECT_EQ(entry(0x2082), 0xDEADBEEFu);
  EXPECT_EQ(text("Edit12"), "00FF");
  EXPECT_EQ(text("Edit85"), "DEADBEEF");

  // A field without a number stops the send before anything goes: not even the fields
  // before it are written.
  prompter->expectMessage();
  get("Edit52")->setText("8000");
  get("Edit53")->setText("x");
  click("Send_Factor");
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "\"x\" is not a valid number!");
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  // Edit52's new value 8000 was never written: 608Fh.1 still holds its opening value 4000, because
  // the invalid field is caught before any write.
  EXPECT_EQ(entry(0x608F, 1), 4000u);
  EXPECT_EQ(entry(0x608F, 2), 1u);
  EXPECT_EQ(text("Edit53"), "x");  // left for the technician to mend
}

// A typo or a number beyond the entry's type is refused with the reason, and nothing at all
// reaches the drive, even with the motor running on the very entry.
TEST_F(Dsp402Window, TypedTextOutsideItsEntryReachesNothing) {
  // The setup puts the motor in Profile Velocity Mode with 60FFh at 1500 and the drive enabled. It
  // then refreshes the tabs so that every field holds the drive's own values before the bad inputs
  // are tried.
  open();
  get<QComboBox>("MOP")->setCurrentIndex(2);  // "03 - Profile Velocity Mode"
  click("BtnMode");
  get("Edit34")->setText("1500");
  click("Send_ProfileVelocity");
  for (const char* step : {"Shutdown (2,6,8)", "Switch On (3)", "Enable Operation (4,16)"})
    transition(step);
  ASSERT_EQ(drive().cia402State(), sim::Cia402Drive::State::OperationEnabled);
  click("Refresh_Velocity");
  click("Refresh_TouchProbes");
  ASSERT_TRUE(prompter->records().empty());

  // Each row names the tab whose Send button is pressed, the field that gets bad text, and a
  // fragment of the expected message. The fragment is matched as a substring, so only that part of
  // the wording is pinned.
  const struct {
    const char* tab;
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"ProfileVelocity", "Edit34", "2O", "\"2O\" is not a valid number!"},
      {"ProfileVelocity", "Edit34", "5000000000",
       "Target Velocity (60FFh.0): 5000000000 is out of range (-2147483648..2147483647)!"},
      {"Position", "Edit5", "4294967295", "Target Position (607Ah.0): 4294967295"},
      {"Position", "Edit19", "70000", "Position Window Time (6068h.0): 70000"},
      {"Homing", "Edit7", "128", "Homing Method (6098h.0): 128"},
      {"Velocity", "Edit77", "1O0", "\"1O0\" is not a valid number!"},
      {"TouchProbes", "Edit12", "1FFFF", "Touch probe function (60B8h.0): 1FFFF"},
      {"Settings", "DS402_WORKING_SETTINGS", "12 34", "\"12 34\" is not a valid number!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    const QString before = text(c.field);
    get(c.field)->setText(c.text);
    prompter->clear();
    prompter->expectMessage();
    // TxCount is compared before and after the send, so even one frame sent before the refusal
    // fails the case.
    const int sent = state->link.TxCount;
    click(QString("Send_") + c.tab);
    EXPECT_EQ(state->link.TxCount, sent);
    ASSERT_EQ(prompter->records().size(), 1u);
    EXPECT_NE(prompter->records()[0].text.indexOf(c.message), -1)
        << prompter->records()[0].text.toStdString();
    EXPECT_EQ(prompter->records()[0].caption, "System Message");
    EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
    get(c.field)->setText(before);
  }
  // The running target is untouched and the drive is still enabled.
  EXPECT_EQ(entry(0x60FF), 1500u);
  EXPECT_EQ(drive().cia402State(), sim::Cia402Drive::State::OperationEnabled);
}

TEST_F(Dsp402Window, DoubleClicksWriteTargets) {
  open();
  // The answers are queued in order for the three input boxes the double clicks open below.
  prompter->answerInput("1234").answerInput(QString("-500")).answerInput(QString("-500"));
  QTest::mouseDClick(get("Edit5"), Qt::LeftButton);
  EXPECT_EQ(entry(0x607A), 1234u);
  EXPECT_EQ(text("Edit5"), "1234");
  QTest::mouseDClick(get("Edit34"), Qt::LeftButton);
  // The 32-bit pattern read back is cast to signed, so the written -500 compares as -500.
  EXPECT_EQ(static_cast<int32_t>(entry(0x60FF)), -500);
  EXPECT_EQ(text("Edit34"), "-500");
  QTest::mouseDClick(get("Edit34"), Qt::LeftButton);  // unchanged: nothing written
  ASSERT_EQ(prompter->records().size(), 3u);
  EXPECT_EQ(prompter->records()[0].caption, "Update Value");
  EXPECT_EQ(prompter->records()[0].text, "Insert Item New Value");
  // The third input box is prefilled with the field's current text. An answer equal to it writes
  // nothing.
  EXPECT_EQ(prompter->records()[2].initial, "-500");
  get("Edit77")->setText("300");
  // Edit77 opens no input box: its own text is written at once, so the record count stays at
  // three.
  QTest::mouseDClick(get("Edit77"), Qt::LeftButton);  // written at once, no box
  EXPECT_EQ(entry(0x6042), 300u);
  EXPECT_EQ(prompter->records().size(), 3u);
}

// Refused double clicks write nothing and keep the field's text.
TEST_F(Dsp402Window, DoubleClicksRefuseWhatIsNoValueOfTheirEntry) {
  open();
  click("Refresh_Velocity");
  const struct {
    const char* field;
    std::optional<QString> answer;  // nothing: the field's own text goes at once
    const char* text;
    const char* message;
  } cases[] = {
      {"Edit34", QString("2O"), "0", "\"2O\" is not a valid number!"},
      {"Edit5", QString("5000000000"), "0", "Target Position (607Ah.0): 5000000000"},
      {"Edit77", std::nullopt, "70000", "Target Velocity (6042h.0): 70000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    get(c.field)->setText(c.text);
    prompter->clear();
    if (c.answer) prompter->answerInput(*c.answer);
    prompter->expectMessage();
    const int sent = state->link.TxCount;
    QTest::mouseDClick(get(c.field), Qt::LeftButton);
    EXPECT_EQ(state->link.TxCount, sent);
    // A row with an answer records two prompts, the input box and then the error. A row without
    // one records only the error.
    ASSERT_EQ(prompter->records().size(), c.answer ? 2u : 1u);
    EXPECT_NE(prompter->records().back().text.indexOf(c.message), -1)
        << prompter->records().back().text.toStdString();
    EXPECT_EQ(text(c.field), c.text);
  }
  // After all the refusals, every one of the three targets still holds 0.
  EXPECT_EQ(entry(0x60FF), 0u);
  EXPECT_EQ(entry(0x607A), 0u);
  EXPECT_EQ(entry(0x6042), 0u);
}

TEST_F(Dsp402Window, ProfileVelocityRunsTheMotorFromTheWindow) {
  open();
  get<QComboBox>("MOP")->setCurrentIndex(2);  // "03 - Profile Velocity Mode"
  click("BtnMode");
  get("Edit34")->setText("1500");
  click("Send_ProfileVelocity");
  for (const char* step : {"Shutdown (2,6,8)", "Switch On (3)", "Enable Operation (4,16)"})
    transition(step);
  // Advancing the shared clock by three seconds gives the simulated motor time to run before the
  // refresh.
  now = now.load() + 3s;
  click("Refresh_ControlStatus");
  EXPECT_EQ(text("Edit4"), "Operation Enable");
  EXPECT_EQ(text("Edit30"), "1500");
  EXPECT_GT(text("Edit3").toInt(), 1500);
}

TEST_F(Dsp402Window, FailuresSayWhatFailed) {
  open();
  // The pass count is how many requests are answered before refusals begin. In the first row,
  // eight requests cover 6060h and 6040h, and then 605Ah fails.
  const struct {
    int pass;
    const char* button;
    const char* message;
  } cases[] = {
      {8, "Refresh_ControlStatus", "Unable to read data!"},  // 6060h, 6040h, then 605Ah fails
      {1, "BtnStateTrans", "Unable to write Control Word!"},
      {0, "BtnMode", "Unable to write Modes of Operation!"},
      {2, "BtnSSC", "Unable to write data!"},
      {5, "Send_ControlStatus", "Unable to write data!"},
      {0, "Refresh_Velocity", "Unable to read data!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    prompter->clear();
    prompter->expectMessage();
    refuseAfter(c.pass, 3);
    click(c.button);
    ASSERT_EQ(prompter->records().size(), 1u);
    EXPECT_EQ(prompter->records()[0].text, c.message);
    EXPECT_EQ(prompter->records()[0].caption, "System Message");
    EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
    // Clearing the simulator's faults restores the link for the next row.
    simulator->faults().clear();
  }
  // None of the writes that failed moved the drive.
  EXPECT_EQ(drive().cia402State(), sim::Cia402Drive::State::SwitchOnDisabled);
}

// A refresh that fails at 605Ah has shown what it read before it (the mode, the control word)
// and leaves what comes after as it was.
TEST_F(Dsp402Window, ARefreshThatFailsShowsWhatItReadBeforeTheFailure) {
  open();
  ASSERT_EQ(get<QComboBox>("MOP")->currentText(), "01 - Profile Position Mode");
  ASSERT_EQ(text("MOPD"), "01 - pp");
  // The drive changes behind the window's back.
  setEntry(0x6060, 0, 3);
  setEntry(0x6040, 0, 0x0006);
  setEntry(0x605A, 0, 6);
  // Index 0 is chosen so that the value left on screen is distinguishable from the 6 now held in
  // 605Ah.
  get<QComboBox>("QSOC")->setCurrentIndex(0);
  prompter->expectMessage();
  refuseAfter(8, 3);  // 6060h and 6040h answer, then 605Ah does not
  click("Refresh_ControlStatus");
  simulator->faults().clear();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data!");
  // The mode and control word read before 605Ah are shown: 0x0006 checks exactly boxes 1 and 2.
  EXPECT_EQ(get<QComboBox>("MOP")->currentText(), "03 - Profile Velocity Mode");
  EXPECT_EQ(window->lastControlWord(), 0x0006);
  EXPECT_EQ(get<QGroupBox>("GroupControlWord")->title(), "6040h.0 - Control Word (0006H)");
  for (int bit = 0; bit < 16; ++bit) {
    EXPECT_EQ(get<QCheckBox>(QString("CWB%1").arg(bit))->isChecked(), bit == 1 || bit == 2) << bit;
  }
  // Not read: as they were.
  EXPECT_EQ(get<QComboBox>("QSOC")->currentIndex(), 0);
  // The mode caption and the bit captions are still those of mode 01, so they are applied only
  // after the reads that failed.
  EXPECT_EQ(text("MOPD"), "01 - pp");
  EXPECT_EQ(get<QCheckBox>("CWB4")->text(), "New set point (1)");
}

TEST_F(Dsp402Window, ObjectDictionaryPageReadsWritesAndKeepsAHistory) {
  open();
  get("OD_ADDRESS")->setText("0x6099:2");
  click("OD_READ");
  // 0xC8 is 200, shown in hex as eight digits with an H suffix.
  EXPECT_EQ(text("OD_DEC"), "200");
  EXPECT_EQ(text("OD_SIGNED"), "200");
  EXPECT_EQ(text("OD_HEX"), "000000C8H");
  odWrite("607A:00", "-2");
  get("OD_ADDRESS")->setText("607a:0");
  click("OD_READ");
  // -2 read as unsigned is 2^32 - 2 = 4294967294, and the signed field shows -2. The lowercase
  // address is accepted and written back normalized, with a two-digit subindex.
  EXPECT_EQ(text("OD_DEC"), "4294967294");
  EXPECT_EQ(text("OD_SIGNED"), "-2");
  EXPECT_EQ(text("OD_HEX"), "FFFFFFFEH");
  auto* history = get<QListWidget>("OD_HISTORY");
  // History lists the newest access first: the second read, the write, then the first read.
  ASSERT_EQ(history->count(), 3);
  EXPECT_EQ(history->item(0)->text(), "Read 607A:00 = 4294967294 (FFFFFFFEH)");
  EXPECT_EQ(history->item(1)->text(), "Write 607A:00 = 4294967294 (FFFFFFFEH)");

  // One message is expected for each of the three failures below. Only the first and the last
  // texts are checked.
  prompter->expectMessage().expectMessage().expectMessage();
  get("OD_ADDRESS")->setText("5FFF:0");
  click("OD_READ");  // the drive has no such entry
  get("OD_ADDRESS")->setText("6041");
  click("OD_READ");        // no subindex: nothing sent
  odWrite("6041:0", "7");  // read-only entry
  ASSERT_EQ(prompter->records().size(), 3u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data!");
  EXPECT_EQ(prompter->records()[2].text, "Unable to write data!");
  // A failed write enters the history as a line of its own.
  EXPECT_EQ(history->item(0)->text(), "Write 6041:00 failed");
}

TEST_F(Dsp402Window, ObjectDictionaryValuesFitTheEntrysType) {
  open();
  const struct {
    const char* address;
    const char* value;
    const char* message;
  } cases[] = {
      {"6060:00", "300", "Modes of Operation (6060h.0): 300 is out of range (-128..127)!"},
      {"607A:00", "4294967295", "Target Position (607Ah.0): 4294967295"},
      {"60FF:00", "2O", "\"2O\" is not a valid number!"},
      {"2000:00", "5000000000", "Object 2000h.0: 5000000000"},
  };
  auto* history = get<QListWidget>("OD_HISTORY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    prompter->clear();
    prompter->expectMessage();
    const int sent = state->link.TxCount;
    odWrite(c.address, c.value);
    EXPECT_EQ(state->link.TxCount, sent);
    ASSERT_EQ(prompter->records().size(), 1u);
    EXPECT_NE(prompter->records()[0].text.indexOf(c.message), -1)
        << prompter->records()[0].text.toStdString();
  }
  // None of the refused writes enters the history or changes the drive.
  EXPECT_EQ(history->count(), 0);
  EXPECT_EQ(entry(0x6060), 1u);
  EXPECT_EQ(entry(0x60FF), 0u);
  // Within the entry's type: written.
  prompter->clear();
  odWrite("6060:00", "-127");
  EXPECT_TRUE(prompter->records().empty());
  // -127 within the entry's range is written, and it reads back as the byte 0x81.
  EXPECT_EQ(entry(0x6060), 0x81u);
}

TEST_F(Dsp402Window, EnterInTheIndexFieldReads) {
  open();
  auto* address = get("OD_ADDRESS");
  address->setText("6099:1");
  QTest::keyClick(address, Qt::Key_Return);
  // Return in the address field performs a read, as the read button does.
  EXPECT_EQ(text("OD_DEC"), "2000");
  address->setText("6099:2");
  QTest::keyClick(address, Qt::Key_Enter);  // the keypad's
  EXPECT_EQ(text("OD_DEC"), "200");
  auto* history = get<QListWidget>("OD_HISTORY");
  ASSERT_EQ(history->count(), 2);
  // The last read is on top, with its subindex padded to two digits.
  EXPECT_EQ(history->item(0)->text(), "Read 6099:02 = 200 (000000C8H)");
  EXPECT_TRUE(prompter->records().empty());
}

// Escape closes the window as it closes the other tool windows, from any page and control.
TEST_F(Dsp402Window, EscapeClosesItWhereverTheFocusIs) {
  open();
  for (const char* name : {"OD_ADDRESS", "OD_VALUE", "OD_HISTORY", "Edit5", "Edit34", "MOP",
                           "StateTrans", "CWB3", "PageControl1", "Refresh_ControlStatus"}) {
    SCOPED_TRACE(name);
    // The window is shown again each time, so every control is tested on a visible window.
    window->show();
    ASSERT_TRUE(window->isVisible());
    QWidget* focus = window->findChild<QWidget*>(name);
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
  }
}

}  // namespace
}  // namespace tessar::testing
