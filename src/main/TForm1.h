// "Tessar Drives Modbus Monitor": the main window. It connects to and identifies one drive
// at a time, shows the poll of that drive (status, temperature, voltage and the watch list)
// and the Modbus counters, carries the main commands (stop motor, reset drive,
// online/offline, the setup dialog, the protected custom windows) and routes every other
// command to its window. The drive logic lives beside it in widget-free code; the poll reads
// the drive on a worker thread, so the window answers whatever the line does.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "diag/DriveReport.h"
#include "main/AccessCodes.h"
#include "main/DriveIdentification.h"
#include "main/WindowRegistry.h"

class QLabel;
class QMenu;

namespace Ui {
class TForm1;
}

namespace tessar {

class AppState;
class PollWorker;
class TSetup;
class WatchListModel;
struct PollOutcome;
struct PollRequest;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  TForm1(AppState& state, TSetup& setup, QWidget* parent = nullptr);
  ~TForm1() override;

  // The commands, as the buttons, menus and timers call them.
  void connectButtonClicked();
  bool connectDrive();
  void disconnectDrive();
  // After a service window: identify the drive again if one was connected.
  void reconnect();
  // One tick of the polling timer: starts a poll on the worker when one is due.
  void pollTick();
  // Until the poll in flight, if any, has been read and shown.
  void waitForPoll();
  bool pollInFlight() const { return pollGuard_; }
  void editSelectedValue();
  void deleteSelected();
  void deleteAll();
  void stopMotor();
  void resetDrive();
  void switchOnlineOffline();
  void customWindow();
  void showSetup();
  // The watch list's "Insert New": the object list, modal.
  void insertNew();
  void changeObjectTable();
  void openConfiguration();
  void saveConfiguration();
  void showDriveStatus();
  void showErrorsHistory();
  void showAbout();
  void showCheckUpdates();
  void showRemoteSupport();
  void showFirmwareUpdate();
  void showDriveTelemetry();
  void showScanService();
  void showDsp402();
  void showNetModule();
  void showEthModule();
  void connectModuleWindows();
  void connectI2cTest();
  void showFeedbackTuning();
  void showDirectCommands();
  void showDriveIo();
  void showTuneMotor();
  void showDriveObjectsConfig();
  ReportHeader driveInfoForReport() const;

  QTimer& pollTimer() { return pollTimer_; }
  const WindowRegistry& windows() const { return windows_; }
  int watchColumns() const { return watchColumns_; }
  // The selected watch-list line, or -1.
  int selectedWatchLine() const;
  // The millisecond clock value before which no new poll starts.
  int64_t nextPollMs() const { return nextPollMs_; }
  // Where the access codes are kept (the program's settings file by default).
  void setAccessCodes(AccessCodes codes) { accessCodes_ = std::move(codes); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reads the drive's identity on the poll's worker and records it.
  ConnectOutcome identifyOnWorker(int node);
  void showDriveInfo(const DriveInfoTexts& info);
  void setConnectedControls(bool connected);
  // The drive is gone or changed its kind: the windows that depend on it follow.
  void driveChanged();
  void showStatistics();
  void showLinkState();
  void showClock();
  void showPoll(const PollRequest& request, const PollOutcome& outcome, uint64_t epoch);
  void showWatchMenu(const QPoint& position);
  void updateWatchColumns();
  void updateWatchCommands();
  void lostDrive();
  void endOfProgram();
  // Lets a poll still reading on the worker finish before the user-interface thread talks
  // to the drive.
  void exchangeGate();

  AppState& state_;
  TSetup& setup_;
  std::unique_ptr<Ui::TForm1> ui_;
  WindowRegistry windows_;
  WatchListModel* watchModel_;
  QTimer pollTimer_;
  QTimer clockTimer_;
  QLabel* dateLabel_;
  QLabel* timeLabel_;
  QLabel* linkLabel_;
  QMenu* watchMenu_;
  AccessCodes accessCodes_;
  bool pollGuard_ = false;
  bool inGate_ = false;
  // A drive is being identified on the worker.
  bool connecting_ = false;
  // Changes with every connect and disconnect: a poll of an earlier connection is not shown.
  uint64_t connection_ = 0;
  int64_t nextPollMs_ = 0;
  int watchColumns_ = 1;
  bool firstShow_ = true;
  bool ended_ = false;
  // Last, so that it stops (after its poll in flight) before anything else goes.
  std::unique_ptr<PollWorker> pollWorker_;
};

}  // namespace tessar
