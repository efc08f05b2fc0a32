// "Configure Drive Objects" against a simulated drive: its pages for each table, the value
// editor, the download and upload with objects that the drive refuses, the store and restore
// commands, the compare view, the read-back after sending, and the bit-field pages.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <bit>

#include "ConfigFixture.h"
#include "config/ConfigLines.h"
#include "config/TConfig_Compare.h"
#include "support/CommLogFrames.h"
#include "support/QStringPrinting.h"

namespace tessar::testing {
namespace {

// Icon aliases used with shown() to build the expected text of each message.
const PromptIcon kInfo = PromptIcon::Information;
const PromptIcon kWarn = PromptIcon::Warning;
const PromptIcon kError = PromptIcon::Error;

using ConfigWindow = ConfigFixture;

// For every table, each page's list must hold exactly the configuration rows of its group. A page
// whose list is empty has its tab hidden, except I/O.
TEST_F(ConfigWindow, PagesShowTheConfigurationRowsOfTheirGroupAndHideWhenEmpty) {
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  auto* pages = get<QTabWidget>("PageControl2");
  const struct {
    const char* list;
    int group;
  } pageGroups[] = {{"Lista", kGroupMotor},      {"Lista1", kGroupElectricGear},
                    {"Lista2", kGroupFeedback},  {"Lista3", kGroupImpact},
                    {"Lista4", kGroupIO},        {"Lista5", kGroupSettings},
                    {"Lista6", kGroupVariables}, {"Lista7", kGroupMisc}};
  int hiddenPages = 0;
  for (int table = 0; table < kObjectTableCount; ++table) {
    state->objects.SelectObjectTable(table);
    // Lists are rebuilt only on refresh, so each table switch needs one before counting.
    window->RefreshObjectLists();
    for (const auto& page : pageGroups) {
      int rows = 0;
      for (const DriveObject& r : state->objects.table().objects())
        rows += r.config && r.group == page.group ? 1 : 0;
      auto* list = get<QListWidget>(page.list);
      EXPECT_EQ(list->count(), rows) << "table " << table << " " << page.list;
      // Each list sits on its page widget, so the tab index is found through the list's parent.
      const bool visible = pages->isTabVisible(pages->indexOf(list->parentWidget()));
      // "I/O" stays, even empty.
      EXPECT_EQ(visible, rows > 0 || page.group == kGroupIO) << "table " << table << page.list;
      hiddenPages += visible ? 0 : 1;
    }
  }
  // At least one table must leave a page empty, or the hiding would go untested.
  EXPECT_GT(hiddenPages, 0);
}

// An answer equal to the current text changes nothing and marks nothing. A cancelled dialog does
// the same. A new value sets the row, marks it, rewrites the line and ticks it. Nothing is written
// to the drive.
TEST_F(ConfigWindow, EditorChangesOnlyOnANewTextAndMarksTheLine) {
  ASSERT_NO_FATAL_FAILURE(start());
  set(0x1017, 1000, false);
  open();
  auto* motor = get<QListWidget>("Lista");
  QListWidgetItem* item = motor->findItems("1017", Qt::MatchStartsWith).value(0);
  ASSERT_NE(item, nullptr);
  motor->setCurrentItem(item);

  // answerInput queues the reply the next input dialog will receive.
  prompter->answerInput(QString("1000"));
  window->editValue(*motor);
  EXPECT_FALSE(value(0x1017).mark);
  EXPECT_EQ(item->checkState(), Qt::Unchecked);

  prompter->answerInput(std::nullopt);  // cancelled
  window->editValue(*motor);
  EXPECT_FALSE(value(0x1017).mark);

  // Enter edits as a double click does.
  prompter->answerInput(QString("1ah"));
  // The Return key runs the editor. allAnswered confirms that the queued reply was actually used.
  QTest::keyClick(motor, Qt::Key_Return);
  ASSERT_TRUE(prompter->allAnswered());
  EXPECT_EQ(value(0x1017).value, 26);
  EXPECT_TRUE(value(0x1017).mark);
  // The item is looked up again because the line is rewritten after the edit.
  item = motor->findItems("1017", Qt::MatchStartsWith).value(0);
  EXPECT_EQ(item->text(), "1017  Profile_Velocity             = 26 (1AH)");
  EXPECT_EQ(item->checkState(), Qt::Checked);
  const PromptRecord& asked = prompter->records().back();
  EXPECT_EQ(asked.caption, "Update Value");
  EXPECT_EQ(asked.text, "Insert Item New Value");
  // The dialog opens with the row's previous value as its initial text.
  EXPECT_EQ(asked.initial, "1000");
  // Nothing went to the drive.
  EXPECT_NE(onDrive(0x1017, 2), 26u);
}

// An edit of 0x2204 on the Settings page updates the bit pages too. Nibble 3 = 4 shows Trigger
// Start "4", nibble 4 = 5 shows Trigger Stop "5", and the caption shows all 8 hex digits.
TEST_F(ConfigWindow, EditOnSettingsPageShowsTheBitPages) {
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  auto* settings = get<QListWidget>("Lista5");
  settings->setCurrentItem(settings->findItems("2204", Qt::MatchStartsWith).value(0));
  prompter->answerInput(QString("54321H"));
  window->editValue(*settings);
  EXPECT_EQ(get<QComboBox>("DITS")->currentText(), "4");
  EXPECT_EQ(get<QComboBox>("DITSTP")->currentText(), "5");
  EXPECT_EQ(get<QGroupBox>("GroupInputsSetting")->title(), "Drive_Inputs_Setting (00054321H)");
}

// With no row marked, the mark check comes before any connection attempt. So the window shows an
// information message and the transmit count does not move, even with a node nobody answers.
TEST_F(ConfigWindow, SendWithoutMarksSendsNothingEvenWithoutADrive) {
  ASSERT_NO_FATAL_FAILURE(start());
  clearMarks();
  open();
  // kAbsentNode selects a node no simulated drive answers.
  get<QSpinBox>("MOD_ID")->setValue(kAbsentNode);
  const int sent = state->link.TxCount;
  // expectMessage declares the message the prompter should accept; messages() returns what it
  // recorded.
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_EQ(messages(), std::vector<std::string>{shown(kInfo, "No object selected!")});
  EXPECT_EQ(state->link.TxCount, sent);
}

// Both Send and Get stop at the connection check with the same error. Get leaves the window's
// values as they were.
TEST_F(ConfigWindow, SendAndGetWithoutADriveStopAtTheConnectionCheck) {
  ASSERT_NO_FATAL_FAILURE(start());
  set(0x1017, 5);
  open();
  get<QSpinBox>("MOD_ID")->setValue(kAbsentNode);
  prompter->expectMessage().expectMessage();
  click("BitBtn1");
  click("BitBtn2");
  const std::string text = "Unable to establish a connection with the drive!";
  EXPECT_EQ(messages(), (std::vector<std::string>{shown(kError, text), shown(kError, text)}));
  EXPECT_EQ(value(0x1017).value, 5);
}

// The drive refuses 0x1017 and 0x2203. Send writes only marked rows, including one that no page
// lists. The warning names each refused row, and the window's own values are unchanged. set marks
// the row unless its third argument is false.
TEST_F(ConfigWindow, SendWritesMarkedRowsAndNamesRefusedOnes) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2, {0x1017, 0x2203}));
  clearMarks();
  set(0x1017, 1234);
  set(0x2203, 0x0021);
  set(0x1015, 4321);
  set(0x2202, 0x0105);
  set(0x1014, 77, false);  // not marked: not sent
  // Records 0x1014's drive value, to show that the unmarked row is not written.
  const uint32_t unmarkedBefore = onDrive(0x1014, 1);
  // A marked row that no page lists goes too.
  int hidden = -1;
  // Looks for a row that is not on any page, is writable, integer and two registers wide, and is
  // served by the drive. 0x1017 is excluded because the drive refuses it.
  for (int i = 0; i < state->objects.rowCount() && hidden < 0; ++i) {
    const DriveObject& r = state->objects.row(i);
    if (!r.config && !r.readOnly && !r.isFloat && r.words == 2 && r.reg != 0x1017 &&
        drive().serves(static_cast<uint16_t>(r.reg)))
      hidden = i;
  }
  ASSERT_GE(hidden, 0);
  // Marks the hidden row directly in the model, since no line exists to tick.
  state->objects.setObjectValue(hidden, ObjectValue{true, 123456, 0});
  open();
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_EQ(messages(),
            std::vector<std::string>{
                shown(kWarn,
                      "Not all Drive Objects configured! Probably drive firmware is older than PC "
                      "Tool. Objects:\n\r1017 Profile_Velocity\r\n2203 "
                      "Drive_Working_Settings_Extended\r\n")});
  EXPECT_EQ(onDrive(0x1015, 2), 4321u);
  EXPECT_EQ(onDrive(0x2202, 1), 0x0105u);
  EXPECT_EQ(onDrive(0x1014, 1), unmarkedBefore);
  EXPECT_EQ(onDrive(state->objects.row(hidden).reg, 2), 123456u);
  EXPECT_EQ(value(0x1017).value, 1234);  // values stay as they were

  // With the warning disabled the failures are still told, as a count.
  prompter->clear();
  // DisableWarn replaces the list of refused objects with a count.
  get<QCheckBox>("DisableWarn")->setChecked(true);
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_EQ(messages(), std::vector<std::string>{shown(
                            kWarn, "Drive Objects configuration completed: 2 objects failed.")});

  // Nothing refused: the success message.
  prompter->clear();
  // Unticking the lines clears the marks: the refresh that follows keeps them cleared.
  for (int reg : {0x1017, 0x2203}) {
    // head holds the four uppercase hex digits that start each of the register's lines.
    char head[8];
    std::snprintf(head, sizeof head, "%04X", reg);
    // The lines of the two refused registers are unticked on both the Motor and the Settings
    // lists.
    for (const char* name : {"Lista", "Lista5"}) {
      for (QListWidgetItem* line : get<QListWidget>(name)->findItems(head, Qt::MatchStartsWith))
        line->setCheckState(Qt::Unchecked);
    }
  }
  window->RefreshObjectLists();
  EXPECT_FALSE(value(0x1017).mark);
  prompter->expectMessage();
  // Only rows the drive accepts are still marked, so the send succeeds.
  click("BitBtn1");
  EXPECT_EQ(messages(),
            std::vector<std::string>{shown(kInfo, "Drive Objects configuration succesfully!")});
}

