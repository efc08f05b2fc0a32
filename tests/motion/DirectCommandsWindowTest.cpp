// The "Drive Direct Commands" window against a simulated drive, board or N682 board: moves
// that the simulated motor carries out, the read sequences, the speed units, the on-line
// refresh, and failures that leave no unconfirmed value behind.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "motion/DirectCommands.h"
#include "motion/TDirect_CMD.h"
#include "support/CommLogFrames.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

// Fixture that opens the direct-commands window on a simulated device. The reg, reg32, write,
// write32, dropRegister, advance, state and prompter helpers come from DriveOnSimulator. Tests
// mostly call the window's own methods such as readAll, move and stop, and click only where the
// click is what is tested.
class DirectCommandsWindow : public DriveOnSimulator {
 protected:
  // Starts the simulator, builds the window on its state and sets the On-line box before showing
  // it. Callers wrap open in ASSERT_NO_FATAL_FAILURE because an assertion failing here only
  // returns from this helper.
  void open(sim::DriveSetup setup, bool online = false) {
    ASSERT_NO_FATAL_FAILURE(start(setup));
    window = std::make_unique<TDirect_CMD>(*state);
    window->findChild<QCheckBox*>("ONLINE")->setChecked(online);
    window->show();
  }
  // Opens a default setup with only the profile chosen.
  void open(sim::DriveProfileId profile, bool online = false) {
    sim::DriveSetup setup;
    setup.profile = profile;
    open(setup, online);
  }
  void TearDown() override {
    // The window is built on *state, so it is destroyed before the base tears the simulator down.
    window.reset();
    DriveOnSimulator::TearDown();
  }

  // Controls are looked up by object name; a wrong name gives nullptr.
  QLineEdit* field(const char* name) { return window->findChild<QLineEdit*>(name); }
  QComboBox* combo(const char* name) { return window->findChild<QComboBox*>(name); }
  QCheckBox* check(const char* name) { return window->findChild<QCheckBox*>(name); }
  // Selects a tab page by the object name of its page widget. The feedback, gear and bit tests
  // select their tab before reading.
  void showTab(const char* name) {
    auto* tabs = window->findChild<QTabWidget*>("PageControl1");
    tabs->setCurrentWidget(window->findChild<QWidget*>(name));
  }
  QString status() {
    auto* line = window->findChild<QLabel*>("StatusLine");
    // A missing label gives a placeholder text, so a failing check prints rather than
    // dereferencing null.
    return line != nullptr ? line->text() : QString("(no status line)");
  }
  void unit(bool rpm) {
    // Checking one radio button of the pair switches the speed unit.
    window->findChild<QRadioButton*>(rpm ? "SPEED_MU_RPM" : "SPEED_MU_HZ")->setChecked(true);
  }
  // The technician picks a row: what a read sets makes no "activated".
  void choose(const char* name, int index) {
    // setCurrentIndex alone emits no activated signal, so the signal is raised by hand to stand
    // for the technician's pick.
    combo(name)->setCurrentIndex(index);
    emit combo(name)->activated(index);
  }
  // The registers that `action` wrote, in order, as the communication log saw them.
  std::vector<std::string> writesOf(const std::function<void()>& action) {
    // Each call logs into a fresh test directory, and logging is on only while the action runs.
    const auto log = MakeTestDir("direct") / "comm.log";
    EXPECT_TRUE(state->master.OpenLog(log.string()));
    state->link.LogEnabled = true;
    action();
    state->master.CloseLog();
    state->link.LogEnabled = false;
    std::vector<std::string> written;
    // Frames with function code 3 are dropped so only the writes remain, each turned into
    // register=value text by WriteText.
    for (const SentFrame& frame : ReadSentFrames(log)) {
      if (frame.function != 3) written.push_back(WriteText(frame));
    }
    return written;
  }
  QStringList messages() const {
    QStringList texts;
    // Only prompts of kind Message count, kept in the order they came; other kinds are left out.
    for (const PromptRecord& record : prompter->records()) {
      if (record.kind == PromptKind::Message) texts << record.text;
    }
    return texts;
  }

  std::unique_ptr<TDirect_CMD> window;
};

// The profile, where it keeps the actual position, and where it keeps the command's Par1.
struct DeviceCase {
  sim::DriveProfileId profile;
  int positionRegister;
  int par1Register;
};

