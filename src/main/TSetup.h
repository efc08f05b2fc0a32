// "Setup Serial  Interface": the communication settings. Each showing loads the settings
// file; "&Start" stores what was chosen, saves it, (re)opens the channel and the optional
// communication log; "&Exit" at start-up ends the program.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TSetup;
}

namespace tessar {

class AppState;
class TFormEnumerateComPort;

class TSetup : public QDialog {
  Q_OBJECT

 public:
  TSetup(AppState& state, TFormEnumerateComPort& portList, QWidget* parent = nullptr);
  ~TSetup() override;

  // The main window, once it exists: while it is visible the channel type cannot change,
  // and closing the dialog shows it again.
  void setMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

  // Fills the controls from the settings file, as every showing does.
  void loadControls();
  // The "&Start" and "&Exit" buttons.
  void start();
  void exitSetup();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showChannelGroup();
  void showPortList();
  // The port field's entries: the serial devices of this computer.
  void fillPorts();
  // Shows a device path in the port field: its entry when the list has one.
  void showPort(const QString& path);
  // The path that the port field stands for.
  QString chosenPort() const;
  void showTcpHelp();
  bool mainWindowVisible() const;
  void backToMainWindow();
  void openLogIfAsked();

  AppState& state_;
  TFormEnumerateComPort& portList_;
  QWidget* mainWindow_ = nullptr;
  std::unique_ptr<Ui::TSetup> ui_;
};

}  // namespace tessar