// Get reads every configuration row. The refused 0x1017 is listed, set to 0 and unticked. The
// other rows take the drive's values: 70000 fits the two-register 0x1015. The bit pages follow the
// new 0x2204, so Trigger Stop shows "5".
TEST_F(ConfigWindow, GetReadsEveryConfigurationRowKeepsMarksAndUnticksRefusedOnes) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2, {0x1017}));
  clearMarks();
  set(0x1017, 999, true);
  set(0x1015, 1, false);
  // putOnDrive writes straight into the simulated drive, not through the window.
  putOnDrive(0x1015, 2, 70000);
  putOnDrive(0x2204, 2, 0x00054321);
  open();
  prompter->expectMessage();
  click("BitBtn2");
  EXPECT_EQ(messages(), std::vector<std::string>{shown(
                            kWarn,
                            "Not all Drive Objects uploaded! Probably drive firmware is older "
                            "than PC Tool. Objects:\n\r1017 Profile_Velocity\r\n")});
  EXPECT_EQ(value(0x1015).value, 70000);
  EXPECT_EQ(value(0x2204).value, 0x00054321);
  EXPECT_EQ(value(0x1017).value, 0);
  // The 0 it reads is no value of the drive's: the row is unticked, never to be sent.
  EXPECT_FALSE(value(0x1017).mark);
  EXPECT_FALSE(value(0x1015).mark);
  EXPECT_EQ(lineOf(0x1017), "1017  Profile_Velocity             = 0 (0H)");
  EXPECT_EQ(lineItem(0x1017)->checkState(), Qt::Unchecked);
  EXPECT_EQ(get<QComboBox>("DITSTP")->currentText(), "5");

  prompter->clear();
  // As with Send, disabling the warning shows a count instead of the list.
  get<QCheckBox>("DisableWarn")->setChecked(true);
  prompter->expectMessage();
  click("BitBtn2");
  EXPECT_EQ(messages(), std::vector<std::string>{
                            shown(kWarn, "Drive Objects upload completed: 1 object failed.")});
}

