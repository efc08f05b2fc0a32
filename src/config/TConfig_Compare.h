// "Compare with Drive": the configuration objects whose value on the drive differs from the
// configuration window's, side by side with their names. The user ticks rows and either sends
// the window's values of those rows to the drive or takes the drive's values into the window;
// nothing else changes ObjectValues.
#pragma once

#include <QDialog>
#include <memory>
#include <utility>
#include <vector>

#include "config/ConfigTransfer.h"

namespace Ui {
class TConfig_Compare;
}

namespace tessar {

class AppState;

class TConfig_Compare : public QDialog {
  Q_OBJECT

 public:
  TConfig_Compare(AppState& state, QWidget* parent = nullptr);
  ~TConfig_Compare() override;

  // Fills the grid from a comparison: one row per difference, every row ticked.
  void setComparison(int node, const CompareOutcome& outcome);
  int rowCount() const;
  // The table row of grid row r, what the grid shows in a column, and its tick.
  int objectIndex(int r) const;
  QString cellText(int r, int column) const;
  bool checked(int r) const;
  void setChecked(int r, bool on);

  // Writes the window's values of the ticked rows; the rows that were sent leave the grid.
  void sendChecked();
  // Copies the drive's values of the ticked rows into ObjectValues; they leave the grid.
  void takeChecked();
  // True once ObjectValues changed through "Take", so that the window refreshes its lists.
  bool takeValuesChanged() { return std::exchange(taken_, false); }

 private:
  std::vector<int> checkedRows() const;
  void fill();

  AppState& state_;
  std::unique_ptr<Ui::TConfig_Compare> ui_;
  int node_ = 1;
  std::vector<ObjectDifference> differences_;
  std::vector<int> failed_;
  bool taken_ = false;
};

}  // namespace tessar
