// The serial ports of this computer, each marked available or in use; a double click picks
// one for the setup dialog.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TFormEnumerateComPort;
}
class QListWidgetItem;

namespace tessar {

class TFormEnumerateComPort : public QDialog {
  Q_OBJECT

 public:
  explicit TFormEnumerateComPort(QWidget* parent = nullptr);
  ~TFormEnumerateComPort() override;

  // Looks at every device again and lists those that exist.
  void refresh();
  // The device of the line double-clicked last (empty when none was): a simulator's link
  // when the line names one, so that the settings keep the path that outlives the device.
  const QString& selectedDevice() const { return selected_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void choose(QListWidgetItem* item);

  std::unique_ptr<Ui::TFormEnumerateComPort> ui_;
  QString selected_;
};

}  // namespace tessar
