// "QX419 Window": the service panel of the QX419 motor controller at the main window's node.
// Its parameters on five pages (read all, write all, a gain at a time) and the read-only Hall
// tables, its command registers, its status once or every 500 ms ("Online"), and a parameter
// set kept in a .Cfg419 file. Non-modal.
//
// The periodic status reads run on a worker thread: the window stays responsive on a slow
// line, and the values are shown when the whole set has arrived.
#pragma once

#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "apps/qx419/Qx419ConfigFile.h"
#include "apps/qx419/Qx419Device.h"
#include "ui/ToolWindow.h"

class QLineEdit;
class QLabel;

namespace Ui {
class TFormQX419;
}

namespace tessar {

class AppState;

class TFormQX419 : public ToolWindow {
  Q_OBJECT

 public:
  explicit TFormQX419(AppState& state, QWidget* parent = nullptr);
  ~TFormQX419() override;

  // The buttons' actions; each returns 0, or 1 after its message.
  int readParameters();   // Button2, then the Hall page
  int writeParameters();  // Button3
  int setGain(const Qx419Field& gain);
  int readCommands();   // Button4
  int writeCommands();  // Button5
  int setCommand(const Qx419Field& command);
  int readStatus();  // Button1
  void openFile();   // Button25
  void saveFile();   // Button24

  // One tick of the status timer: starts a Status Read All on the worker unless one is
  // still running.
  void statusTick();
  // Waits until no status read runs on the worker (and its values are shown).
  void waitForStatus();

  QTimer& statusTimer() { return timer_; }
  const Qx419Record& record() const { return record_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  struct StatusReading {
    std::vector<std::pair<const Qx419Field*, int32_t>> values;
    Qx419Outcome outcome;
  };

  QLineEdit* edit(const Qx419Field& field) const;
  QLabel* label(const QString& name) const;
  char decimalPoint() const;
  void showValue(const Qx419Field& field, std::optional<int32_t> value);
  void showStatus(const StatusReading& reading);
  void statusFailed();
  // Reads the fields' texts; nothing (after the message naming the field) when one holds no
  // number for its kind.
  std::optional<std::vector<Qx419Entry>> entries(std::span<const Qx419Field> fields);
  void setOnline(bool online);
  void error(const QString& text);

  AppState& state_;
  std::unique_ptr<Ui::TFormQX419> ui_;
  Qx419Device device_;
  Qx419Record record_;
  QString folder_;  // where the file dialogs start
  QTimer timer_;
  QThreadPool worker_;
  std::atomic<bool> statusBusy_{false};
};

}  // namespace tessar
