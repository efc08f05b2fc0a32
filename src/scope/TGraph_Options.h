// "Chart Options": the display settings of one line of an acquisition chart (drawn or not,
// its axis shown, stairs, automatic scale, the axis range). It works on the caller's chart
// directly and keeps nothing of its own; OK and Cancel both apply what is shown.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TGraph_Options;
}

namespace tessar {
class Prompter;
}

namespace tessar::scope {

class ScopeChart;

class TGraph_Options : public QDialog {
  Q_OBJECT

 public:
  // `prompter` says why a typed range is refused.
  explicit TGraph_Options(Prompter& prompter, QWidget* parent = nullptr);
  ~TGraph_Options() override;

  // Prepares the dialog for `chart`: `requestedLine` -1 lets the user choose the line,
  // otherwise that line is shown and cannot be changed.
  void prepare(ScopeChart& chart, int requestedLine);
  // prepare() and a modal run.
  int execFor(ScopeChart& chart, int requestedLine);

  int currentLine() const { return current_; }
  // Applies what the controls show to the current line. False, with the reason told and
  // nothing applied, when a range field holds no number or one beyond any axis.
  bool apply();
  void reject() override;

 private:
  void load();
  void selectionChanged(int index);
  void advanced();

  Prompter& prompter_;
  std::unique_ptr<Ui::TGraph_Options> ui_;
  ScopeChart* chart_ = nullptr;
  int current_ = -1;
  bool loading_ = false;
};

// The chart editor behind "Advanced": titles, colours, pen widths, grid and background of the
// chart, applied as they are changed.
class ChartEditor : public QDialog {
  Q_OBJECT

 public:
  ChartEditor(ScopeChart& chart, QWidget* parent = nullptr);
};

}  // namespace tessar::scope
