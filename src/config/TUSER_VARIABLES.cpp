/*
 * Runs the alias dialog for the user-variable slots of the object model. Each showing reloads the
 * grid: one row per slot, the table name in column 0 and the user name in column 1. "&OK" writes
 * every row's alias cell back to its slot and then accepts. Only the alias column is editable, and
 * the grid is rebuilt at every show, so edits from a cancelled showing do not come back.
 */
#include "config/TUSER_VARIABLES.h"

#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "app/AppState.h"
#include "ui/ScaleForDpi.h"
#include "ui_TUSER_VARIABLES.h"

namespace tessar {

TUSER_VARIABLES::TUSER_VARIABLES(AppState& app, QWidget* parent)
    : QDialog(parent), app_(app), ui_(new Ui::TUSER_VARIABLES) {
  ui_->setupUi(this);
  QTableWidget* grid = ui_->AliasGrid;
  grid->horizontalHeader()->setStretchLastSection(true);
  // The row height of the grid, but never less than the font needs.
  grid->verticalHeader()->setDefaultSectionSize(
      std::max(ScaleForDpi(18), grid->fontMetrics().height() + 4));
  // The grid is as tall as the header, 16 rows at the default height and the frame on both sides,
  // so 16 slots show without scrolling.
  grid->setMinimumHeight(grid->horizontalHeader()->sizeHint().height() +
                         grid->verticalHeader()->defaultSectionSize() * 16 +
                         2 * grid->frameWidth());
  fitColumns();

  connect(ui_->ButtonOK, &QPushButton::clicked, this, &TUSER_VARIABLES::storeAliases);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TUSER_VARIABLES::~TUSER_VARIABLES() = default;

void TUSER_VARIABLES::showEvent(QShowEvent* event) {
  // Reloading at every show drops any edits left over from a cancelled showing.
  loadGrid();
  QDialog::showEvent(event);
}

void TUSER_VARIABLES::loadGrid() {
  const ObjectModel& objects = app_.objects;
  QTableWidget* grid = ui_->AliasGrid;
  grid->clearContents();
  // Grid rows follow slots, not table rows. After clearContents, a slot that no table row maps to
  // keeps empty cells.
  grid->setRowCount(objects.variablesRowCount());
  for (int i = 0; i < objects.rowCount(); ++i) {
    const int slot = objects.userVarSlot(i);
    if (slot < 0) continue;
    auto* name = new QTableWidgetItem(QString::fromLatin1(objects.row(i).name));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    grid->setItem(slot, 0, name);
    grid->setItem(slot, 1,
                  new QTableWidgetItem(QString::fromLatin1(objects.userVarName(slot).c_str())));
  }
  fitColumns();
  if (grid->rowCount() > 0) {
    // The grid starts on the first alias cell, so typing edits that cell at once.
    grid->setCurrentCell(0, 1);
    grid->scrollToTop();
  }
  grid->setFocus();
}

void TUSER_VARIABLES::fitColumns() {
  // The grid's column widths, widened where the names of the table need more.
  QTableWidget* grid = ui_->AliasGrid;
  grid->resizeColumnToContents(0);
  const int names = std::max(grid->columnWidth(0), ScaleForDpi(110));
  grid->setColumnWidth(0, names);
  // The width leaves room for the names, 180 scaled pixels for the alias column, the vertical
  // scroll bar and both frame edges.
  grid->setMinimumWidth(names + ScaleForDpi(180) + grid->verticalScrollBar()->sizeHint().width() +
                        2 * grid->frameWidth());
}

void TUSER_VARIABLES::storeAliases() {
  QTableWidget* grid = ui_->AliasGrid;
  // Leaving the current cell commits a cell that is still being edited.
  grid->setCurrentIndex(QModelIndex());
  ObjectModel& objects = app_.objects;
  for (int slot = 0; slot < grid->rowCount(); ++slot) {
    const QTableWidgetItem* alias = grid->item(slot, 1);
    // A row with no alias item stores an empty name.
    const QByteArray text = alias != nullptr ? alias->text().toLatin1() : QByteArray();
    objects.setUserVarName(slot,
                           std::string_view(text.constData(), static_cast<size_t>(text.size())));
  }
  accept();
}

}  // namespace tessar