class MoveOnEveryDevice : public DirectCommandsWindow,
                          public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(MoveOnEveryDevice, StepsForwardEndWhereTheyShould) {
  // readAll returns 0 when every read went through; otherwise the collected messages explain the
  // failure.
  ASSERT_NO_FATAL_FAILURE(open(GetParam().profile));
  ASSERT_EQ(window->readAll(), 0) << messages().join("; ").toStdString();
  ASSERT_TRUE(check("MOT_ENABLE")->isChecked());  // enabled at power-on
  // Index 3 is Steps Backward, so 700 steps should end at -700.
  combo("Mov_Par0")->setCurrentIndex(3);          // Steps Backward
  field("Mov_Par1")->setText("700");
  ASSERT_EQ(window->move(), 0);
  // The type and its parameter stay in the device's own block.
  EXPECT_EQ(reg(GetParam().par1Register), 3);
  // After thirty simulated seconds the move has ended, and the next read shows the end position
  // and zero speed.
  advance(30s);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(field("CURRPOS")->text(), "-700");
  EXPECT_EQ(reg32(GetParam().positionRegister), -700);
  EXPECT_EQ(field("CURRVEL")->text(), "0");
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

// The registers match the register table: the N682 board uses 0x3100 and 0x3117, and the other two
// profiles use 0x1000 and 0x4101.
INSTANTIATE_TEST_SUITE_P(DirectCommands, MoveOnEveryDevice,
                         ::testing::Values(DeviceCase{sim::DriveProfileId::VarelloV2, 0x1000,
                                                      0x4101},
                                           DeviceCase{sim::DriveProfileId::N682, 0x3100, 0x3117},
                                           DeviceCase{sim::DriveProfileId::K7b, 0x1000, 0x4101}));

TEST_F(DirectCommandsWindow, OnLineRefreshFollowsAMoveAndItsStop) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2, true));
  // In on-line mode the refresh timer runs, the fields are read-only and the manual read button is
  // off.
  EXPECT_TRUE(window->refreshTimer().isActive());
  EXPECT_TRUE(field("MINCUR")->isReadOnly());
  EXPECT_FALSE(window->findChild<QPushButton*>("BtnReadGeneral")->isEnabled());
  // The motor is enabled at power-on: off, then on again.
  ASSERT_TRUE(check("MOT_ENABLE")->isChecked());
  // Each click writes bit 0 of 0x1203 at once: off, then on.
  check("MOT_ENABLE")->click();
  EXPECT_EQ(reg(0x1203) & 1, 0);
  check("MOT_ENABLE")->click();
  EXPECT_EQ(reg(0x1203) & 1, 1);
  ASSERT_TRUE(check("MOT_ENABLE")->isChecked());
  combo("Mov_Par0")->setCurrentIndex(0);  // Free Forward
  ASSERT_EQ(window->move(), 0);

  advance(2s);
  // refreshTick is called by hand after each simulated interval instead of waiting for the timer,
  // so every refresh happens at a known moment.
  window->refreshTick();
  const int first = field("CURRPOS")->text().toInt();
  EXPECT_GT(first, 0);
  advance(2s);
  window->refreshTick();
  const int second = field("CURRPOS")->text().toInt();
  EXPECT_GT(second, first);
  // At constant speed the shown actual speed equals the profile speed.
  EXPECT_EQ(field("CURRVEL")->text(), field("PROFVEL")->text());

  EXPECT_EQ(combo("Stop_Par0")->currentText(), "With Ramp");
  // With Ramp is the preselected stop. The motor runs on while it slows, so the position after the
  // stop is past the last one, and then it stays put.
  ASSERT_EQ(window->stop(), 0);
  advance(10s);
  window->refreshTick();
  const int stopped = field("CURRPOS")->text().toInt();
  EXPECT_GT(stopped, second);
  EXPECT_EQ(field("CURRVEL")->text(), "0");
  advance(2s);
  window->refreshTick();
  EXPECT_EQ(field("CURRPOS")->text().toInt(), stopped);
  // The refresh keeps running after the stop.
  EXPECT_TRUE(window->refreshTimer().isActive());
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

TEST_F(DirectCommandsWindow, AReadFailureEndsOnLineModeWithOneMessage) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2, true));
  prompter->expectMessage();
  // Dropping Max_Current makes the refresh fail part way through its reads.
  dropRegister(0x1011);  // Max_Current, the second read
  window->refreshTick();
  // One failure gives one Error message, unchecks On-line and stops the timer. It also hands the
  // fields and the read button back to the technician.
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].text, "Unable to read data!");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_FALSE(check("ONLINE")->isChecked());
  EXPECT_FALSE(window->refreshTimer().isActive());
  EXPECT_TRUE(window->findChild<QPushButton*>("BtnReadGeneral")->isEnabled());
  EXPECT_FALSE(field("MINCUR")->isReadOnly());
}

TEST_F(DirectCommandsWindow, AFailedWriteLeavesTheConfirmedValue) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  ASSERT_EQ(window->readAll(), 0);
  const QString confirmed = field("MAXCUR")->text();
  const uint16_t before = reg(0x1011);
  ASSERT_NE(before, 777);
  field("MAXCUR")->setText("777");
  dropRegister(0x1011);
  prompter->expectMessage();
  // enterField writes the field's text. With the register dropped, it returns 1 and gives exactly
  // one write message.
  EXPECT_EQ(window->enterField("MAXCUR"), 1);
  EXPECT_EQ(messages(), QStringList{"Unable to write data!"});
  // The drive may well have taken it (only its reply was lost), but it never said so.
  EXPECT_EQ(field("MAXCUR")->text(), confirmed);
  answerAll();
  // Checked so that the comparison with the confirmed text above really shows a revert.
  EXPECT_NE(confirmed, "777");

  // The same field written while the drive answers shows what it took.
  prompter->clear();
  // editField asks for the new value through an input prompt, answered here with 777. The field
  // then shows what the drive holds.
  prompter->answerInput(QString("777"));
  EXPECT_EQ(window->editField("MAXCUR"), 0);
  EXPECT_EQ(reg(0x1011), 777);
  EXPECT_EQ(field("MAXCUR")->text(), "777");
}

