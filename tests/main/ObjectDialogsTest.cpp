// The object list and the table choice, driven through their controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/AppState.h"
#include "main/TChange_Obj_Table.h"
#include "main/TOBJ_LIST.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {
namespace {

// Object names of the eight category boxes, in the order the list shows their sections; tickOnly
// and the "All" tests walk this array, so a box left out here is never touched by them.
const char* const kCategoryBoxes[] = {"CheckMotor",     "CheckElecGear", "CheckFeedback",
                                      "CheckImpact",    "CheckIO",       "CheckSettings",
                                      "CheckVariables", "CheckMisc"};

// Each test gets a fresh AppState that owns a ScriptedPrompter; the raw pointer stays valid
// because app holds the owning pointer for the whole test.
class ObjectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<ScriptedPrompter>();
    prompter = owned.get();
    app = std::make_unique<AppState>(std::move(owned));
  }

  // Looks a child widget up by object name; a missing one is recorded as a non-fatal failure
  // naming it, and null is returned.
  template <typename T>
  static T* control(QWidget* window, const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Finds the object-table row with that name by a linear search; when none matches it records a
  // failure and returns -1, so a comparison with rowOfLine cannot pass by accident.
  int rowNamed(const std::string& name) const {
    for (int i = 0; i < app->objects.rowCount(); ++i)
      if (name == app->objects.row(i).name) return i;
    ADD_FAILURE() << "no row " << name;
    return -1;
  }

  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> app;
};

class ObjectList : public ObjectDialog {
 protected:
  void SetUp() override {
    ObjectDialog::SetUp();
    // The dialog is built after app exists, because it is given the app state by reference.
    dialog = std::make_unique<TOBJ_LIST>(*app);
  }
  // Destroys the dialog first, while the app state it was built on still exists.
  void TearDown() override { dialog.reset(); }

  QCheckBox* box(const char* name) { return control<QCheckBox>(dialog.get(), name); }
  QListWidget* list() { return control<QListWidget>(dialog.get(), "ObjectList"); }
  QPushButton* insert() { return control<QPushButton>(dialog.get(), "ButtonInsert"); }
  // Ticks exactly the named category boxes by clicking them.
  void tickOnly(std::initializer_list<const char*> names) {
    // For each category box, clicks it only when its state differs from whether it is named, so
    // the dialog reacts through its own click handling and boxes already right stay untouched;
    // names that are not in the array are ignored.
    for (const char* name : kCategoryBoxes) {
      const bool wanted = std::find_if(names.begin(), names.end(), [&](const char* n) {
                            return std::string(n) == name;
                          }) != names.end();
      if (box(name)->isChecked() != wanted) box(name)->click();
    }
  }
  // Index of the first list line whose text matches exactly, or -1 when there is none.
  int lineOf(const QString& text) {
    for (int i = 0; i < list()->count(); ++i)
      if (list()->item(i)->text() == text) return i;
    return -1;
  }
  void select(int line) { list()->setCurrentRow(line); }

  std::unique_ptr<TOBJ_LIST> dialog;
};

TEST_F(ObjectList, ShowsTheMotorObjectsAtStart) {
  dialog->show();
  EXPECT_EQ(dialog->windowTitle(), "Drive Modbus Object List");
  EXPECT_TRUE(box("CheckMotor")->isChecked());
  EXPECT_EQ(control<QLabel>(dialog.get(), "LabelColumns")->text(),
            "Description                        Address");
  ASSERT_GT(list()->count(), 1);
  EXPECT_EQ(list()->item(0)->text(), "------------ Motor Objects ------------");
  // "%-34s %04X"
  EXPECT_EQ(list()->item(9)->text(), "Profile_Velocity                   1017");
  EXPECT_EQ(dialog->rowOfLine(9), rowNamed("Profile_Velocity"));
  EXPECT_EQ(dialog->rowOfLine(0), -1);
  // The list font must be monospaced, since narrow and wide letters then take the same width and
  // the padded address column lines up under the label.
  const QFontMetrics metrics(list()->font());
  EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("WWWW"));
}

