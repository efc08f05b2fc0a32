// "Test I2C Commands": a control row per I2C command of the drive's I2C device, the rows that
// read its answers, a typed command sequence replayed with an interval, and the download of a
// firmware file of S-record lines. Works on its own node id. The rows come from the command
// tables, so that the window, the sequence and tessar-cli send the same records.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

#include "service/I2cCommands.h"
#include "ui/ToolWindow.h"

class QComboBox;
class QGridLayout;
class QLineEdit;
class QSpinBox;

namespace Ui {
class TCustom_TestI2C;
}

namespace tessar {

class AppState;

class TCustom_TestI2C : public ToolWindow {
  Q_OBJECT

 public:
  explicit TCustom_TestI2C(AppState& state, QWidget* parent = nullptr);
  ~TCustom_TestI2C() override;

  // A row's button, as the technician presses it; 0 when the request went through.
  int setCommand(uint8_t code);
  int getReading(int reg);
  void runSequence();
  void getDeviceInfo();
  void openFirmware();
  void sendFirmware();
  bool busy() const { return busy_; }

 signals:
  // The main window's polling stops while a download runs and starts again after it.
  void pollingPaused(bool paused);
  // After a download: the main window identifies the drive again if one was connected.
  void reconnectRequested();
  // The drive's status word was read (DriveIdentity::DriveStatusWord holds it).
  void driveStatusRead();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct CommandControls {
    QComboBox* list = nullptr;
    QLineEdit* fields[3] = {};
    QSpinBox* upDown = nullptr;
  };
  void addCommandRow(QGridLayout* grid, const I2cCommand& command);
  void addReadingRow(QGridLayout* grid, const I2cReading& reading);
  QGridLayout* gridOf(I2cPage page);
  void error(const char* text);
  bool loadFirmware(const QString& path);

  AppState& state_;
  std::unique_ptr<Ui::TCustom_TestI2C> ui_;
  std::map<uint8_t, CommandControls> commands_;
  std::map<int, std::vector<QLineEdit*>> readings_;
  QLineEdit* debug2Lo_ = nullptr;
  QByteArray firmware_;
  bool loaded_ = false;
  bool busy_ = false;
};

}  // namespace tessar
