// "Change Object Table": a drop-down list of the seven object tables, "Select" and
// "Cancel". The caller preselects the current table, runs the dialog and applies the choice.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TChange_Obj_Table;
}

namespace tessar {

class TChange_Obj_Table : public QDialog {
  Q_OBJECT

 public:
  explicit TChange_Obj_Table(QWidget* parent = nullptr);
  ~TChange_Obj_Table() override;

  // Shows table k (0..6) in the list; any other k shows table 0.
  void setSelectedTable(int k);
  // The table index that the list shows.
  int selectedTable() const;

 private:
  std::unique_ptr<Ui::TChange_Obj_Table> ui_;
};

}  // namespace tessar