TEST_F(ObjectList, SectionsFollowTheBoxOrderWithTheirHeadings) {
  app->objects.SelectObjectTable(kTableVarelloV2);
  dialog->show();
  // The boxes are named out of order on purpose: the headings below still come in array order,
  // Motor, Feedback, Misc.
  tickOnly({"CheckMisc", "CheckFeedback", "CheckMotor"});
  std::vector<QString> headings;
  int objectLines = 0;
  for (int i = 0; i < list()->count(); ++i) {
    // Lines that map to no table row are the section headings.
    if (dialog->rowOfLine(i) < 0) {
      headings.push_back(list()->item(i)->text());
    } else {
      ++objectLines;
    }
  }
  EXPECT_EQ(headings, (std::vector<QString>{"------------ Motor Objects ------------",
                                            "---------- Feedback Objects -----------",
                                            "------------ Misc Objects -------------"}));
  // This table has 40 motor, 34 feedback and 10 misc objects; the three headings are not counted.
  EXPECT_EQ(objectLines, 40 + 34 + 10);
}

TEST_F(ObjectList, VariablesAreListedByTheirAliases) {
  app->objects.SelectObjectTable(kTableVarelloV1);
  // Aliases go on the first and the last of 256 user variables; variables without an alias keep
  // their generated name.
  app->objects.setUserVarName(0, "Target");
  app->objects.setUserVarName(255, "LastFloat");
  dialog->show();
  tickOnly({"CheckVariables"});
  // 256 variables plus one heading; addresses step by two, so variable 1 sits at 0002 and variable
  // 255 at 01FE (255 × 2 = 510 = 0x1FE).
  ASSERT_EQ(list()->count(), 257);
  EXPECT_EQ(list()->item(0)->text(), "----------- User Variables ------------");
  EXPECT_EQ(list()->item(1)->text(), "Target                             0000");
  EXPECT_EQ(list()->item(2)->text(), "User_Long_Var[1]                   0002");
  EXPECT_EQ(list()->item(256)->text(), "LastFloat                          01FE");
}

TEST_F(ObjectList, InsertAppendsTheSelectedObjectToTheWatchList) {
  app->objects.SelectObjectTable(kTableTessar);
  app->objects.setUserVarName(0, "Gain");
  dialog->show();
  tickOnly({"CheckMotor", "CheckVariables"});
  QSignalSpy inserted(dialog.get(), &TOBJ_LIST::objectInserted);

  // Nothing selected, or a heading: nothing happens.
  list()->clearSelection();
  insert()->click();
  select(0);
  insert()->click();
  select(lineOf("----------- User Variables ------------"));
  insert()->click();
  // None of the three clicks, with no selection, on the first heading or on the variables heading,
  // added a line.
  EXPECT_EQ(app->watchList.count(), 0);

  select(lineOf("Profile_Velocity                   1017"));
  insert()->click();
  // On this table the user variables start at 0100, so the aliased variable 0 is listed there.
  select(lineOf("Gain                               0100"));
  insert()->click();
  // A double click inserts too, and the dialog stays open for more. The events come as a
  // window system sends them: press, release, press, double click, release.
  QListWidgetItem* item = list()->item(lineOf("User_Long_Var[1]                   0002"));
  // Mouse events go to points inside the item's rectangle, so the window must be exposed and the
  // item scrolled into view before they are sent.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  list()->scrollToItem(item);
  const QPoint point = list()->visualItemRect(item).center();
  // mouseClick supplies the first press and release; the press, double click and release that
  // follow complete the sequence a real double click produces.
  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, point);
  QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, point);
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, point);
  QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, point);

  EXPECT_EQ(app->watchList.lines(),
            (std::vector<std::string>{"1017 Profile_Velocity = ????", "0100 Gain = ????",
                                      "0002 User_Long_Var[1] = ????"}));
  ASSERT_EQ(inserted.count(), 3);
  // The third signal carries 2, the position of the third line in the watch list.
  EXPECT_EQ(inserted.at(2).at(0).toInt(), 2);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(ObjectList, FullWatchListTakesNothingMore) {
  // Fills the watch list to its limit, so the next insert has to be refused.
  for (int i = 0; i < kMaxWatchEntries; ++i)
    app->watchList.append("1017 Profile_Velocity = ????");
  dialog->show();
  select(1);
  prompter->expectMessage();
  insert()->click();
  EXPECT_EQ(app->watchList.count(), kMaxWatchEntries);
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].text,
            "The watch list is full: at most 256 objects can be monitored.");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
}