// Store (BitBtn4) keeps 4242 through a simulated power cycle, and restore (BitBtn5) replaces it.
// Once the drive refuses the registers of both commands, each command shows an error. The prompter
// is never cleared here, so all four messages are checked together.
TEST_F(ConfigWindow, StoreAndRestore) {
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  putOnDrive(0x1017, 2, 4242);
  prompter->expectMessage();
  click("BitBtn4");
  drive().powerCycle();
  EXPECT_EQ(onDrive(0x1017, 2), 4242u);  // kept through a switch-off
  prompter->expectMessage();
  click("BitBtn5");
  EXPECT_NE(onDrive(0x1017, 2), 4242u);
  // A drive that refuses both commands (one that does not answer costs the store's long wait).
  drive().guards().refuse(0x2301);
  drive().guards().refuse(0x2303);
  prompter->expectMessage().expectMessage();
  click("BitBtn4");
  click("BitBtn5");
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            shown(kInfo, "Drive Parameters stored in non volatile RAM!"),
                            shown(kInfo, "Drive default parameters restored succesfully!"),
                            shown(kError, "Unable to store parameters in non volatile RAM!"),
                            shown(kError, "Unable to restore default parameters!")}));
}

// After a Get, two rows are changed in the window without marks. The comparison lists register,
// name, window value and drive value, with the drive value as signed decimal. sendChecked writes
// only the ticked rows and drops them from the list. takeChecked copies the drive's value into the
// window.
TEST_F(ConfigWindow, CompareShowsDifferencesAndChangesOnlyWhatTheUserSays) {
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  prompter->expectMessage();
  click("BitBtn2");  // the window now holds what the drive holds
  set(0x1017, 2500, false);
  set(0x2202, 0x0003, false);
  // Drive values saved before the comparison, to check what sendChecked leaves alone.
  const uint32_t velocityOnDrive = onDrive(0x1017, 2);
  const uint32_t workingOnDrive = onDrive(0x2202, 1);

  ASSERT_TRUE(window->runComparison());
  TConfig_Compare& compare = window->compareDialog();
  ASSERT_EQ(compare.rowCount(), 2);
  EXPECT_EQ(compare.cellText(0, 0), "1017");
  EXPECT_EQ(compare.cellText(0, 1), "Profile_Velocity");
  EXPECT_EQ(compare.cellText(0, 2), "2500");
  EXPECT_EQ(compare.cellText(0, 3), QString::number(static_cast<int32_t>(velocityOnDrive)));
  EXPECT_EQ(compare.cellText(1, 0), "2202");
  EXPECT_EQ(value(0x1017).value, 2500);  // nothing changed yet

  // Send only the first; take the drive's value for the second.
  compare.setChecked(1, false);
  // Row 1 was unticked, so only 0x1017 is written. The written row leaves the list and 0x2202
  // becomes row 0.
  compare.sendChecked();
  EXPECT_EQ(onDrive(0x1017, 2), 2500u);
  EXPECT_EQ(onDrive(0x2202, 1), workingOnDrive);
  ASSERT_EQ(compare.rowCount(), 1);
  EXPECT_EQ(compare.cellText(0, 0), "2202");
  EXPECT_EQ(value(0x2202).value, 3);
  compare.setChecked(0, true);
  compare.takeChecked();
  EXPECT_EQ(value(0x2202).value, static_cast<int32_t>(workingOnDrive));
  EXPECT_EQ(compare.rowCount(), 0);
  EXPECT_TRUE(compare.takeValuesChanged());

  // Nothing differs any more, so a new comparison finds no rows.
  ASSERT_TRUE(window->runComparison());
  EXPECT_EQ(window->compareDialog().rowCount(), 0);
}