TEST_F(DirectCommandsWindow, TextThatIsNoNumberIsNeverWritten) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  ASSERT_EQ(window->readAll(), 0);
  const uint16_t before = reg(0x1010);
  const QString confirmed = field("MINCUR")->text();
  field("MINCUR")->setText("12abc");
  prompter->expectMessage();
  // Text that is no number is refused before any write: the register keeps its value and the field
  // goes back to the confirmed text.
  EXPECT_EQ(window->enterField("MINCUR"), 1);
  EXPECT_EQ(reg(0x1010), before);
  EXPECT_EQ(field("MINCUR")->text(), confirmed);

  // The same rule holds for the edit dialog (FDB_KP typed as "lots") and for Write All with
  // PROFVEL holding "x".
  prompter->answerInput(QString("lots"));
  prompter->expectMessage();
  EXPECT_EQ(window->editField("FDB_KP"), 1);
  prompter->expectMessage();
  field("PROFVEL")->setText("x");
  EXPECT_EQ(window->writeGeneral(), 1);
  EXPECT_EQ(reg(0x1010), before);  // nothing went out before the bad field was found

  check("MOT_ENABLE")->click();
  combo("Mov_Par0")->setCurrentIndex(2);
  // A move parameter that is no number is refused, so five simulated seconds later the position is
  // still 0.
  field("Mov_Par1")->setText("10 steps");
  prompter->expectMessage();
  EXPECT_EQ(window->move(), 1);
  advance(5s);
  EXPECT_EQ(reg32(0x1000), 0);
  // Each refusal leaves exactly one message, in the order of the four attempts.
  EXPECT_EQ(messages(), (QStringList{NotANumberText("12abc"), NotANumberText("lots"),
                                     NotANumberText("x"), NotANumberText("10 steps")}));
}

// The step code written to 0x1026, the text typed in RPM, the value expected in 0x1017, and the
// text the field shows afterwards.
struct RpmCase {
  uint16_t stepCode;
  const char* typed;
  int32_t written;
  const char* shown;
};

class RpmFields : public DirectCommandsWindow, public ::testing::WithParamInterface<RpmCase> {};

TEST_P(RpmFields, SpeedsAreWrittenInStepsPerSecond) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // The step code is written before readAll, so the read picks up the steps per revolution used
  // for the conversion.
  write(0x1026, GetParam().stepCode);
  window->findChild<QRadioButton*>("SPEED_MU_RPM")->setChecked(true);
  // The speeds group's title names the current unit.
  EXPECT_EQ(window->findChild<QWidget*>("GroupSpeeds")->property("title").toString(),
            "Profile Speeds (RPM)");
  ASSERT_EQ(window->readAll(), 0);
  prompter->answerInput(QString::fromLatin1(GetParam().typed));
  ASSERT_EQ(window->editField("PROFVEL"), 0);
  EXPECT_EQ(reg32(0x1017), GetParam().written);
  EXPECT_EQ(field("PROFVEL")->text(), GetParam().shown);
}

// Code 8 is 1600 steps per revolution, so 60 RPM is 1600 Hz. With 200 steps, 0.5 RPM is 1.67 Hz,
// written as 1; the field then shows 1 × 60 / 200 = 0.30, the value held rather than the one
// typed. Code 0 is 65536 steps: 1 RPM is 1092.27, written as 1092 and shown as 0.9998, rounded to
// 1.00.
INSTANTIATE_TEST_SUITE_P(DirectCommands, RpmFields,
                         ::testing::Values(RpmCase{8, "60", 1600, "60.00"},
                                           RpmCase{1, "0.5", 1, "0.30"},
                                           RpmCase{0, "1", 1092, "1.00"}));

struct StepCase {
  sim::DriveProfileId profile;
  uint16_t code;
  int32_t stepsPerRevolution;
  int index;
};

class StepCodes : public DirectCommandsWindow, public ::testing::WithParamInterface<StepCase> {};

// stepsPerRevolution comes from the code read from 0x1026. The step drop-down selects the code's
// row, or none (-1).
TEST_P(StepCodes, StepsPerRevolutionAndTheDropDown) {
  ASSERT_NO_FATAL_FAILURE(open(GetParam().profile));
  write(0x1026, GetParam().code);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(window->stepsPerRevolution(), GetParam().stepsPerRevolution);
  EXPECT_EQ(combo("MTSTEPA")->currentIndex(), GetParam().index);
}

// A code can set the steps per revolution without having a row: 0 gives 65536 and 3 gives 600,
// both -1. 0xFFFF is row 9 of the long list. The K7b profile's list has no 250 but has 16 at row
// 4.
INSTANTIATE_TEST_SUITE_P(DirectCommands, StepCodes,
                         ::testing::Values(StepCase{sim::DriveProfileId::VarelloV2, 0, 65536, -1},
                                           StepCase{sim::DriveProfileId::VarelloV2, 0xFFFF, 65536,
                                                    9},
                                           StepCase{sim::DriveProfileId::VarelloV2, 250, 50000, 15},
                                           StepCase{sim::DriveProfileId::VarelloV2, 3, 600, -1},
                                           StepCase{sim::DriveProfileId::K7b, 0, 65536, -1},
                                           StepCase{sim::DriveProfileId::K7b, 250, 50000, -1},
                                           StepCase{sim::DriveProfileId::K7b, 16, 3200, 4}));

