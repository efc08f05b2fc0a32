// The "Drive Direct Commands" window against a simulated drive, board or N682 board: moves
// that the simulated motor carries out, the read sequences, the speed units, the on-line
// refresh, and failures that leave no unconfirmed value behind.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "motion/DirectCommands.h"
#include "motion/TDirect_CMD.h"
#include "support/DriveOnSimulator.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

using namespace std::chrono_literals;

class DirectCommandsWindow : public DriveOnSimulator {
 protected:
  void open(sim::DriveSetup setup, bool online = false) {
    ASSERT_NO_FATAL_FAILURE(start(setup));
    window = std::make_unique<TDirect_CMD>(*state);
    window->findChild<QCheckBox*>("ONLINE")->setChecked(online);
    window->show();
  }
  void open(sim::DriveProfileId profile, bool online = false) {
    sim::DriveSetup setup;
    setup.profile = profile;
    open(setup, online);
  }
  void TearDown() override {
    window.reset();
    DriveOnSimulator::TearDown();
  }

  QLineEdit* field(const char* name) { return window->findChild<QLineEdit*>(name); }
  QComboBox* combo(const char* name) { return window->findChild<QComboBox*>(name); }
  QCheckBox* check(const char* name) { return window->findChild<QCheckBox*>(name); }
  void showTab(const char* name) {
    auto* tabs = window->findChild<QTabWidget*>("PageControl1");
    tabs->setCurrentWidget(window->findChild<QWidget*>(name));
  }
  QStringList messages() const {
    QStringList texts;
    for (const PromptRecord& record : prompter->records()) {
      if (record.kind == PromptKind::Message) texts << record.text;
    }
    return texts;
  }

  std::unique_ptr<TDirect_CMD> window;
};

struct DeviceCase {
  sim::DriveProfileId profile;
  int positionRegister;
  int par1Register;
};

class MoveOnEveryDevice : public DirectCommandsWindow,
                          public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(MoveOnEveryDevice, StepsForwardEndWhereTheyShould) {
  ASSERT_NO_FATAL_FAILURE(open(GetParam().profile));
  ASSERT_EQ(window->readAll(), 0) << messages().join("; ").toStdString();
  ASSERT_TRUE(check("MOT_ENABLE")->isChecked());  // enabled at power-on
  combo("Mov_Par0")->setCurrentIndex(3);          // Steps Backward
  field("Mov_Par1")->setText("700");
  ASSERT_EQ(window->move(), 0);
  // The type and its parameter stay in the device's own block.
  EXPECT_EQ(reg(GetParam().par1Register), 3);
  advance(30s);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(field("CURRPOS")->text(), "-700");
  EXPECT_EQ(reg32(GetParam().positionRegister), -700);
  EXPECT_EQ(field("CURRVEL")->text(), "0");
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(DirectCommands, MoveOnEveryDevice,
                         ::testing::Values(DeviceCase{sim::DriveProfileId::VarelloV2, 0x1000,
                                                      0x4101},
                                           DeviceCase{sim::DriveProfileId::N682, 0x3100, 0x3117},
                                           DeviceCase{sim::DriveProfileId::K7b, 0x1000, 0x4101}));

TEST_F(DirectCommandsWindow, OnLineRefreshFollowsAMoveAndItsStop) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2, true));
  EXPECT_TRUE(window->refreshTimer().isActive());
  EXPECT_TRUE(field("MINCUR")->isReadOnly());
  EXPECT_FALSE(window->findChild<QPushButton*>("BtnReadGeneral")->isEnabled());
  // The motor is enabled at power-on: off, then on again.
  ASSERT_TRUE(check("MOT_ENABLE")->isChecked());
  check("MOT_ENABLE")->click();
  EXPECT_EQ(reg(0x1203) & 1, 0);
  check("MOT_ENABLE")->click();
  EXPECT_EQ(reg(0x1203) & 1, 1);
  ASSERT_TRUE(check("MOT_ENABLE")->isChecked());
  combo("Mov_Par0")->setCurrentIndex(0);  // Free Forward
  ASSERT_EQ(window->move(), 0);

  advance(2s);
  window->refreshTick();
  const int first = field("CURRPOS")->text().toInt();
  EXPECT_GT(first, 0);
  advance(2s);
  window->refreshTick();
  const int second = field("CURRPOS")->text().toInt();
  EXPECT_GT(second, first);
  EXPECT_EQ(field("CURRVEL")->text(), field("PROFVEL")->text());

  EXPECT_EQ(combo("Stop_Par0")->currentText(), "With Ramp");
  ASSERT_EQ(window->stop(), 0);
  advance(10s);
  window->refreshTick();
  const int stopped = field("CURRPOS")->text().toInt();
  EXPECT_GT(stopped, second);
  EXPECT_EQ(field("CURRVEL")->text(), "0");
  advance(2s);
  window->refreshTick();
  EXPECT_EQ(field("CURRPOS")->text().toInt(), stopped);
  EXPECT_TRUE(window->refreshTimer().isActive());
  EXPECT_TRUE(prompter->records().empty()) << messages().join("; ").toStdString();
}