TEST_F(ObjectList, AllTicksAndLocksEveryCategory) {
  app->objects.SelectObjectTable(kTableVarelloV1);
  dialog->show();
  // Clicking "All" ticks every category and disables each box, so none can be unticked while "All"
  // is on.
  box("CheckAll")->click();
  for (const char* name : kCategoryBoxes) {
    EXPECT_TRUE(box(name)->isChecked()) << name;
    EXPECT_FALSE(box(name)->isEnabled()) << name;
  }
  // Every object but the two hidden sample arrays, and eight headings.
  EXPECT_EQ(list()->count(), 374 - 2 + 8);
  EXPECT_EQ(lineOf("Feedback_Perf_Samples              2400"), -1);
  EXPECT_TRUE(insert()->isEnabled());

  // Unticking "All" goes back to Motor alone with every box enabled again: one heading plus 27
  // motor objects.
  box("CheckAll")->click();
  for (const char* name : kCategoryBoxes) {
    EXPECT_EQ(box(name)->isChecked(), std::string(name) == "CheckMotor") << name;
    EXPECT_TRUE(box(name)->isEnabled()) << name;
  }
  EXPECT_EQ(list()->count(), 1 + 27);

  // With no category ticked the list is empty and Insert is disabled, so nothing can be inserted
  // from an empty list.
  box("CheckMotor")->click();
  EXPECT_EQ(list()->count(), 0);
  EXPECT_FALSE(insert()->isEnabled());
}

TEST_F(ObjectList, FeedbackIsOffOnATableWithoutFeedbackObjects) {
  app->objects.SelectObjectTable(kTableVarelloV1);
  dialog->show();
  box("CheckFeedback")->click();
  EXPECT_TRUE(box("CheckFeedback")->isChecked());
  dialog->hide();

  // Changing the table while hidden makes the next show look again at which categories exist:
  // Feedback is unticked and disabled, and "All" leaves it that way whether it is ticked or
  // unticked.
  app->objects.SelectObjectTable(kTableTessar);
  dialog->show();
  EXPECT_FALSE(box("CheckFeedback")->isChecked());
  EXPECT_FALSE(box("CheckFeedback")->isEnabled());
  box("CheckAll")->click();
  EXPECT_FALSE(box("CheckFeedback")->isChecked());
  EXPECT_FALSE(box("CheckFeedback")->isEnabled());
  EXPECT_EQ(lineOf("---------- Feedback Objects -----------"), -1);
  box("CheckAll")->click();
  EXPECT_FALSE(box("CheckFeedback")->isChecked());
  EXPECT_FALSE(box("CheckFeedback")->isEnabled());

  // Back on a table with feedback objects while "All" is ticked, they are listed too.
  box("CheckAll")->click();
  dialog->hide();
  // "All" stays ticked across the table change, so the feedback box comes back ticked and its
  // section is listed.
  app->objects.SelectObjectTable(kTableVarelloV2);
  dialog->show();
  EXPECT_TRUE(box("CheckFeedback")->isChecked());
  EXPECT_NE(lineOf("---------- Feedback Objects -----------"), -1);
}

TEST_F(ObjectList, CancelClosesTheDialog) {
  dialog->show();
  control<QPushButton>(dialog.get(), "ButtonCancel")->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST(ChangeObjectTable, ListsTheSevenTablesAndReturnsTheChoice) {
  TChange_Obj_Table dialog;
  EXPECT_EQ(dialog.windowTitle(), "Change Object Table");
  auto* combo = dialog.findChild<QComboBox*>("ComboTables");
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 7);
  const char* texts[] = {
      "N6XX Tessar Drives", "N6XX-N9XX Varello Drives V1.xx", "N6XX-N9XX Varello Drives V2.xx",
      "N6XX K7B GP Boards", "N715 K7B Custom Boards",         "N682 K7B Custom Boards",
      "N6XX ZRB Boards"};
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(combo->itemText(k), texts[k]) << k;

  // An index inside the seven entries selects that combo entry; one past them, such as 9, falls
  // back to 0.
  dialog.setSelectedTable(4);
  EXPECT_EQ(combo->currentIndex(), 4);
  EXPECT_EQ(dialog.selectedTable(), 4);
  dialog.setSelectedTable(9);
  EXPECT_EQ(dialog.selectedTable(), 0);

  dialog.show();
  // The choice is read from the combo after Select accepts the dialog; Cancel rejects it.
  combo->setCurrentIndex(6);
  auto* select = dialog.findChild<QPushButton*>("ButtonSelect");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->text(), "Select");
  select->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.selectedTable(), 6);

  dialog.show();
  auto* cancel = dialog.findChild<QPushButton*>("ButtonCancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Cancel");
  cancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tessar::testing
