/*
 * Shows the lot report in a read-only bold fixed-font view and tracks whether it has been printed.
 * setReport sets the mode and resets printed_, print sets printed_ once the set-up callback
 * accepts, and mayClose is the single gate that both reject and closeEvent consult. The printer
 * set-up is a replaceable callback, with the print dialog installed by default.
 */
#include "production/TFormEdit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "production/LotReportPdf.h"
#include "ui/Prompter.h"

namespace tessar::production {

TFormEdit::TFormEdit(Prompter& prompter, QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      printerLabel_(new QLabel(QStringLiteral("Default Printer:"), this)),
      printerName_(new QLabel(this)),
      text_(new QPlainTextEdit(this)),
      printButton_(new QPushButton(QStringLiteral("Print"), this)) {
  setObjectName(QStringLiteral("TFormEdit"));
  setWindowTitle(QStringLiteral("Lot Certification"));
  printerName_->setObjectName(QStringLiteral("LabelPrinter"));
  text_->setObjectName(QStringLiteral("Memo1"));
  printButton_->setObjectName(QStringLiteral("ButtonPrint"));
  // Not auto-default, so the button does not become the one that Enter presses when it has focus.
  printButton_->setAutoDefault(false);
  text_->setReadOnly(true);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setBold(true);
  text_->setFont(font);
  auto* header = new QHBoxLayout;
  header->addWidget(printerLabel_);
  header->addWidget(printerName_, 1);
  header->addWidget(printButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(header);
  layout->addWidget(text_);
  resize(720, 480);
  printerSetup_ = [this](QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
  };
  connect(printButton_, &QPushButton::clicked, this, &TFormEdit::print);
}

// Each showing starts unprinted. In viewing mode the printer line and the print button are hidden.
void TFormEdit::setReport(const std::string& report, bool printing) {
  printing_ = printing;
  printed_ = false;
  text_->setPlainText(QString::fromStdString(report));
  // An empty default printer name is shown as "(none)".
  const QString printer = QPrinterInfo::defaultPrinterName();
  printerName_->setText(printer.isEmpty() ? QStringLiteral("(none)") : printer);
  for (QWidget* widget : {static_cast<QWidget*>(printerLabel_), static_cast<QWidget*>(printerName_),
                          static_cast<QWidget*>(printButton_)})
    widget->setVisible(printing);
}

// Returns printed_ as it stood when exec returned.
bool TFormEdit::showForPrinting(const std::string& report) {
  setReport(report, true);
  exec();
  return printed_;
}

void TFormEdit::showForViewing(const std::string& report) {
  setReport(report, false);
  exec();
}

void TFormEdit::print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromLatin1(kLotPrintTitle));
  // printed_ stays false when the set-up is refused or no set-up is installed, so closing in
  // printing mode stays blocked.
  if (!printerSetup_ || !printerSetup_(printer)) return;  // the set-up was cancelled
  text_->document()->print(&printer);
  printed_ = true;
}

bool TFormEdit::mayClose() {
  // Viewing mode always closes. Printing mode closes only after a print; otherwise the operator
  // gets an error box and the close is refused.
  if (!printing_ || printed_) return true;
  prompter_.message(QStringLiteral("System Error"), QStringLiteral("Certification not printed!"),
                    PromptIcon::Error);
  return false;
}

// The title bar's close comes through mayClose here and Escape through reject; ignoring the event
// keeps the dialog open.
void TFormEdit::closeEvent(QCloseEvent* event) {
  if (mayClose()) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void TFormEdit::reject() {
  if (mayClose()) QDialog::reject();
}

}  // namespace tessar::production
