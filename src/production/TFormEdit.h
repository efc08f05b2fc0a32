// "Lot Certification": the lot report, read-only, with its print button. In printing mode (a
// lot has just been completed, or an earlier run left it unprinted) the window cannot be closed
// before the report has been printed; in viewing mode (the "Lot" button) it closes freely and
// shows no print button.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace tessar {
class Prompter;
}

namespace tessar::production {

class TFormEdit : public QDialog {
  Q_OBJECT

 public:
  TFormEdit(Prompter& prompter, QWidget* parent = nullptr);

  // The printer set-up before printing: true to print. The print dialog by default; a test
  // sends the report to a PDF file.
  void setPrinterSetup(std::function<bool(QPrinter&)> setup) { printerSetup_ = std::move(setup); }

  // Shows the report modally; true when it was printed.
  bool showForPrinting(const std::string& report);
  void showForViewing(const std::string& report);

  bool printed() const { return printed_; }
  void print();
  // Closing (Escape, the title bar's button): refused in printing mode until printed.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void setReport(const std::string& report, bool printing);
  bool mayClose();

  Prompter& prompter_;
  QLabel* printerLabel_;
  QLabel* printerName_;
  QPlainTextEdit* text_;
  QPushButton* printButton_;
  std::function<bool(QPrinter&)> printerSetup_;
  bool printing_ = false;
  bool printed_ = false;
};

}  // namespace tessar::production
