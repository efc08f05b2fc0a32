// "Drive Status": the bits of the connected drive's status words and registers as LEDs, the
// feedback status of a Varello V2 drive, and "Alarm Reset". Shown beside the main window,
// which refreshes it at every poll while it is visible.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "main/StatusLeds.h"

class QLabel;

namespace Ui {
class TDrvStatus;
}

namespace tessar {

class AppState;
class Lamp;

class TDrvStatus : public QWidget {
  Q_OBJECT

 public:
  // `nodeBox` gives the node that "Alarm Reset" talks to (the main window's node-id box).
  TDrvStatus(AppState& state, std::function<int()> nodeBox, QWidget* parent = nullptr);
  ~TDrvStatus() override;

  // Shows the window with every LED set from the last values.
  void openFromMainWindow();
  // The reads of a poll, then every LED.
  void refreshDuringPolling();
  void setAllLeds();
  void alarmReset();

  Lamp* lamp(const QString& id) const;
  QLabel* ledLabel(const QString& id) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void addLeds(std::span<const LedSpec> leds, QWidget* group, bool numbered);
  bool varelloV2() const;
  void arrange();

  AppState& state_;
  std::function<int()> nodeBox_;
  std::unique_ptr<Ui::TDrvStatus> ui_;
  std::map<QString, std::pair<const LedSpec*, Lamp*>> lamps_;
  std::map<QString, QLabel*> labels_;
  uint32_t feedbackStatus_ = 0;
};

}  // namespace tessar
