// "Application User Variables Alias": one grid row per Variables-group object of the current
// table, its table name and its user name. "&OK" stores the names (an empty cell clears
// one, a long one keeps its first 32 characters) and accepts; "&Cancel" changes nothing.
// After an accepted dialog the caller refreshes what shows the names.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TUSER_VARIABLES;
}

namespace tessar {

class AppState;

class TUSER_VARIABLES : public QDialog {
  Q_OBJECT

 public:
  explicit TUSER_VARIABLES(AppState& app, QWidget* parent = nullptr);
  ~TUSER_VARIABLES() override;

  // Fills the grid from the current table and its user names, as every showing does.
  void loadGrid();
  // "&OK": stores every row's alias in its user-name slot and accepts.
  void storeAliases();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fitColumns();

  AppState& app_;
  std::unique_ptr<Ui::TUSER_VARIABLES> ui_;
};

}  // namespace tessar