TEST_F(DirectCommandsWindow, OfflineShowsRpmAsTheValueTimesSixty) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2));
  int32_t spr = kDefaultStepsPerRevolution;
  // ReadGeneral runs without the window and updates spr through its reference. Here it sets spr to
  // 1, so the RPM text is just the velocity × 60 with two decimals.
  const DirectReadout readout =
      ReadGeneral(state->master, kNode, DirectDeviceOf(*state), true, spr);
  ASSERT_TRUE(readout.ok);
  EXPECT_EQ(spr, 1);
  const int32_t velocity = *readout.value(DirectObject::ProfileVelocity);
  EXPECT_EQ(SpeedText(velocity, true, spr), QString::number(velocity * 60) + ".00");
}

struct FeedbackCase {
  uint16_t settings;
  int index;
};

class FeedbackType : public DirectCommandsWindow,
                     public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(FeedbackType, LowNibbleSelectsTheMode) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // Only the low nibble of 0x2820 selects the mode: 0x0013 gives 3, while 0x0017 and 0x000F name
  // no row and leave the drop-down unselected.
  write(0x2820, GetParam().settings);
  showTab("TabFeedback");
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(combo("FDBSET_TYPE")->currentIndex(), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(DirectCommands, FeedbackType,
                         ::testing::Values(FeedbackCase{0x0013, 3}, FeedbackCase{0x0006, 6},
                                           FeedbackCase{0x0017, -1}, FeedbackCase{0x000F, -1}));

TEST_F(DirectCommandsWindow, FeedbackValuesThatFailShowQuestionMarks) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write32(0x2802, 1234);
  showTab("TabFeedback");
  dropRegister(0x2800);  // Feedback_Kp
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(field("FDB_KP")->text(), "????");
  EXPECT_EQ(field("FDB_KV")->text(), "1234");
  // The type keeps its own rule: a failed read shows mode 0.
  dropRegister(0x2820);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(combo("FDBSET_TYPE")->currentIndex(), 0);
}

TEST_F(DirectCommandsWindow, LayoutFollowsTheDevice) {
  // The N682 board has no Feedback tab, one counter instead of two, no nominal current and the
  // short eight-row step list. Its move type starts at the first row.
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::N682));
  auto* tabs = window->findChild<QTabWidget*>("PageControl1");
  EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(window->findChild<QWidget*>("TabFeedback"))));
  EXPECT_FALSE(window->findChild<QWidget*>("GroupCounters")->isHidden());
  EXPECT_TRUE(combo("COUNTER_CFG_1")->isHidden());
  EXPECT_TRUE(field("NOMCUR")->isHidden());
  EXPECT_EQ(combo("MTSTEPA")->count(), 8);
  EXPECT_EQ(combo("Mov_Par0")->currentIndex(), 0);
}

TEST_F(DirectCommandsWindow, ElectricGearButtonShowsWhatTheDriveTook) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  auto* button = window->findChild<QPushButton*>("BtnGearMode");
  // The button shows OFF or ON from bit 0x1000 of 0x2202 as read back. A toggle that fails with
  // the register dropped gives a message and leaves the text at ON.
  ASSERT_EQ(window->readElectricGear(), 0);
  ASSERT_EQ(button->text(), "OFF");
  ASSERT_EQ(window->toggleElectricGear(), 0);
  EXPECT_EQ(button->text(), "ON");
  EXPECT_NE(reg(0x2202) & 0x1000, 0);
  dropRegister(0x2202);
  prompter->expectMessage();
  EXPECT_EQ(window->toggleElectricGear(), 1);
  EXPECT_EQ(button->text(), "ON");
}

// ---- a stop always goes out ----

struct StopCase {
  int type;                          // Stop_Par0
  const char* typed;                 // Stop_Par1
  std::optional<int32_t> parameter;  // the steps sent, for the types that take them
  bool noted;                        // the status line says the last valid value went out
};

class StopAlwaysGoesOut : public DirectCommandsWindow,
                          public ::testing::WithParamInterface<StopCase> {};