// The drive clamps 0x1017 so that 9000 is kept as 5000. With VerifyAfterSend on, the success
// message is followed by a read-back listing only rows that differ. 0x1015 holds its 300 and is
// not listed.
TEST_F(ConfigWindow, VerifyAfterSendListsWhatTheDriveKeptOtherwise) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2, {}, {{0x1017, 2, 0, 5000}}));
  clearMarks();
  set(0x1017, 9000);
  set(0x1015, 300);
  open();
  // Off by default: the traffic is the plain download's.
  EXPECT_FALSE(get<QCheckBox>("VerifyAfterSend")->isChecked());
  get<QCheckBox>("VerifyAfterSend")->setChecked(true);
  prompter->expectMessage().expectMessage();
  click("BitBtn1");
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            shown(kInfo, "Drive Objects configuration succesfully!"),
                            shown(kWarn,
                                  "Read back after sending: 1 object(s) differ on the drive.\n"
                                  "1017 Profile_Velocity: sent 9000, drive 5000\n")}));
}

// Every choice on a bit page recomposes its object at once, without marking it. The Settings line
// and the group caption follow the new value. Picking input 4 on Trigger Start sets nibble 3 to 4
// and drops bits 20-31, which gives 0x4000.
TEST_F(ConfigWindow, BitPagesStoreEveryChangeAndShowItOnTheSettingsList) {
  ASSERT_NO_FATAL_FAILURE(start());
  set(0x2204, static_cast<int32_t>(0xA0000000u), false);
  open();
  // Bits 20-31 show in the caption until a choice composes the object without them.
  EXPECT_EQ(get<QGroupBox>("GroupInputsSetting")->title(), "Drive_Inputs_Setting (A0000000H)");
  get<QComboBox>("DITS")->setCurrentIndex(2);  // input 4
  EXPECT_EQ(static_cast<uint32_t>(value(0x2204).value), 0x00004000u);
  EXPECT_FALSE(value(0x2204).mark);
  EXPECT_TRUE(lineOf(0x2204).endsWith("(4000H)")) << lineOf(0x2204).toStdString();
  EXPECT_EQ(get<QGroupBox>("GroupInputsSetting")->title(), "Drive_Inputs_Setting (00004000H)");

  // Level bits outside 0-4, 11 and 12 go too.
  set(0x2200, 0xE7E0, false);
  window->RefreshObjectLists();
  // Rising edge is bits 4 and 12. The other bits of 0xE7E0 are cleared, which leaves 0x1010.
  get<QComboBox>("DILTSTP")->setCurrentIndex(3);  // rising edge
  EXPECT_EQ(value(0x2200).value, 0x1010);

  get<QCheckBox>("CheckBox1")->click();
  EXPECT_EQ(value(0x2202).value & 1, 1);
  // Either the line shows exactly 1, or 0x2202 already had other bits set.
  EXPECT_TRUE(lineOf(0x2202).contains("= 1 (1H)") || (value(0x2202).value & ~1) != 0);
  get<QCheckBox>("DWSE_B13")->click();
  EXPECT_EQ(value(0x2203).value & 0x2000, 0x2000);
  EXPECT_EQ(get<QCheckBox>("DWSE_B13")->text(), "Motor_Stall_Detection");

  // Send on "Drive_Inputs": the setting first, then the level.
  const auto log = dir / "comm.log";
  ASSERT_TRUE(state->master.OpenLog(log.string()));
  state->link.LogEnabled = true;
  click("BitBtn3");
  state->master.CloseLog();
  std::vector<int> written;
  // Modbus function 3 reads holding registers, so every other frame is a write. This gives the
  // order of the writes.
  for (const SentFrame& frame : ReadSentFrames(log))
    if (frame.function != 3) written.push_back(frame.reg);
  EXPECT_EQ(written, (std::vector<int>{0x2204, 0x2200}));
  EXPECT_EQ(onDrive(0x2204, 2), 0x00004000u);
  EXPECT_EQ(onDrive(0x2200, 1), 0x1010u);

  // Read back what the drive holds.
  putOnDrive(0x2202, 1, 0x8001);
  // BitBtn7 reads the working settings back from the drive into the boxes and the row.
  click("BitBtn7");
  EXPECT_TRUE(get<QCheckBox>("CheckBox14")->isChecked());
  EXPECT_EQ(value(0x2202).value, 0x8001);

  // Without a drive: one message and nothing else attempted.
  get<QSpinBox>("MOD_ID")->setValue(kAbsentNode);
  ASSERT_TRUE(state->master.OpenLog(log.string()));
  prompter->expectMessage();
  click("BitBtn3");
  state->master.CloseLog();
  EXPECT_EQ(messages().back(), shown(kError, "Unable to write data!"));
  // With no drive, the first failed write ends the send: no frame goes to 0x2200.
  for (const SentFrame& frame : ReadSentFrames(log))
    EXPECT_EQ(frame.reg, 0x2204);
  prompter->expectMessage();
  click("BitBtn6");
  EXPECT_EQ(messages().back(), shown(kError, "Unable to read data!"));
}

