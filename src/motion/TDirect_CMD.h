// "Drive Direct Commands": moves and stops the motor by hand and reads and changes the objects
// that shape such a move (currents, profile speeds and ramps, step resolution, position,
// electric gear, feedback gains, I2T), on any kind of drive or board, at the node of the main
// window. With "On-Line Parameters" checked the tab in front is read again every second.
// Non-modal.
#pragma once

#include <QHash>
#include <QString>
#include <QTimer>
#include <memory>

#include "motion/DirectCommands.h"
#include "ui/ToolWindow.h"

class QLineEdit;

namespace Ui {
class TDirect_CMD;
}

namespace tessar {

class AppState;

class TDirect_CMD : public ToolWindow {
  Q_OBJECT

 public:
  explicit TDirect_CMD(AppState& state, QWidget* parent = nullptr);
  ~TDirect_CMD() override;

  // The buttons' and keys' actions; each returns 0, or 1 after its message.
  int move();
  int stop();
  // "&Read All" of the tab in front (and every refresh tick).
  int readAll();
  int writeGeneral();
  int readElectricGear();
  int writeElectricGear();
  int toggleElectricGear();
  int resetDrive();
  // A double click on the field named `control`.
  int editField(const QString& control);
  // The Enter key in the field named `control`.
  int enterField(const QString& control);
  // One tick of the refresh timer.
  void refreshTick();
  void setOnline(bool online);

  int32_t stepsPerRevolution() const { return stepsPerRevolution_; }
  QTimer& refreshTimer() { return timer_; }

 protected:
  void aboutToOpen() override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DirectDevice device() const;
  int node() const;
  bool rpm() const;
  QLineEdit* field(const QString& control) const;
  // Shows a readout in the fields; what it lacks keeps its text.
  void showReadout(const DirectReadout& readout, bool generalTab);
  void showField(DirectObject object, const std::optional<int32_t>& value);
  QString textOf(DirectObject object, int32_t value) const;
  // Shows the value the drive confirmed (read or written), and keeps it with its text.
  void confirm(QLineEdit* edit, DirectObject object, int32_t value);
  // Puts back what the drive confirmed, after a failed write.
  void restore(QLineEdit* edit);
  // The field still shows what the drive confirmed: its exact value goes back, never the
  // rounded text (an RPM figure with two decimals).
  bool untouched(QLineEdit* edit) const;
  // The value a write sends for the field of `object`: the confirmed value when untouched,
  // else the text read in the unit shown; nothing after a message.
  std::optional<int32_t> valueOf(DirectObject object);
  std::optional<int32_t> parseField(DirectObject object, const QString& text);
  int writeField(DirectObject object, int32_t value);
  // The steps of a stop: the field when it holds a number, else the last one it held.
  int32_t stopSteps(uint16_t code, QString& note);
  void stopStepsEdited();
  int sendCommand(bool move);
  void speedUnitChanged();
  void stepAngleChosen(int index);
  void counterChosen(int counter, int index);
  void toggleBit(DirectObject object, uint16_t mask, bool set, bool reportRead);
  void feedbackTypeChosen(int index);
  void error(const QString& text);

  AppState& state_;
  std::unique_ptr<Ui::TDirect_CMD> ui_;
  QTimer timer_;
  int32_t stepsPerRevolution_ = kDefaultStepsPerRevolution;
  int stepIndex_ = -1;  // the step row the drive confirmed
  struct Confirmed {
    QString text;   // as shown at the time
    int32_t value;  // exactly as the drive holds it
  };
  QHash<QLineEdit*, Confirmed> confirmed_;  // per field
  int32_t lastStopSteps_ = 0;               // the last number Stop_Par1 held
};

}  // namespace tessar
