// "ProfiNET Module": the ProfiNET interface of a Varello drive, at the drive's node id, over
// Modbus RTU or TCP. Shows what the interface reports, stores a new IP or MAC address and
// starts a firmware update that the outside loader program carries out over the network.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

namespace Ui {
class TFormPN;
}

namespace tessar {

class AppState;

class TFormPN : public QDialog {
  Q_OBJECT

 public:
  // `settingsPath` is the program's settings file, where the loader's path is kept.
  TFormPN(AppState& state, QString settingsPath, QWidget* parent = nullptr);
  ~TFormPN() override;

  void read();
  void storeIp();
  void storeMac();
  void openFirmware();
  void update();

  // Starts the loader detached (tests record the call instead).
  void setProgramStarter(std::function<bool(const QString&, const QStringList&)> start) {
    start_ = std::move(start);
  }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void message(const QString& text, bool error);
  bool confirm(const QString& question);
  QStringList ipFields() const;
  QStringList macFields() const;

  AppState& state_;
  QString settingsPath_;
  std::unique_ptr<Ui::TFormPN> ui_;
  std::function<bool(const QString&, const QStringList&)> start_;
};

}  // namespace tessar