// A table without Feedback objects greys DWS_B4 and DWS_B13, and their bits go out as 0. A table
// without 0x2203 disables the extended group and its two buttons. The DWSE_B13 caption changes
// only when the window is shown again.
TEST_F(ConfigWindow, BitPagesFollowWhatTheTableHas) {
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  // A table without Feedback objects greys the feedback boxes and sends their bits as 0.
  int noFeedback = -1;
  int noExtended = -1;
  for (int table = 0; table < kObjectTableCount; ++table) {
    state->objects.SelectObjectTable(table);
    if (noFeedback < 0 && !state->objects.TableHasFeedbackGroup() &&
        state->objects.FindObject(0x2202) >= 0)
      noFeedback = table;
    if (noExtended < 0 && state->objects.FindObject(0x2203) < 0) noExtended = table;
  }
  // Not every table set has such a table, so this part is conditional.
  if (noFeedback >= 0) {
    state->objects.SelectObjectTable(noFeedback);
    window->RefreshObjectLists();
    EXPECT_FALSE(get<QCheckBox>("DWS_B4")->isEnabled());
    EXPECT_FALSE(get<QCheckBox>("DWS_B13")->isEnabled());
    get<QCheckBox>("DWS_B4")->setChecked(true);
    get<QCheckBox>("CheckBox2")->click();
    // The mask 0x2012 covers bits 1, 4 and 13. CheckBox2's bit 1 is set, while bit 4 stays 0
    // although DWS_B4 is checked.
    EXPECT_EQ(value(0x2202).value & 0x2012, 0x0002);
  }
  ASSERT_GE(noExtended, 0);
  state->objects.SelectObjectTable(noExtended);
  window->RefreshObjectLists();
  EXPECT_FALSE(get<QGroupBox>("GroupWorkingSettingsExtended")->isEnabled());
  EXPECT_FALSE(get<QPushButton>("BitBtn9")->isEnabled());
  EXPECT_FALSE(get<QPushButton>("BitBtn10")->isEnabled());
  EXPECT_EQ(get<QCheckBox>("DWSE_B13")->text(), "Motor_Stall_Detection");  // set at show
  window->hide();
  window->show();
  EXPECT_EQ(get<QCheckBox>("DWSE_B13")->text(), "Reserved");
}

// The first argument is the mark to set. With the second false, only the current page's rows
// change; with it true, every page's rows do.
TEST_F(ConfigWindow, PopupCommandsSetMarksOfThePageOrOfAllPages) {
  ASSERT_NO_FATAL_FAILURE(start());
  clearMarks();
  open();
  get<QTabWidget>("PageControl2")->setCurrentIndex(0);  // "Motor"
  window->setAllMarks(true, false);
  EXPECT_TRUE(value(0x1017).mark);
  EXPECT_FALSE(value(0x2202).mark);
  window->setAllMarks(true, true);
  EXPECT_TRUE(value(0x2202).mark);
  window->setAllMarks(false, true);
  EXPECT_FALSE(value(0x1017).mark);
  EXPECT_FALSE(value(0x2202).mark);
}

