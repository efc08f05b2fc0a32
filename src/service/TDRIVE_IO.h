// "Drive I/O": the drive's digital inputs and outputs as lamps, its analog inputs and outputs,
// the input types with their jumpers and the DIP and rotary switches, as far as the kind of
// drive has them. Double clicks toggle inputs and outputs or set an analog output;
// "Simulated I/O" lets the inputs be set from here. It has no timer: the main window's poll
// refreshes it while it is open. Non-modal, above the main window.
#pragma once

#include <QString>
#include <chrono>
#include <memory>

#include "service/DriveIo.h"
#include "ui/ToolWindow.h"

class QLineEdit;

namespace Ui {
class TDRIVE_IO;
}

namespace tessar {

class AppState;
class Lamp;

class TDRIVE_IO : public ToolWindow {
  Q_OBJECT

 public:
  explicit TDRIVE_IO(AppState& state, QWidget* parent = nullptr);
  ~TDRIVE_IO() override;

  // Reads everything at once (after a toggle, or when nothing polls) and shows it.
  void RefreshDriveIo();
  // Shows what a poll read, unless the poll began reading before this window last wrote to
  // the drive: it would show the drive as it was before the write.
  void showSnapshot(const DriveIoSnapshot& snapshot);

  // The double clicks: a lamp by its name (I0, B1_O3 ...), an analog output (0 or 1).
  int toggleLamp(const QString& name);
  int setAnalogOutput(int output);
  int setSimulatedInputs(bool on);
  Lamp* lamp(const QString& name) const;

 protected:
  void aboutToOpen() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Lamp* addLamp(QWidget* group, const QString& name, int row, int column, bool output);
  void showLayout();
  void showBits(const QString& prefix, int count, const std::optional<uint16_t>& value);
  void showNumber(QLineEdit* edit, const std::optional<uint16_t>& value, bool signedValue);
  void error(const QString& text);
  void wrote() { lastWrite_ = std::chrono::steady_clock::now(); }

  AppState& state_;
  std::unique_ptr<Ui::TDRIVE_IO> ui_;
  // When the last write of this window to the drive ended.
  std::chrono::steady_clock::time_point lastWrite_{};
};

}  // namespace tessar
