/*
 * Lists every built-in object table's text in index order, so a list position is a table index;
 * Select accepts and Cancel rejects.
 */
#include "main/TChange_Obj_Table.h"

#include "objects/ObjectTables.h"
#include "ui_TChange_Obj_Table.h"

namespace tessar {

TChange_Obj_Table::TChange_Obj_Table(QWidget* parent)
    : QDialog(parent), ui_(new Ui::TChange_Obj_Table) {
  ui_->setupUi(this);
  for (int k = 0; k < kObjectTableCount; ++k)
    ui_->ComboTables->addItem(QString::fromLatin1(BuiltInObjectTable(k).listText));
  connect(ui_->ButtonSelect, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TChange_Obj_Table::~TChange_Obj_Table() = default;

void TChange_Obj_Table::setSelectedTable(int k) {
  ui_->ComboTables->setCurrentIndex(k >= 0 && k < kObjectTableCount ? k : 0);
}

int TChange_Obj_Table::selectedTable() const {
  // An empty list or no current item gives -1, which is returned as table 0.
  return std::max(ui_->ComboTables->currentIndex(), 0);
}

}  // namespace tessar