// Whatever the stop type and the text in its steps field, stop returns 0 with no prompt.
TEST_P(StopAlwaysGoesOut, WhateverTheStepsFieldHolds) {
  const StopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // The field's last valid value: 250, taken by an earlier stop.
  field("Stop_Par1")->setText("250");
  // This first stop stores 250 as the steps field's last valid value.
  ASSERT_EQ(window->stop(), 0);
  combo("Mov_Par0")->setCurrentIndex(0);  // Free Forward
  ASSERT_EQ(window->move(), 0);
  advance(2s);
  // 0x1009 is nonzero while the motor turns; the checks below expect it back at 0 once the stop
  // has done its work.
  ASSERT_GT(reg32(0x1009), 0);
  const int32_t at = reg32(0x1000);

  combo("Stop_Par0")->setCurrentIndex(c.type);
  field("Stop_Par1")->setText(QString::fromLatin1(c.typed));
  EXPECT_EQ(window->stop(), 0);
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
  // The stop type's code from kStopTypes always lands in 0x4101, even when the steps text is no
  // number.
  EXPECT_EQ(reg(0x4101), kStopTypes[static_cast<size_t>(c.type)].code);
  if (c.parameter) {
    EXPECT_EQ(reg32(0x4102), *c.parameter);
  }
  advance(30s);
  EXPECT_EQ(reg32(0x1009), 0);
  if (c.parameter) {
    // A stop with steps ends within one step of where the motor was when the stop went out, plus
    // the steps sent.
    EXPECT_NEAR(reg32(0x1000), at + *c.parameter, 1);
  }
  // Only a stop with steps whose text was refused notes on the status line both the typed text and
  // the 250 sent instead. Every other stop leaves the status line empty.
  if (c.noted) {
    EXPECT_TRUE(status().contains(QString::fromLatin1(c.typed))) << status().toStdString();
    EXPECT_TRUE(status().contains("250")) << status().toStdString();
  } else {
    EXPECT_EQ(status(), "");
  }
}

// "25O" holds a letter O and 3000000000 exceeds 32 bits, so both send 250. The types without steps
// ignore their field, even when it is empty.
INSTANTIATE_TEST_SUITE_P(DirectCommands, StopAlwaysGoesOut,
                         ::testing::Values(StopCase{0, "abc", std::nullopt, false},  // No Ramp
                                           StopCase{1, "1O0", std::nullopt, false},  // With Ramp
                                           StopCase{1, "", std::nullopt, false},
                                           StopCase{2, "40", 40, false},  // With Steps
                                           StopCase{2, "25O", 250, true},
                                           StopCase{2, "3000000000", 250, true}));

// ---- speeds in RPM ----

struct UntouchedSpeedCase {
  uint16_t stepCode;  // 8: 1600 steps per revolution; 0xFFFF: 65536
  // The speed's register and its width in words.
  int reg;
  int words;
  const char* control;
  int32_t hz;
  const char* rpm;  // as the field shows it
};

class UntouchedSpeeds : public DirectCommandsWindow,
                        public ::testing::WithParamInterface<UntouchedSpeedCase> {};

// An untouched speed field goes back to the drive as the integer the drive holds, not as its
// rounded RPM text turned back into Hz.
TEST_P(UntouchedSpeeds, GoBackAsTheDriveHoldsThem) {
  const UntouchedSpeedCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1026, c.stepCode);
  // Writes one or two words, so the cases cover both widths.
  const auto put = [&](int32_t value) {
    if (c.words == 1) {
      write(c.reg, static_cast<uint16_t>(value));
    } else {
      write32(c.reg, static_cast<uint32_t>(value));
    }
  };
  const auto held = [&] { return c.words == 1 ? int32_t{reg(c.reg)} : reg32(c.reg); };
  put(c.hz);
  // Read in Hz, then shown in RPM: the unit converts what is shown at once.
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(field(c.control)->text(), QString::number(c.hz));
  unit(true);
  EXPECT_EQ(field(c.control)->text(), c.rpm);
  // Entering the untouched field while in RPM writes back the Hz value that was read.
  ASSERT_EQ(window->enterField(c.control), 0);
  EXPECT_EQ(held(), c.hz);

  put(c.hz);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(field(c.control)->text(), c.rpm);
  // Write All keeps the value the same way, and switching back to Hz shows the integer again.
  ASSERT_EQ(window->writeGeneral(), 0);
  EXPECT_EQ(held(), c.hz);
  unit(false);
  EXPECT_EQ(field(c.control)->text(), QString::number(c.hz));
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

// 1600 Hz at 1600 steps per revolution is exactly 60.00 RPM. 5 Hz at 65536 steps is 0.0046, shown
// 0.00, which would turn back into 0. 999 Hz at 1600 steps is 37.4625, shown 37.46, which would
// turn back into 998.93 and so 998.
INSTANTIATE_TEST_SUITE_P(
    DirectCommands, UntouchedSpeeds,
    ::testing::Values(UntouchedSpeedCase{8, 0x1017, 2, "PROFVEL", 1600, "60.00"},
                      UntouchedSpeedCase{0xFFFF, 0x1014, 1, "MINVEL", 5, "0.00"},
                      UntouchedSpeedCase{8, 0x1015, 2, "MAXVEL", 999, "37.46"}));

TEST_F(DirectCommandsWindow, ATypedSpeedFollowsTheUnitAndIsWrittenAsTyped) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1026, 8);  // 1600 steps per revolution
  ASSERT_EQ(window->readAll(), 0);
  unit(true);
  // Text typed in RPM is converted when the unit changes: 30 × 1600 / 60 = 800 Hz, and 800 Hz back
  // in RPM is 30.00. Enter then writes 800.
  field("PROFVEL")->setText("30");
  unit(false);
  EXPECT_EQ(field("PROFVEL")->text(), "800");
  unit(true);
  EXPECT_EQ(field("PROFVEL")->text(), "30.00");
  ASSERT_EQ(window->enterField("PROFVEL"), 0);
  EXPECT_EQ(reg32(0x1017), 800);
  // A typo stays as typed until the technician mends it.
  field("MAXVEL")->setText("3O");
  unit(false);
  // The unparsable text stays as it stands when the unit changes.
  EXPECT_EQ(field("MAXVEL")->text(), "3O");
}

