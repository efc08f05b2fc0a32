// The user-variable alias editor of the configuration window, driven through its controls.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

#include "app/AppState.h"
#include "config/TUSER_VARIABLES.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {
namespace {

class AliasEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh AppState that owns its ScriptedPrompter, and a new dialog built over
    // that state, so no names carry over from one test to the next.
    app = std::make_unique<AppState>(std::make_unique<ScriptedPrompter>());
    dialog = std::make_unique<TUSER_VARIABLES>(*app);
  }
  // The dialog is released first because it was built over *app. This keeps it from outliving the
  // state it refers to.
  void TearDown() override { dialog.reset(); }
  // Finds a child widget by its object name. A missing child only records a non-fatal failure
  // naming the control, and the lookup then returns null.
  template <typename T>
  T* control(const char* name) {
    T* found = dialog->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QTableWidget* grid() { return control<QTableWidget>("AliasGrid"); }

  std::unique_ptr<AppState> app;
  std::unique_ptr<TUSER_VARIABLES> dialog;
};

// In the default table there are 64 rows: rows 0 to 15 are User_Float_Var and row 16 is
// User_Long_Var[0]. Slot 63, the last row, shows the alias stored at index 63. Only the Alias
// column can be edited.
TEST_F(AliasEditor, ListsTheVariablesWithTheirNames) {
  app->objects.setUserVarName(0, "Gain");
  app->objects.setUserVarName(63, "Count");
  dialog->show();
  EXPECT_EQ(dialog->windowTitle(), "Application User Variables Alias");
  QTableWidget* table = grid();
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Variable #");
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Alias");
  ASSERT_EQ(table->rowCount(), 64);
  EXPECT_EQ(table->item(0, 0)->text(), "User_Float_Var[0]");
  EXPECT_EQ(table->item(0, 1)->text(), "Gain");
  EXPECT_EQ(table->item(16, 0)->text(), "User_Long_Var[0]");
  EXPECT_EQ(table->item(16, 1)->text(), "");
  EXPECT_EQ(table->item(63, 1)->text(), "Count");
  EXPECT_EQ(table->currentRow(), 0);
  EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(table->item(0, 1)->flags() & Qt::ItemIsEditable);

  // Another table on the next showing.
  dialog->hide();
  // The table is changed while the dialog is hidden. The rows are built again on show, so the
  // dialog shows 16 long-variable rows.
  app->objects.SelectObjectTable(kTableZrb);
  dialog->show();
  EXPECT_EQ(table->rowCount(), 16);
  EXPECT_EQ(table->item(0, 0)->text(), "User_Long_Var[0]");
  EXPECT_EQ(table->item(0, 1)->text(), "Gain");  // a name keeps its slot across a change of table
}

// A 40-character alias is cut to its first 32 characters. An emptied cell clears its stored name,
// and a row left alone keeps its name.
TEST_F(AliasEditor, OkStoresCutNamesAndClearsEmptyOnes) {
  app->objects.setUserVarName(1, "Old");
  app->objects.setUserVarName(2, "Gone");
  dialog->show();
  QTableWidget* table = grid();
  table->item(0, 1)->setText("0123456789012345678901234567890123456789");  // 40 characters
  table->item(2, 1)->setText("");
  // The last cell is still being edited when OK is pressed.
  table->setCurrentCell(5, 1);
  // This opens the cell's editor and types into it without committing the text. The click on OK
  // then has to pick up the pending text for slot 5 to become "Typed".
  table->editItem(table->item(5, 1));
  // The open delegate editor is a QLineEdit child of the table's viewport, and only one cell is
  // being edited here.
  auto* editor = table->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Typed");
  control<QPushButton>("ButtonOK")->click();

  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(app->objects.userVarName(0), "01234567890123456789012345678901");
  EXPECT_EQ(app->objects.userVarName(1), "Old");
  EXPECT_EQ(app->objects.userVarName(2), "");
  EXPECT_EQ(app->objects.userVarName(5), "Typed");
}

// Cancel throws away edits in the grid, both a changed name and a new one.
TEST_F(AliasEditor, CancelChangesNothing) {
  app->objects.setUserVarName(1, "Old");
  dialog->show();
  grid()->item(1, 1)->setText("New");
  grid()->item(3, 1)->setText("Other");
  control<QPushButton>("ButtonCancel")->click();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(app->objects.userVarName(1), "Old");
  EXPECT_EQ(app->objects.userVarName(3), "");

  // The next showing starts again from the stored names.
  dialog->show();
  EXPECT_EQ(grid()->item(1, 1)->text(), "Old");
  EXPECT_EQ(grid()->item(3, 1)->text(), "");
}

}  // namespace
}  // namespace tessar::testing
