// "Tessar Drives Modbus Monitor": the main window. It connects to and identifies one drive
// at a time, polls it (status, temperature, voltage and the watch list), shows the Modbus
// counters, and carries the main commands: stop motor, reset drive, online/offline, the
// setup dialog and the protected custom windows.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "main/AccessCodes.h"
#include "main/DriveIdentification.h"

class QLabel;
class QMenu;

namespace Ui {
class TForm1;
}

namespace tessar {

class AppState;
class TChange_Obj_Table;
class TDrvStatus;
class TLista_Errori;
class TOBJ_LIST;
class TSetup;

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
  void pollTick();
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
  // The watch box shows the watch list's lines again.
  void refreshWatchBox();

  QTimer& pollTimer() { return pollTimer_; }
  int watchColumns() const { return watchColumns_; }
  // The millisecond clock value before which no new poll starts.
  int64_t nextPollMs() const { return nextPollMs_; }
  // Where the access codes are kept (the program's settings file by default).
  void setAccessCodes(AccessCodes codes) { accessCodes_ = std::move(codes); }

  TDrvStatus& driveStatusWindow() { return *driveStatus_; }
  TLista_Errori& errorsHistoryWindow() { return *errorsHistory_; }
  TOBJ_LIST& objectListWindow() { return *objectList_; }
  TChange_Obj_Table& changeTableWindow() { return *changeTable_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showDriveInfo(const DriveInfoTexts& info);
  void setConnectedControls(bool connected);
  void showStatistics();
  void showClock();
  void showWatchMenu(const QPoint& position);
  void updateWatchColumns();
  void setWatchLine(int i, const std::string& text);
  void lostDrive();
  void endOfProgram();

  AppState& state_;
  TSetup& setup_;
  std::unique_ptr<Ui::TForm1> ui_;
  QTimer pollTimer_;
  QTimer clockTimer_;
  QLabel* dateLabel_;
  QLabel* timeLabel_;
  QMenu* watchMenu_;
  AccessCodes accessCodes_;
  std::unique_ptr<TDrvStatus> driveStatus_;
  std::unique_ptr<TLista_Errori> errorsHistory_;
  std::unique_ptr<TOBJ_LIST> objectList_;
  std::unique_ptr<TChange_Obj_Table> changeTable_;
  bool pollGuard_ = false;
  int64_t nextPollMs_ = 0;
  int watchColumns_ = 1;
  bool firstShow_ = true;
  bool ended_ = false;
};

}  // namespace tessar
