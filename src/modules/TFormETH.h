// "EtherCAT/Ethernet Communication Module": the EtherCAT or Modbus TCP module at node 128 (or
// a drive's integrated EtherCAT): what it reports, its station alias and E²PROM defaults, and
// new module firmware or boot.
#pragma once

#include <QString>
#include <memory>

#include "modules/ModuleWindow.h"

namespace Ui {
class TFormETH;
}

namespace tessar {

class TFormETH : public ModuleWindow {
  Q_OBJECT

 public:
  // `settingsPath` is the program's settings file, where the E²PROM restore guard is kept.
  TFormETH(AppState& state, QString settingsPath, QWidget* parent = nullptr);
  ~TFormETH() override;

  void changeAlias();
  void eeDefaults();     // EE_DEFAULT: a separate EtherCAT module
  void eeDefaultsNew();  // EE_DEFAULT_NEW: a drive with integrated EtherCAT

 protected:
  void showEvent(QShowEvent* event) override;
  QString firmwareFilter() const override;
  QString selectedFirmwareFilter() const override;

 private:
  QString settingsPath_;
  std::unique_ptr<Ui::TFormETH> ui_;
};

}  // namespace tessar