// ---- numbers the drive cannot hold ----

struct RefusedCase {
  const char* control;
  bool rpm;
  const char* typed;
  int reg;
  const char* message;
};

class RefusedEntries : public DirectCommandsWindow,
                       public ::testing::WithParamInterface<RefusedCase> {};

// Each refused text is tried three ways: Write All, Enter and the edit dialog. None of them sends
// a write frame, and each gives the same message.
TEST_P(RefusedEntries, NeverReachTheDrive) {
  const RefusedCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1026, 8);  // 1600 steps per revolution
  unit(c.rpm);
  ASSERT_EQ(window->readAll(), 0);
  // Both the register and the one after it are saved, covering two-word values; for one-word
  // fields the next register must stay unchanged as well.
  const uint16_t high = reg(c.reg);
  const uint16_t low = reg(c.reg + 1);
  const QString confirmed = field(c.control)->text();
  const auto writes = writesOf([&] {
    field(c.control)->setText(QString::fromLatin1(c.typed));
    prompter->expectMessage();
    EXPECT_EQ(window->writeGeneral(), 1);
    prompter->expectMessage();
    EXPECT_EQ(window->enterField(c.control), 1);
    EXPECT_EQ(field(c.control)->text(), confirmed);
    prompter->answerInput(QString::fromLatin1(c.typed));
    prompter->expectMessage();
    EXPECT_EQ(window->editField(c.control), 1);
  });
  // front() is streamed only when the check fails, that is when writes has at least one entry.
  EXPECT_TRUE(writes.empty()) << writes.front();
  EXPECT_EQ(reg(c.reg), high);
  EXPECT_EQ(reg(c.reg + 1), low);
  EXPECT_EQ(messages(), QStringList(3, QString::fromLatin1(c.message)));
}

// In RPM, 3000 × 1600 / 60 = 80000 Hz exceeds the one-word field, and the message gives the range
// in RPM.
INSTANTIATE_TEST_SUITE_P(
    DirectCommands, RefusedEntries,
    ::testing::Values(
        RefusedCase{"ACC", false, "70000", 0x1019,
                    "Profile_Acceleration: 70000 is out of range (0..65535)!"},
        RefusedCase{"MAXCUR", false, "-1", 0x1011, "Max_Current: -1 is out of range (0..65535)!"},
        RefusedCase{"MINCUR", false, "1O00", 0x1010, "\"1O00\" is not a valid number!"},
        RefusedCase{"CURRPOS", false, "3000000000", 0x1000,
                    "Position_Actual_Value: 3000000000 is out of range "
                    "(-2147483648..2147483647)!"},
        RefusedCase{"PROFVEL", false, "4294967295", 0x1017,
                    "Profile_Velocity: 4294967295 is out of range (-2147483648..2147483647)!"},
        RefusedCase{"MINVEL", false, "70000", 0x1014,
                    "Min_Profile_Velocity: 70000 is out of range (0..65535)!"},
        RefusedCase{"MINVEL", true, "3000", 0x1014,
                    "Min_Profile_Velocity: 3000 RPM is out of range (0.00..2457.56 RPM)!"},
        RefusedCase{"PROFVEL", true, "2O", 0x1017, "\"2O\" is not a valid number!"}));

// Index 4 is Target. 3000000000 exceeds 32 bits, so no frame goes out and the message names
// Steps/Position. The lowest 32-bit value is taken and sent as it is.
TEST_F(DirectCommandsWindow, AMoveBeyondThirtyTwoBitsIsRefused) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  combo("Mov_Par0")->setCurrentIndex(4);  // Target
  field("Mov_Par1")->setText("3000000000");
  prompter->expectMessage();
  EXPECT_TRUE(writesOf([&] { EXPECT_EQ(window->move(), 1); }).empty());
  EXPECT_EQ(messages(),
            QStringList{"Steps/Position: 3000000000 is out of range (-2147483648..2147483647)!"});
  field("Mov_Par1")->setText("-2147483648");
  EXPECT_EQ(window->move(), 0);
  EXPECT_EQ(reg32(0x4102), std::numeric_limits<int32_t>::min());
}

// ---- Write All ----

std::string Written(int address, uint32_t value) {
  // Register and value are both in uppercase hexadecimal, as the logged writes are compared. So
  // Written(0x4201, 3200) is "4201=C80", and a negative value passes as its 32-bit pattern: -5
  // becomes FFFFFFFB.
  std::ostringstream text;
  text << std::uppercase << std::hex << address << '=' << value;
  return text.str();
}

struct WriteAllCase {
  sim::DriveProfileId profile;
  // Register, words, and what the test types in its field (nothing: left as read).
  std::vector<std::tuple<int, int, std::optional<int32_t>>> order;
  // The step angle register, which Write All sets last.
  int stepRegister;
};