TEST_F(ConfigWindow, LinesOfOneRegisterKeepTheirOwnRows) {
  // The Varello tables have two objects at 0x1122 (and at 0x1123): an analog-speed setting
  // and a B1 polarity, one line each on the "I/O" page.
  ASSERT_NO_FATAL_FAILURE(start());
  clearMarks();
  open();
  std::vector<int> rows;
  for (int i = 0; i < state->objects.rowCount(); ++i)
    if (state->objects.row(i).reg == 0x1122) rows.push_back(i);
  ASSERT_EQ(rows.size(), 2u);
  // Reads the mark straight from the model row, not from the line.
  const auto marked = [this](int i) { return state->objects.objectValue(i).mark; };
  auto lines = linesOf(0x1122);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(lines[1]->text().startsWith("1122  B1_Digital_Inputs_Polarity"));

  // A tick on the second line is the second row's, through a refresh and a collection.
  lines[1]->setCheckState(Qt::Checked);
  EXPECT_FALSE(marked(rows[0]));
  EXPECT_TRUE(marked(rows[1]));
  window->RefreshObjectLists();
  lines = linesOf(0x1122);
  EXPECT_EQ(lines[0]->checkState(), Qt::Unchecked);
  EXPECT_EQ(lines[1]->checkState(), Qt::Checked);
  window->CollectSelection();
  EXPECT_FALSE(marked(rows[0]));
  EXPECT_TRUE(marked(rows[1]));

  // An edit of the second line is the second row's and keeps its name. Both rows are one
  // register of the drive: the first line shows the new value too, left unticked.
  QListWidget* io = lines[1]->listWidget();
  io->setCurrentItem(lines[1]);
  prompter->answerInput(QString("5"));
  window->editValue(*io);
  lines = linesOf(0x1122);
  // Both rows are one drive register, so both lines show 5. Only the edited line is ticked.
  EXPECT_EQ(lines[0]->text(), "1122  Analog_Speed_Max_Scale_mV    = 5 (5H)");
  EXPECT_EQ(lines[1]->text(), "1122  B1_Digital_Inputs_Polarity   = 5 (5H)");
  EXPECT_EQ(lines[0]->checkState(), Qt::Unchecked);
  EXPECT_EQ(lines[1]->checkState(), Qt::Checked);
  EXPECT_FALSE(marked(rows[0]));

  // Sent with both lines ticked, no write undoes the edit, and the read-back says so.
  lines[0]->setCheckState(Qt::Checked);
  get<QCheckBox>("VerifyAfterSend")->setChecked(true);
  prompter->expectMessage().expectMessage();
  // Both rows are written with 5, so the read-back finds every value held.
  click("BitBtn1");
  EXPECT_EQ(onDrive(0x1122, 1), 5u);
  EXPECT_EQ(
      messages(),
      (std::vector<std::string>{
          shown(kInfo, "Drive Objects configuration succesfully!"),
          shown(kInfo,
                "Read back after sending: every object sent holds its value on the drive.")}));
}

// While Send runs, every command is refused: buttons are disabled, clicks and direct calls do
// nothing, and runComparison returns false. The editor, ticks and bit pages change nothing.
// Afterwards only the two marked rows were written and only they are marked. busyChanged fires
// once for true and once for false.
TEST_F(ConfigWindow, NoCommandRunsWhileATransferRuns) {
  ASSERT_NO_FATAL_FAILURE(start());
  clearMarks();
  set(0x1017, 1234);
  set(0x1015, 4321);
  open();
  // QSignalSpy records each busyChanged emission with its argument.
  QSignalSpy busy(window.get(), &TConfig_Drv::busyChanged);
  const ObjectValue settingBefore = value(0x2204);
  const ObjectValue workingBefore = value(0x2202);
  const auto log = dir / "comm.log";
  ASSERT_TRUE(state->master.OpenLog(log.string()));
  state->link.LogEnabled = true;

  // Every command, tried while "&Send to Drive" lets the window's messages run.
  bool tried = false;
  // A zero-delay timer fires at the first event processing, which happens inside the transfer.
  // isBusy is therefore already true there.
  QTimer::singleShot(0, window.get(), [&] {
    tried = true;
    EXPECT_TRUE(window->isBusy());
    for (const char* button :
         {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn6", "BitBtn7", "BitBtn8",
          "BitBtn9", "BitBtn10", "BitBtn11", "BtnCompare"}) {
      EXPECT_FALSE(get<QPushButton>(button)->isEnabled()) << button;
      get<QPushButton>(button)->click();
    }
    EXPECT_FALSE(get<QSpinBox>("MOD_ID")->isEnabled());
    EXPECT_FALSE(get<QCheckBox>("CheckBox1")->isEnabled());
    // Reached any other way (a shortcut, a menu), they are refused just the same.
    window->storeInNvram();
    window->restoreDefaults();
    window->readInputs();
    window->sendInputs();
    window->readWorkingSettings(false);
    window->sendWorkingSettings(true);
    window->upload();
    window->download();
    EXPECT_FALSE(window->runComparison());
    // The editor asks nothing, ticks and the bit pages change nothing.
    QListWidgetItem* line = lineItem(0x1017);
    line->listWidget()->setCurrentItem(line);
    window->editValue(*line->listWidget());
    QTest::keyClick(line->listWidget(), Qt::Key_Return);
    lineItem(0x1014)->setCheckState(Qt::Checked);
    window->setAllMarks(true, true);
    get<QComboBox>("DITS")->setCurrentIndex(3);
    get<QCheckBox>("CheckBox1")->click();
  });
  // Only Send's one message is expected, so any message from a refused command would fail the
  // check.
  prompter->expectMessage();
  click("BitBtn1");
  state->master.CloseLog();
  ASSERT_TRUE(tried);

  EXPECT_EQ(messages(),
            std::vector<std::string>{shown(kInfo, "Drive Objects configuration succesfully!")});
  std::vector<int> written;
  for (const SentFrame& frame : ReadSentFrames(log))
    if (frame.function != 3) written.push_back(frame.reg);
  // Only the writes of the two marked rows appear; the refused commands added no frames.
  EXPECT_EQ(written, (std::vector<int>{0x1015, 0x1017}));
  for (int i = 0; i < state->objects.rowCount(); ++i) {
    const int reg = state->objects.row(i).reg;
    EXPECT_EQ(state->objects.objectValue(i).mark, reg == 0x1015 || reg == 0x1017)
        << std::hex << reg;
  }
  EXPECT_EQ(lineItem(0x1014)->checkState(), Qt::Unchecked);
  EXPECT_EQ(value(0x2204).value, settingBefore.value);
  EXPECT_EQ(value(0x2202).value, workingBefore.value);
  // Afterwards every command is back.
  EXPECT_FALSE(window->isBusy());
  EXPECT_TRUE(get<QPushButton>("BitBtn4")->isEnabled());
  EXPECT_TRUE(get<QSpinBox>("MOD_ID")->isEnabled());
  ASSERT_EQ(busy.count(), 2);
  EXPECT_TRUE(busy[0][0].toBool());
  EXPECT_FALSE(busy[1][0].toBool());

  // "&Get from Drive" is a transfer too.
  tried = false;
  // Store during Get must also be refused, with the restore button greyed.
  QTimer::singleShot(0, window.get(), [&] {
    tried = true;
    window->storeInNvram();
    EXPECT_FALSE(get<QPushButton>("BitBtn5")->isEnabled());
  });
  prompter->expectMessage();
  click("BitBtn2");
  ASSERT_TRUE(tried);
  EXPECT_EQ(messages().back(), shown(kInfo, "Drive Objects uploaded succesfully!"));
}

