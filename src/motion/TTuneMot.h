// "Tune Motor Parameters (Only for MZ4B7x30 Drives)": the two current-loop gains of the drive
// at NodeId on two sliders. The sliders follow the drive whenever the dialog is shown or
// activated; every move of either slider writes both gains at once, Kp first. Until the gains
// are read, and after a read fails, the sliders are off: they would show another drive's gains.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TTuneMot;
}

class QSlider;

namespace tessar {

class AppState;

class TTuneMot : public QDialog {
  Q_OBJECT

 public:
  explicit TTuneMot(AppState& state, QWidget* parent = nullptr);
  ~TTuneMot() override;

  // Sets the sliders from the drive without writing anything back. 0, or 1 after its message.
  int loadFromDrive();
  QSlider& kpSlider();
  QSlider& kiSlider();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void sliderMoved();
  // The sliders take the technician's moves only while they hold the gains of the drive read
  // last: never before a read succeeded, nor after one failed.
  void setGainsRead(bool read);

  AppState& state_;
  std::unique_ptr<Ui::TTuneMot> ui_;
  bool loading_ = false;
  // After a failed load the dialog does not read again on its next activation: that
  // activation is the one the closing message box gives back, and would only repeat it.
  bool lastLoadFailed_ = false;
  bool gainsRead_ = false;
};

}  // namespace tessar
