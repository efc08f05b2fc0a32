// "Scan Network Service": finds the drives on the link, by node id on the serial line (at the
// current rate or at every rate of the scan table) or by address on a subnet over Modbus TCP,
// lists them and opens the device network configuration of the one selected. Modal and on
// top; the results stay until the next scan.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "service/NetworkScan.h"

namespace Ui {
class TSCAN_NET;
}

namespace tessar {

class AppState;
class TCONFIG_DEVICE;

// The subnet an address scan probes unless the user types another: the first three octets of
// the last IPv4 address of the network interfaces that are up (loopback left out). Empty when
// the host has none.
QString DefaultScanSubnet();

class TSCAN_NET : public QDialog {
  Q_OBJECT

 public:
  TSCAN_NET(AppState& state, TCONFIG_DEVICE& configWindow, QWidget* parent = nullptr);
  ~TSCAN_NET() override;

  void scan();
  void abortScan();
  void configure();
  bool scanning() const { return scan_.running(); }
  const NetworkScan& results() const { return scan_; }

  // Refused while a scan runs.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void setIdle(bool idle);
  void message(const QString& text, bool error);

  AppState& state_;
  TCONFIG_DEVICE& configWindow_;
  std::unique_ptr<Ui::TSCAN_NET> ui_;
  NetworkScan scan_;
};

}  // namespace tessar