class WriteAll : public DirectCommandsWindow, public ::testing::WithParamInterface<WriteAllCase> {};

TEST_P(WriteAll, EveryFieldInOrderThenTheStepAngle) {
  const WriteAllCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(c.profile));
  // The step register is set to code 8 and read, so the drop-down shows "8".
  write(c.stepRegister, 8);
  ASSERT_EQ(window->readAll(), 0);
  ASSERT_EQ(combo("MTSTEPA")->currentText(), "8");
  field("MINCUR")->setText("300");
  field("ACC")->setText("120");
  field("PROFVEL")->setText("2000");
  field("CURRPOS")->setText("-5");
  // The drive's step angle changed behind the window's back: Write All sets the chosen one.
  write(c.stepRegister, 16);
  // Untouched fields are expected with what the drive holds now and typed ones with their typed
  // values, in the table's order, followed by the step code.
  std::vector<std::string> expected;
  for (const auto& [address, words, typed] : c.order) {
    const uint32_t held = words == 1 ? reg(address) : static_cast<uint32_t>(reg32(address));
    expected.push_back(Written(address, typed ? static_cast<uint32_t>(*typed) : held));
  }
  expected.push_back(Written(c.stepRegister, 8));
  EXPECT_EQ(writesOf([&] { EXPECT_EQ(window->writeGeneral(), 0); }), expected);
  // After Write All the drive holds the chosen 8 again, and the drop-down still shows it.
  EXPECT_EQ(reg(c.stepRegister), 8);
  EXPECT_EQ(combo("MTSTEPA")->currentText(), "8");
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

constexpr std::nullopt_t kAsRead = std::nullopt;

// Both orders run from the minimum current through the acceleration and the speeds to the
// position. The N682 board keeps each at its own address, except Profile_Velocity at 0x1017.
INSTANTIATE_TEST_SUITE_P(DirectCommands, WriteAll,
                         ::testing::Values(WriteAllCase{sim::DriveProfileId::VarelloV2,
                                                        {{0x1010, 1, 300},
                                                         {0x1011, 1, kAsRead},
                                                         {0x1012, 1, kAsRead},
                                                         {0x1013, 1, kAsRead},
                                                         {0x1019, 1, 120},
                                                         {0x101A, 1, kAsRead},
                                                         {0x1014, 1, kAsRead},
                                                         {0x1015, 2, kAsRead},
                                                         {0x1017, 2, 2000},
                                                         {0x1000, 2, -5}},
                                                        0x1026},
                                           WriteAllCase{sim::DriveProfileId::N682,
                                                        {{0x310C, 1, 300},
                                                         {0x310D, 1, kAsRead},
                                                         {0x310E, 1, kAsRead},
                                                         {0x3112, 1, 120},
                                                         {0x3113, 1, kAsRead},
                                                         {0x310F, 1, kAsRead},
                                                         {0x3110, 2, kAsRead},
                                                         {0x1017, 2, 2000},
                                                         {0x3100, 2, -5}},
                                                        0x3114}));

TEST_F(DirectCommandsWindow, WriteAllLeavesAStepCodeWithoutARowAlone) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1026, 0);  // 65536 steps per revolution: a setting of its own, in no row
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(combo("MTSTEPA")->currentIndex(), -1);
  field("MAXCUR")->setText("900");
  // Write All still sends the other fields but not the step code: 0x1026 stays 0, and the last
  // write is the position at 0x1000.
  const auto writes = writesOf([&] { EXPECT_EQ(window->writeGeneral(), 0); });
  EXPECT_EQ(reg(0x1011), 900);
  EXPECT_EQ(reg(0x1026), 0);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().substr(0, 5), "1000=");
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
  // The steps per revolution stay as code 0 gave them.
  EXPECT_EQ(window->stepsPerRevolution(), 65536);
}

// ---- bits, counters, reset ----

struct BitCase {
  // The tab to show, the check box, the register and the box's bit.
  const char* tab;
  const char* box;
  int reg;
  uint16_t bit;
  uint16_t others;  // the other bits set in the word, which a toggle keeps
};

class BitToggles : public DirectCommandsWindow, public ::testing::WithParamInterface<BitCase> {};

TEST_P(BitToggles, ShowAndChangeTheirOwnBitOnly) {
  const BitCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  showTab(c.tab);
  // Starting with only the other bits set, the box reads unchecked.
  write(c.reg, c.others);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_FALSE(check(c.box)->isChecked());
  check(c.box)->click();
  // The click sets its bit and keeps the rest: on 0x2203, 0xA1E3 | 0x0400 is 0xA5E3.
  EXPECT_EQ(reg(c.reg), c.others | c.bit);
  write(c.reg, c.bit);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_TRUE(check(c.box)->isChecked());
  // The drive's word changes after the last read, and the next click still keeps those other bits,
  // so the toggle does not work from the word it last read.
  write(c.reg, static_cast<uint16_t>(c.others | c.bit));
  check(c.box)->click();
  EXPECT_EQ(reg(c.reg), c.others);
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    DirectCommands, BitToggles,
    ::testing::Values(BitCase{"TabI2T", "I2T_PROT_EN", 0x2203, 1u << 10, 0xA1E3},
                      BitCase{"TabFeedback", "FDB_ENABLE", 0x2202, 1u << 4, 0x0A03},
                      BitCase{"TabGeneral", "MOT_ENABLE", 0x1203, 1u << 0, 0x0100}));

