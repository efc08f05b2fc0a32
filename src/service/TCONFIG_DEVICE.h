// "Configure Device": the node id and baud rate, or the IPv4 settings, of the device selected
// in the scan window, read from it at every showing and stored back on request. The device
// runs on them after its next reset. Modal and on top, opened only from the scan window.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

#include "service/DeviceConfig.h"

namespace Ui {
class TCONFIG_DEVICE;
}

class QLineEdit;

namespace tessar {

class AppState;

class TCONFIG_DEVICE : public QDialog {
  Q_OBJECT

 public:
  // `settingsPath`: the program's settings file, which keeps the drives' guard bytes.
  TCONFIG_DEVICE(AppState& state, QString settingsPath, QWidget* parent = nullptr);
  ~TCONFIG_DEVICE() override;

  // The scan record the next showing works on.
  void setDevice(const FoundDevice& device) { device_ = device; }

  void store();
  void setDefaults();
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void message(const QString& text, bool error);
  std::array<QLineEdit*, 4> row(int which) const;
  void showAddress(int which, uint32_t address);
  std::optional<uint32_t> typedAddress(int which) const;

  AppState& state_;
  QString settingsPath_;
  std::unique_ptr<Ui::TCONFIG_DEVICE> ui_;
  DeviceConfig config_;
  FoundDevice device_;
  bool open_ = false;
};

}  // namespace tessar