// The failed Get leaves 0x1017 at 0 and unticked. Once the drive answers again, Send does not
// write that 0 over the drive's 4321.
TEST_F(ConfigWindow, SendAfterAGetWithFailuresWritesOnlyWhatWasRead) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2, {0x1017}));
  clearMarks();
  set(0x1017, 1000);
  set(0x1015, 2000);
  open();
  prompter->expectMessage();
  click("BitBtn2");
  // The drive answers again; the window still holds the 0 of the failed read.
  drive().guards().clear();
  putOnDrive(0x1017, 2, 4321);
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_EQ(onDrive(0x1017, 2), 4321u);
  EXPECT_EQ(messages().back(), shown(kInfo, "Drive Objects configuration succesfully!"));
}

// The inputs read takes 0x2200 before 0x2204. The level read succeeds and is kept and shown even
// though the setting read then fails: 0x1010 is 4112 and means rising edge. The setting keeps what
// the window held.
TEST_F(ConfigWindow, InputsGetKeepsALevelReadBeforeAFailedSettingRead) {
  ASSERT_NO_FATAL_FAILURE(start(sim::DriveProfileId::VarelloV2, {0x2204}));
  set(0x2200, 0, false);
  set(0x2204, 0x00054321, false);
  putOnDrive(0x2200, 1, 0x1010);
  open();
  prompter->expectMessage();
  click("BitBtn6");
  EXPECT_EQ(messages(), std::vector<std::string>{shown(kError, "Unable to read data!")});
  EXPECT_EQ(value(0x2200).value, 0x1010);
  EXPECT_EQ(get<QComboBox>("DILTSTP")->currentText(), "rising edge");
  EXPECT_TRUE(lineOf(0x2200).endsWith("= 4112 (1010H)")) << lineOf(0x2200).toStdString();
  EXPECT_EQ(get<QGroupBox>("GroupInputsLevel")->title(), "Drive_Inputs_Level (1010H)");
  // The setting keeps what the window held.
  EXPECT_EQ(value(0x2204).value, 0x00054321);
  EXPECT_EQ(get<QComboBox>("DITSTP")->currentText(), "5");
}

// Each refused text gives one error message. The value, the mark, the tick and the line text all
// stay as they were. The prompter is cleared per case, so messages() holds only that case's
// message.
TEST_F(ConfigWindow, EditorRefusesWhatIsNotANumberOfTheObject) {
  ASSERT_NO_FATAL_FAILURE(start());
  set(0x1017, 1000, false);
  set(0x101A, 300, false);
  open();
  const struct {
    int reg;
    const char* text;
    const char* message;
  } cases[] = {
      {0x1017, "1O00", "\"1O00\" is not a valid number!"},
      {0x1017, "abc", "\"abc\" is not a valid number!"},
      {0x1017, "4294967295",
       "Profile_Velocity: 4294967295 is out of range (-2147483648..2147483647)!"},
      {0x101A, "70000", "Profile_Deceleration: 70000 is out of range (-32768..65535)!"},
  };
  for (const auto& c : cases) {
    const ObjectValue before = value(c.reg);
    QListWidgetItem* line = lineItem(c.reg);
    ASSERT_NE(line, nullptr);
    const QString text = line->text();
    line->listWidget()->setCurrentItem(line);
    prompter->clear();
    prompter->answerInput(QString(c.text)).expectMessage();
    window->editValue(*line->listWidget());
    EXPECT_EQ(messages(), std::vector<std::string>{shown(kError, c.message)}) << c.text;
    EXPECT_EQ(value(c.reg).value, before.value) << c.text;
    EXPECT_FALSE(value(c.reg).mark) << c.text;
    EXPECT_EQ(lineItem(c.reg)->checkState(), Qt::Unchecked) << c.text;
    EXPECT_EQ(lineItem(c.reg)->text(), text) << c.text;
  }
}

