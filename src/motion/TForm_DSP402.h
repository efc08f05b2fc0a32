// "CANopen DSP402 - IEC 61800-7-201/301": the drive profile of a Varello drive. The control
// word and status word bit by bit, the drive's decoded state (as text and on a state diagram),
// the modes of operation, one tab of parameters per operating mode, and a page that reads or
// writes any entry of the object dictionary. Every value goes through the indexed object
// access, one entry at a time, to the drive at NodeId. Non-modal.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "motion/Dsp402.h"
#include "motion/IndexedObject.h"
#include "ui/ToolWindow.h"

class QCheckBox;
class QLineEdit;

namespace Ui {
class TForm_DSP402;
}

namespace tessar {

class AppState;

class TForm_DSP402 : public ToolWindow {
  Q_OBJECT

 public:
  explicit TForm_DSP402(AppState& state, QWidget* parent = nullptr);
  ~TForm_DSP402() override;

  // The buttons' actions; each returns 0, or 1 after its message.
  int refreshControlStatus();
  int sendControlStatus();
  int applyTransition();
  int writeMode();
  int writeQuickStopOption();
  int writeSensorSelection();
  int refreshTab(const ParamTab& tab);
  int sendTab(const ParamTab& tab);
  int readDictionaryEntry();
  int writeDictionaryEntry();

  uint16_t lastControlWord() const { return controlWord_; }
  uint16_t lastStatusWord() const { return statusWord_; }

 protected:
  void aboutToOpen() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCheckBox* controlBit(int bit) const;
  QCheckBox* statusBit(int bit) const;
  QLineEdit* field(const char* name) const;
  void showControlWord(uint16_t word);  // the boxes (with the updating flag) and the caption
  void controlBoxClicked();
  uint16_t controlWordFromBoxes() const;
  void showStatusWord(uint16_t word);
  void showModeDisplay(uint32_t value);
  void showState(int state);
  void editTargetPosition();
  void editTargetVelocity();
  void sendVelocityTarget();
  // The value typed in `edit` for `f`; nothing after the message that says why not.
  std::optional<uint32_t> typedValue(const ParamField& f, QLineEdit& edit);
  void addHistory(const QString& line);
  void error(const QString& text);

  AppState& state_;
  std::unique_ptr<Ui::TForm_DSP402> ui_;
  IndexedObjectAccess access_;
  Dsp402Objects objects_;
  uint16_t controlWord_ = 0;
  uint16_t statusWord_ = 0;
  int32_t mode_ = 0;
  int32_t modeDisplay_ = 0;
  bool updating_ = false;
};

}  // namespace tessar
