// "Drive Telemetry": the life-time records of the drive (working parameters, alarm counters,
// product identity, internal peripherals), the reset of its telemetry counters, the motor
// type of a Varello drive, the boot-loader erase of a drive in its boot loader, and the drive
// report with its objects file (and the same report as a PDF service sheet). Modal: the main
// window stops polling while it is open.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "diag/DriveReport.h"
#include "diag/DriveTelemetry.h"

namespace Ui {
class TDiag;
}

namespace tessar {

class AppState;
namespace production {
class FinalCustomizationPanel;
}

// What the window needs from the rest of the program.
struct DiagHooks {
  // The main window's drive fields for the report's header (capturedOn and operatorName are
  // filled in by the window).
  std::function<ReportHeader()> driveInfo;
  // Reads the drive's error buffer into the error-history list and gives its lines.
  BufferErrorsReader readBufferErrors;
  // The boot-loader erase of the drive at `node`.
  std::function<void(int node)> eraseBoot;
  // Opens a saved report with the desktop's handler for text files.
  std::function<void(const QString& path)> openReport;
  // The clock of the report's "captured on" line.
  std::function<QDateTime()> now;
  // The program's settings file (the motor-type guard byte).
  QString settingsPath;
};

class TDiag : public QDialog {
  Q_OBJECT

 public:
  TDiag(AppState& state, DiagHooks hooks, QWidget* parent = nullptr);
  ~TDiag() override;

  const QString& operatorName() const { return operator_; }
  DriveTelemetry& telemetry() { return telemetry_; }

  // Re-reads the four groups; stops at the first that fails (said with its message). 0 or 1.
  int refresh();
  void resetTelemetry();
  void changeMotorType();
  void eraseBoot();
  void saveAllDriveInfos();
  void saveAsPdf();
  production::FinalCustomizationPanel& finalCustomization() { return *finalCustomization_; }

 public:
  // Every showing asks for the operator and reads the drive first, so the window opens with
  // its fields filled in.
  void setVisible(bool visible) override;
  // A customization on its way keeps the window open.
  void reject() override;

 private:
  void prepareShowing();
  void askOperator();
  void showFields();
  // Reads the drive for the report and shows what it read.
  ReportContent buildReport();
  // The connection check and the file dialog; nothing when either stops the save.
  std::optional<QString> reportPath(const QString& title, const QString& filter,
                                    const QString& suffix);
  void error(const QString& text, const QString& caption = "System Error");

  AppState& state_;
  DiagHooks hooks_;
  std::unique_ptr<Ui::TDiag> ui_;
  DriveTelemetry telemetry_;
  QString operator_;
  production::FinalCustomizationPanel* finalCustomization_ = nullptr;
};

}  // namespace tessar
