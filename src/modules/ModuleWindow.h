// What the three module windows (EtherCAT/Ethernet module, Profibus module, QWV00 board) have
// in common: a Read that fills the fields, Open and Update of a firmware file and, where the
// window has one, of a boot file. The controls are found by their names in the window's form.
// During a programming the window stays painted with its progress and elapsed time, takes no
// input, and asks the main window to pause its polling (pollingPaused), on every outcome
// handing it back.
#pragma once

#include <QDialog>
#include <QString>

#include "modules/ModuleUpdate.h"
#include "ui/Prompter.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tessar {

class AppState;

class ModuleWindow : public QDialog {
  Q_OBJECT

 public:
  ~ModuleWindow() override;

  bool readCompleted() const { return readCompleted_; }
  bool busy() const { return busy_; }

  void read();
  void openFirmware();
  void updateFirmware();
  void openBoot();
  void updateBoot();

  // Tests shorten the wait for the module's restart.
  void setUpdateOptions(const ModuleUpdateOptions& options) { options_ = options; }
  // What stops a programming between blocks (nothing: it runs to its end).
  void setStop(ModuleFlashStopFn stop) { stop_ = std::move(stop); }

  void reject() override;

 signals:
  // A programming starts (true) or has ended (false): the main window's polling waits.
  void pollingPaused(bool paused);

 protected:
  ModuleWindow(AppState& state, ModuleKind kind, QWidget* parent);
  // After the form is set up: finds the controls and connects the buttons.
  void wire();
  void closeEvent(QCloseEvent* event) override;

  void message(const QString& text, PromptIcon icon);
  bool confirm(const QString& question);
  // Shows a reading in the fields; one that stopped says why.
  void showReading(const ModuleReading& reading);
  const ModuleReading& lastReading() const { return reading_; }

  virtual QString firmwareFilter() const = 0;
  virtual QString selectedFirmwareFilter() const { return QString(); }
  virtual QString bootFilter() const { return QStringLiteral("Boot Files (*.bin)"); }

  AppState& state_;

 private:
  struct Bar {
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QLabel* time = nullptr;
    QPushButton* button = nullptr;
  };
  void runUpdate(bool boot);
  void setBusy(bool busy, const Bar& bar);
  QLineEdit* edit(const char* name) const;

  ModuleKind kind_;
  ModuleUpdateOptions options_;
  ModuleFlashStopFn stop_;
  ModuleReading reading_;
  bool readCompleted_ = false;
  bool busy_ = false;
  Bar firmwareBar_;
  Bar bootBar_;
};

}  // namespace tessar