TEST_F(DirectCommandsWindow, FeedbackTypeReplacesTheLowNibbleOnly) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // 0xA5F3 has a low nibble of 3, and choosing rows 5 and 0 replaces only that nibble.
  write(0x2820, 0xA5F3);
  showTab("TabFeedback");
  ASSERT_EQ(window->readAll(), 0);
  ASSERT_EQ(combo("FDBSET_TYPE")->currentIndex(), 3);
  choose("FDBSET_TYPE", 5);
  EXPECT_EQ(reg(0x2820), 0xA5F5);
  choose("FDBSET_TYPE", 0);
  EXPECT_EQ(reg(0x2820), 0xA5F0);
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

struct CounterCase {
  sim::DriveProfileId profile;
  std::vector<std::string> writeAll;  // the Electric Gear tab's Write All with rows 1 and 2
  std::vector<std::pair<const char*, int>> chosen;  // each row change writes its register
};

class Counters : public DirectCommandsWindow, public ::testing::WithParamInterface<CounterCase> {};

// Both counter rows are set without activated, then Write All sends one write per counter the
// device has. After that, each pick writes its register at once and the drop-down reads it back.
TEST_P(Counters, WriteTheirOwnRegisters) {
  const CounterCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(c.profile));
  showTab("TabGear");
  ASSERT_EQ(window->readElectricGear(), 0);
  combo("COUNTER_CFG_0")->setCurrentIndex(1);
  combo("COUNTER_CFG_1")->setCurrentIndex(2);
  EXPECT_EQ(writesOf([&] { EXPECT_EQ(window->writeElectricGear(), 0); }), c.writeAll);
  for (const auto& [box, address] : c.chosen) {
    for (int index : {2, 0}) {
      // Each pick sends exactly one write, its index to the counter's register. Rows 2 then 0 make
      // each pick a change.
      EXPECT_EQ(writesOf([&] { choose(box, index); }), std::vector{Written(address, index)});
      EXPECT_EQ(reg(address), index);
      EXPECT_EQ(combo(box)->currentIndex(), index);  // read back
    }
  }
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

// The drive has two counters, at 0x2210 and 0x2211, and the N682 board one, at 0x3116. The K7b
// profile has none, so both of its lists are empty.
INSTANTIATE_TEST_SUITE_P(
    DirectCommands, Counters,
    ::testing::Values(CounterCase{sim::DriveProfileId::VarelloV2,
                                  {"2210=1", "2211=2"},
                                  {{"COUNTER_CFG_0", 0x2210}, {"COUNTER_CFG_1", 0x2211}}},
                      CounterCase{
                          sim::DriveProfileId::N682, {"3116=1"}, {{"COUNTER_CFG_0", 0x3116}}},
                      CounterCase{sim::DriveProfileId::K7b, {}, {}}));

TEST_F(DirectCommandsWindow, ResetDriveOnlyAfterYes) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  combo("Mov_Par0")->setCurrentIndex(0);  // Free Forward
  ASSERT_EQ(window->move(), 0);
  advance(1s);
  // A No answer sends nothing, and the motor keeps turning.
  prompter->answerYesNo(false);
  EXPECT_TRUE(writesOf([&] { EXPECT_EQ(window->resetDrive(), 0); }).empty());
  EXPECT_GT(reg32(0x1009), 0);
  prompter->answerYesNo(true);
  // A Yes answer sends a single write, 3200 to 0x4201.
  EXPECT_EQ(writesOf([&] { EXPECT_EQ(window->resetDrive(), 0); }),
            std::vector{Written(0x4201, 3200)});
  // Both answers follow the same Warning question.
  ASSERT_EQ(prompter->records().size(), 2u);
  for (const PromptRecord& record : prompter->records()) {
    EXPECT_EQ(record.caption, "Warning");
    EXPECT_EQ(record.text, "Are you sure to reset Drive?");
    EXPECT_EQ(record.icon, PromptIcon::Warning);
  }
  EXPECT_EQ(reg32(0x1009), 0);  // the drive let go of the motor
}

TEST_F(DirectCommandsWindow, EscapeClosesTheWindowWhereverTheFocusIs) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  // The focus goes through line edits, drop-downs, a button, a check box, the tab widget and a
  // radio button.
  for (const char* name : {"MINCUR", "Mov_Par1", "Stop_Par1", "Mov_Par0", "MTSTEPA", "BtnMove",
                           "ONLINE", "PageControl1", "SPEED_MU_HZ"}) {
    SCOPED_TRACE(name);
    // The window is shown again each round, since the previous Escape hid it.
    window->show();
    ASSERT_TRUE(window->isVisible());
    QWidget* focus = window->findChild<QWidget*>(name);
    ASSERT_NE(focus, nullptr);
    window->activateWindow();
    focus->setFocus();
    // Escape sent to the focused child must hide the whole window.
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
  }
}

}  // namespace
}  // namespace tessar::testing
