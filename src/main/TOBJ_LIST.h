// "Drive Modbus Object List": the objects of the current table by category, from which the
// user adds objects to the main window's watch list. The dialog stays open for several
// insertions; the main window refreshes its box on objectInserted and rebuilds the watch
// list when the dialog closes.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;

namespace Ui {
class TOBJ_LIST;
}

namespace tessar {

class AppState;

class TOBJ_LIST : public QDialog {
  Q_OBJECT

 public:
  explicit TOBJ_LIST(AppState& app, QWidget* parent = nullptr);
  ~TOBJ_LIST() override;

  // Lists the ticked categories of the current table, as every showing and every click on a
  // category box does.
  void rebuild();
  // "&Insert": appends the selected object line to the watch list; nothing for a heading
  // or when no line is selected.
  void insertSelected();
  // The table row shown on list line `line`, or -1 for a heading.
  int rowOfLine(int line) const;

 signals:
  // A line was appended to the watch list, at index `watchLine`.
  void objectInserted(int watchLine);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void allClicked(bool checked);
  void insertLine(int line);

  AppState& app_;
  std::unique_ptr<Ui::TOBJ_LIST> ui_;
  // The category boxes in the order in which their sections are listed.
  std::array<QCheckBox*, 8> categories_{};
  std::vector<int> lineRows_;
};

}  // namespace tessar
