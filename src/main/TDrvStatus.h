// "Drive Status": the bits of the connected drive's status words and registers as LEDs, the
// feedback status of a Varello V2 drive, and "Alarm Reset". Shown beside the main window,
// which refreshes it at every poll while it is visible.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "main/StatusLeds.h"
#include "ui/ToolWindow.h"

class QLabel;

namespace Ui {
class TDrvStatus;
}

namespace tessar {

class AppState;
class Lamp;
struct StatusWindowValues;

class TDrvStatus : public ToolWindow {
  Q_OBJECT

 public:
  // `nodeBox` gives the node that "Alarm Reset" talks to (the main window's node-id box).
  TDrvStatus(AppState& state, std::function<int()> nodeBox, QWidget* parent = nullptr);
  ~TDrvStatus() override;

  // Shows the window with every LED set from the last values.
  void openFromMainWindow();
  // What the main window's poll read for this window (the drive registers are already in
  // the drive identity): the feedback page, then every LED.
  void showPolledValues(const StatusWindowValues& values);
  // Every LED from the last values; all grey while no drive is connected.
  void setAllLeds();
  void alarmReset();
  // The drive, its kind or the object table changed (Connect, Disconnect, a lost drive, a
  // change of table): lays the window out for the drive now connected, open or not, and
  // forgets what it showed of the one before.
  void driveChanged();

  Lamp* lamp(const QString& id) const;
  QLabel* ledLabel(const QString& id) const;

 protected:
  void aboutToOpen() override;
  void changeEvent(QEvent* event) override;

 private:
  // What decides the layout of the window.
  enum class Kind { None, Board, Drive, VarelloV2 };

  void addLeds(std::span<const LedLayout> leds, QWidget* group, bool numbered);
  bool varelloV2() const;
  Kind currentKind() const;
  void arrange();
  void alignLabels();

  AppState& state_;
  std::function<int()> nodeBox_;
  std::unique_ptr<Ui::TDrvStatus> ui_;
  std::map<QString, std::pair<const LedLayout*, Lamp*>> lamps_;
  std::map<QString, QLabel*> labels_;
  uint32_t feedbackStatus_ = 0;
  bool feedbackKnown_ = false;
  Kind arrangedFor_ = Kind::None;
};

}  // namespace tessar