TEST_F(DirectCommandsWindow, AReadFailureEndsOnLineModeWithOneMessage) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2, true));
  prompter->expectMessage();
  dropRegister(0x1011);  // Max_Current, the second read
  window->refreshTick();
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
  EXPECT_EQ(window->enterField("MAXCUR"), 1);
  EXPECT_EQ(messages(), QStringList{"Unable to write data!"});
  // The drive may well have taken it (only its reply was lost), but it never said so.
  EXPECT_EQ(field("MAXCUR")->text(), confirmed);
  answerAll();
  EXPECT_NE(confirmed, "777");

  // The same field written while the drive answers shows what it took.
  prompter->clear();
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
  EXPECT_EQ(window->enterField("MINCUR"), 1);
  EXPECT_EQ(reg(0x1010), before);
  EXPECT_EQ(field("MINCUR")->text(), confirmed);

  prompter->answerInput(QString("lots"));
  prompter->expectMessage();
  EXPECT_EQ(window->editField("FDB_KP"), 1);
  prompter->expectMessage();
  field("PROFVEL")->setText("x");
  EXPECT_EQ(window->writeGeneral(), 1);
  EXPECT_EQ(reg(0x1010), before);  // nothing went out before the bad field was found

  check("MOT_ENABLE")->click();
  combo("Mov_Par0")->setCurrentIndex(2);
  field("Mov_Par1")->setText("10 steps");
  prompter->expectMessage();
  EXPECT_EQ(window->move(), 1);
  advance(5s);
  EXPECT_EQ(reg32(0x1000), 0);
  EXPECT_EQ(messages(), (QStringList{NotANumberText("12abc"), NotANumberText("lots"),
                                     NotANumberText("x"), NotANumberText("10 steps")}));
}

struct RpmCase {
  uint16_t stepCode;
  const char* typed;
  int32_t written;
  const char* shown;
};

class RpmFields : public DirectCommandsWindow, public ::testing::WithParamInterface<RpmCase> {};

TEST_P(RpmFields, SpeedsAreWrittenInStepsPerSecond) {
  ASSERT_NO_FATAL_FAILURE(open(sim::DriveProfileId::VarelloV2));
  write(0x1026, GetParam().stepCode);
  window->findChild<QRadioButton*>("SPEED_MU_RPM")->setChecked(true);
  EXPECT_EQ(window->findChild<QWidget*>("GroupSpeeds")->property("title").toString(),
            "Profile Speeds (RPM)");
  ASSERT_EQ(window->readAll(), 0);
  prompter->answerInput(QString::fromLatin1(GetParam().typed));
  ASSERT_EQ(window->editField("PROFVEL"), 0);
  EXPECT_EQ(reg32(0x1017), GetParam().written);
  EXPECT_EQ(field("PROFVEL")->text(), GetParam().shown);
}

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

TEST_P(StepCodes, StepsPerRevolutionAndTheDropDown) {
  ASSERT_NO_FATAL_FAILURE(open(GetParam().profile));
  write(0x1026, GetParam().code);
  ASSERT_EQ(window->readAll(), 0);
  EXPECT_EQ(window->stepsPerRevolution(), GetParam().stepsPerRevolution);
  EXPECT_EQ(combo("MTSTEPA")->currentIndex(), GetParam().index);
}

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

}  // namespace
}  // namespace tessar::testing