// A marked value out of its row's range stops the whole send: the valid 0x1017 is not written
// either. The comparison lists both rows, and its Send refuses in the same way and keeps both rows
// listed.
TEST_F(ConfigWindow, ValuesNoRegisterHoldsAreNeverSentNorMatched) {
  // 70000 in the one-register Profile_Deceleration, as a hand-made configuration file can
  // give it: it would go out as 4464.
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  prompter->expectMessage();
  click("BitBtn2");  // the window holds what the drive holds
  // Marks are cleared after the Get so that only the two rows set next are marked.
  clearMarks();
  set(0x101A, 70000);
  set(0x1017, 2500);
  window->RefreshObjectLists();
  const uint32_t decelerationBefore = onDrive(0x101A, 1);
  const uint32_t velocityBefore = onDrive(0x1017, 2);
  get<QCheckBox>("VerifyAfterSend")->setChecked(true);
  prompter->clear();
  prompter->expectMessage();
  click("BitBtn1");
  EXPECT_EQ(messages(), std::vector<std::string>{shown(
                            kError,
                            "Nothing sent: values out of their objects' range!\n"
                            "Profile_Deceleration: 70000 is out of range (-32768..65535)!\n")});
  EXPECT_EQ(onDrive(0x101A, 1), decelerationBefore);
  EXPECT_EQ(onDrive(0x1017, 2), velocityBefore);

  // Compare with Drive tells the two apart.
  ASSERT_TRUE(window->runComparison());
  TConfig_Compare& compare = window->compareDialog();
  ASSERT_EQ(compare.rowCount(), 2);
  EXPECT_EQ(compare.cellText(1, 0), "101A");
  EXPECT_EQ(compare.cellText(1, 2), "70000");
  EXPECT_EQ(compare.cellText(1, 3), QString::number(decelerationBefore));
  // ... and its Send refuses that row as the window's does, sending the others.
  prompter->expectMessage();
  compare.sendChecked();
  EXPECT_EQ(messages().back(),
            shown(kError,
                  "Nothing sent: values out of their objects' range!\n"
                  "Profile_Deceleration: 70000 is out of range (-32768..65535)!\n"));
  EXPECT_EQ(onDrive(0x101A, 1), decelerationBefore);
  EXPECT_EQ(onDrive(0x1017, 2), velocityBefore);
  EXPECT_EQ(compare.rowCount(), 2);
}

TEST_F(ConfigWindow, TabBarsShowTheirPagesSideBySideWhateverTheTable) {
  ASSERT_NO_FATAL_FAILURE(start());
  open();
  auto* objectPages = get<QTabWidget>("PageControl2");
  auto* bitPages = get<QTabWidget>("PageControl1");
  // The captions of the tabs that can be clicked, left to right, and whether any space lies
  // between two of them or a tab has no room.
  const auto tabs = [](QTabWidget* pages) {
    QTabBar* bar = pages->tabBar();
    // adjustSize lays the tab bar out again so that tabRect reflects the current table.
    bar->adjustSize();
    QStringList shown;
    int right = -1;
    for (int i = 0; i < bar->count(); ++i) {
      if (!bar->isTabVisible(i)) continue;
      const QRect rect = bar->tabRect(i);
      if (rect.isEmpty() || (right >= 0 && rect.left() > right + 1)) shown << "gap";
      shown << bar->tabText(i);
      right = rect.right();
    }
    return shown.join(",");
  };
  const std::pair<const char*, int> pageGroups[] = {{"Motor", kGroupMotor},
                                                    {"Elec. Gear", kGroupElectricGear},
                                                    {"Feedback", kGroupFeedback},
                                                    {"Impact", kGroupImpact},
                                                    {"I/O", kGroupIO},
                                                    {"Settings", kGroupSettings},
                                                    {"Variables", kGroupVariables},
                                                    {"Miscellaneous", kGroupMisc}};
  // Tables with fewer pages and more, one after the other, a drive without inputs between.
  for (int table : {kTableVarelloV2, kTableZrb, kTableTessar, kTableZrb, kTableVarelloV2}) {
    state->objects.SelectObjectTable(table);
    // The ZRB table is shown with DriveType 2 and the others with 1. For that table the bit pages
    // are expected without Drive_Inputs.
    state->identity.DriveType = table == kTableZrb ? 2 : 1;
    // Hiding and showing the window again rebuilds the pages for the newly selected table.
    window->hide();
    window->show();
    QStringList expected;
    for (const auto& [caption, group] : pageGroups)
      if (window->groupList(group)->count() > 0 || group == kGroupIO) expected << caption;
    EXPECT_EQ(tabs(objectPages), expected.join(",")) << "table " << table;
    EXPECT_EQ(
        tabs(bitPages),
        QString(table == kTableZrb
                    ? "Drive_Objects,Working_Settings,Working_Settings_Extended"
                    : "Drive_Objects,Drive_Inputs,Working_Settings,Working_Settings_Extended"))
        << "table " << table;
  }
}

}  // namespace
}  // namespace tessar::testing
