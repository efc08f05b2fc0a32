/*
 * Runs the telemetry dialog. It wires its buttons to drive commands, copies DriveTelemetry's field
 * texts into the widgets whose object names match the field names, and hosts the
 * final-customization panel below its pages. Each showing asks for an operator, reads the drive
 * and opens the calibration page. A refresh reads drive type, working parameters, alarms, identity
 * and peripherals in that order. Before acting, the motor-type change checks the drive kind and
 * the guard byte, the boot erase re-reads the status word, and the report saves check the
 * connection and the target file.
 */
#include "diag/TDiag.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QUrl>

#include "app/AppState.h"
#include "diag/MotorTypeGuard.h"
#include "production/FinalCustomizationPanel.h"
#include "shared/DriveCommands.h"
#include "ui_TDiag.h"

namespace tessar {

namespace {

// Index of the page PageControl1 opens on at every showing.
constexpr int kCalibrationPage = 2;
// Milliseconds waited after a motor-type write before the telemetry is read back.
constexpr int kMotorTypeSettleMs = 500;

QString Q(const std::string& text) {
  return QString::fromUtf8(text.c_str());
}

// Whether a file can be written at `path`: an existing writable file, or a new one in a
// folder that takes it.
bool Writable(const QString& path) {
  // Checked before the drive is read: a path naming a folder, or a read-only folder for a new
  // file, gives false.
  const QFileInfo file(path);
  if (file.exists()) return file.isFile() && file.isWritable();
  const QFileInfo folder(file.absolutePath());
  return folder.isDir() && folder.isWritable();
}

}  // namespace

TDiag::TDiag(AppState& state, DiagHooks hooks, QWidget* parent)
    : QDialog(parent),
      state_(state),
      hooks_(std::move(hooks)),
      ui_(std::make_unique<Ui::TDiag>()),
      telemetry_(state) {
  // setupUi must run first, because every ui_ member used below is only created by it.
  ui_->setupUi(this);
  // Items are added in table order, so a combo index equals the motor-type number (index 2 is "2 -
  // BLAC"); showFields and changeMotorType rely on this.
  for (const char* name : kMotorTypeNames)
    ui_->MOT_TYPE->addItem(name);
  // No selection until the drive's motor type has been read.
  ui_->MOT_TYPE->setCurrentIndex(-1);
  ui_->WH_WC_RATIO->setToolTip("Should be less than 100...");
  // Missing openReport and now hooks get defaults, so later calls need no check; eraseBoot and
  // driveInfo stay optional and are checked where used.
  if (!hooks_.openReport) {
    hooks_.openReport = [](const QString& path) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
  }
  if (!hooks_.now) hooks_.now = [] { return QDateTime::currentDateTime(); };
  connect(ui_->BitBtn4, &QPushButton::clicked, this, [this] { refresh(); });
  connect(ui_->BitBtn13, &QPushButton::clicked, this, &TDiag::resetTelemetry);
  connect(ui_->BitBtn3, &QPushButton::clicked, this, &TDiag::changeMotorType);
  connect(ui_->ButtonEraseBoot, &QPushButton::clicked, this, &TDiag::eraseBoot);
  connect(ui_->BitBtn15, &QPushButton::clicked, this, &TDiag::saveAllDriveInfos);
  connect(ui_->ButtonSavePdf, &QPushButton::clicked, this, &TDiag::saveAsPdf);
  production::PanelHooks panel;
  // Read at each call, so the panel sees the operator named at the latest showing.
  panel.operatorName = [this] { return operator_; };
  panel.running = [this](bool running) {
    // The window's own drive commands share the line with the customization.
    ui_->PageControl1->setEnabled(!running);
    ui_->BitBtn4->setEnabled(!running);
    ui_->BitBtn13->setEnabled(!running);
  };
  panel.refreshTelemetry = [this] { refresh(); };
  panel.settingsPath = hooks_.settingsPath;
  // Parented to the dialog, so Qt deletes it with the dialog.
  finalCustomization_ = new production::FinalCustomizationPanel(state_, std::move(panel), this);
  ui_->MainLayout->insertWidget(ui_->MainLayout->count() - 1, finalCustomization_);
  showFields();
}

void TDiag::reject() {
  if (finalCustomization_->isRunning()) {
    error(
        "The final customization is running: stop it, or wait for its end, before closing "
        "the window.");
    return;
  }
  QDialog::reject();
}

// The panel is a child deleted by QDialog's destructor after this body runs; stopping it here ends
// its work while the dialog's members still exist.
TDiag::~TDiag() {
  finalCustomization_->stopAndWait();
}

void TDiag::setVisible(bool visible) {
  // Only the change from hidden to shown prepares the window; setVisible(true) on a shown window
  // does nothing more.
  if (visible && !isVisible()) prepareShowing();
  QDialog::setVisible(visible);
}

void TDiag::prepareShowing() {
  askOperator();
  ui_->BitBtn13->setVisible(true);
  ui_->GroupMotorType->setVisible(true);
  // Shown only with a Varello object table; eraseBoot still checks boot mode itself.
  ui_->ButtonEraseBoot->setVisible(state_.objects.IsVarelloTable());
  // Read after the operator is named and before the page switch, so the window opens filled in.
  refresh();
  ui_->PageControl1->setCurrentIndex(kCalibrationPage);
  finalCustomization_->openSavedLotOnce();
}

void TDiag::askOperator() {
  // The report names who made it: no way past the box without a name.
  for (;;) {
    const std::optional<QString> name =
        state_.prompter().inputText("Operator", "Insert Operator Name:", operator_);
    if (name && !name->isEmpty()) {
      operator_ = *name;
      break;
    }
  }
  setWindowTitle("Drive Telemetry - Operator: " + operator_);
}

void TDiag::error(const QString& text, const QString& caption) {
  state_.prompter().message(caption, text, PromptIcon::Error);
}

int TDiag::refresh() {
  // The node is taken at each refresh, so a node change elsewhere applies to the next read.
  const int node = state_.link.NodeId;
  // Read first because the working-parameters read picks 16 or 32 words by drive type; a failure
  // here is not reported, and the last known type is used.
  telemetry_.readDriveType(node);
  int failed = 0;
  // The chain stops at the first failing group. For example, if the alarms fail, identity and
  // peripherals are not read and keep their earlier texts.
  if (telemetry_.readWorkingParameters(node) != 0) {
    error("Unable to get working parameters from drive!");
    failed = 1;
  } else if (telemetry_.readAlarmCounters(node) != 0) {
    error("Unable to get alarms from drive!");
    failed = 1;
  } else if (telemetry_.readIdentity(node) != 0) {
    showFields();  // the registers that did not answer show so
    error("Unable to get calibration from drive!");
    failed = 1;
  } else if (telemetry_.readPeripherals(node) != 0) {
    error("Unable to get internal peripherals from drive!");
    failed = 1;
  }
  // Runs after success and failure alike, so every group that was read is shown.
  showFields();
  return failed;
}

void TDiag::showFields() {
  // Each name is looked up as a line edit, then as a label; a name with neither widget is passed
  // over.
  for (const auto& [name, text] : telemetry_.fields()) {
    if (auto* edit = findChild<QLineEdit*>(Q(name))) {
      edit->setText(Q(text));
    } else if (auto* label = findChild<QLabel*>(Q(name))) {
      label->setText(Q(text));
    }
  }
  ui_->EESPI_DOM_ERR->setToolTip(Q(telemetry_.domainErrorHint()));
  const int motorType = telemetry_.identity().motorType;
  // Values out of range, −1 included, clear the selection.
  ui_->MOT_TYPE->setCurrentIndex(motorType >= 0 && motorType < ui_->MOT_TYPE->count() ? motorType
                                                                                      : -1);
  ui_->GroupMotorType->setVisible(telemetry_.varello());
}

void TDiag::resetTelemetry() {
  // Nothing is re-read afterwards, so the fields keep their old counters until the next refresh.
  const uint16_t command = drive::kCommandResetTelemetry;
  state_.master.WriteNWords(state_.link.NodeId, drive::kCommandRegister, 1, &command);
}

void TDiag::changeMotorType() {
  // Decided from the last read drive type, before the selection or the settings are looked at.
  if (!telemetry_.varello()) {
    error("Motor Type supported only in Varello!");
    return;
  }
  const int motorType = ui_->MOT_TYPE->currentIndex();
  if (motorType < 0) {
    state_.prompter().message("Error", "Select a valid Motor Type!", PromptIcon::Error);
    return;
  }
  // Read from the settings file at each change, so an edit to the file takes effect without a
  // restart.
  const std::optional<uint8_t> guard = MotorTypeGuard(hooks_.settingsPath);
  if (!guard) {
    error("The motor type guard byte is not set! Set MotorType in the [DriveGuards] section of " +
          hooks_.settingsPath);
    return;
  }
  // Example: type 2 with guard 0x5A gives 0x5A02.
  const uint16_t word = MotorTypeWord(motorType, *guard);
  if (state_.master.WriteNWords(state_.link.NodeId, kMotorTypeRegister, 1, &word) != 0) {
    error("Unable to set Motor Type! Check Firmware Version! Must be >= V01r17");
    return;
  }
  // The pause lets the drive take the new type before refresh reads it back into the combo.
  state_.delays.wait(kMotorTypeSettleMs, true);
  refresh();
}

void TDiag::eraseBoot() {
  const int node = state_.link.NodeId;
  // A one-word read of the status register serves as the connection check; its value arrives in
  // link.RxValue.
  if (state_.master.ReadNWords(node, drive::kStatusRegister, 1) != 0) {
    state_.prompter().message("System Message", "Unable to establish a connection with the drive!",
                              PromptIcon::Error);
    return;
  }
  // The status word as read just now; its high half comes with the monitor's next poll.
  state_.identity.DriveStatusWord = static_cast<uint32_t>(state_.link.RxValue) & 0xFFFF;
  // Needs a Varello object table and the drive in its boot loader; otherwise the warning below is
  // shown.
  if (state_.objects.IsVarelloTable() && state_.identity.BootState()) {
    // A No answer, or no eraseBoot hook, ends here without any message.
    if (state_.prompter().askYesNo("Warning", "Are you sure to erase boot?", PromptIcon::Warning,
                                   true) &&
        hooks_.eraseBoot) {
      hooks_.eraseBoot(node);
    }
    return;
  }
  state_.prompter().message("Warning", "Not a XMC Board or not in boot mode!", PromptIcon::Error);
}

ReportContent TDiag::buildReport() {
  // Without a driveInfo hook the header starts default-built; the date and the operator are always
  // filled in here.
  ReportHeader header = hooks_.driveInfo ? hooks_.driveInfo() : ReportHeader{};
  header.capturedOn = QLocale().toString(hooks_.now(), QLocale::ShortFormat).toStdString();
  header.operatorName = operator_.toStdString();
  // The report reads the drive again, so the fields are shown again afterwards to match it.
  ReportContent content = BuildDriveReport(state_, telemetry_, header, hooks_.readBufferErrors,
                                           state_.identity.BootState());
  showFields();
  return content;
}

std::optional<QString> TDiag::reportPath(const QString& title, const QString& filter,
                                         const QString& suffix) {
  // Checked before the file dialog, so no path is asked for while disconnected.
  if (!state_.link.DriveConnected) {
    error("You MUST be connected to drive!");
    return std::nullopt;
  }
  const std::optional<QString> path =
      state_.prompter().saveFileName(title, QString(), filter, suffix);
  // A cancelled dialog stops the save without a message.
  if (!path || path->isEmpty()) return std::nullopt;
  // Said before the drive is read for nothing.
  if (!Writable(*path)) {
    error("Unable to save to file!");
    return std::nullopt;
  }
  return path;
}

void TDiag::saveAllDriveInfos() {
  const std::optional<QString> path =
      reportPath("Save Captured Data", "Text Files (*.txt)", QString());
  if (!path) return;
  // Only a fully saved report is opened; each failure says which part did not save.
  switch (SaveDriveReport(path->toStdString(), buildReport())) {
    case ReportSave::ReportFailed:
      error("Unable to save to file!");
      return;
    case ReportSave::ObjectsFailed:
      error("Unable to save objects to file!");
      return;
    case ReportSave::Saved:
      break;
  }
  hooks_.openReport(*path);
}

void TDiag::saveAsPdf() {
  const std::optional<QString> path = reportPath("Save as PDF", "PDF Files (*.pdf)", "pdf");
  if (!path) return;
  // The PDF gets the full report text and, unlike the text report, is not opened afterwards.
  if (!SaveReportPdf(*path, buildReport().fullText())) error("Unable to save to file!");
}

}  // namespace tessar
