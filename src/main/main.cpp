// tessar-monitor: start-up. The setup dialog comes first; "&Exit" there ends the program,
// "&Start" opens the chosen channel.
#include <QApplication>

#include "app/AppState.h"
#include "comm/TFormEnumerateComPort.h"
#include "comm/TSetup.h"
#include "ui/QtPrompter.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Tessar Drives Modbus Monitor");
  QApplication::setApplicationVersion(TESSAR_VERSION);

  tessar::AppState state(std::make_unique<tessar::QtPrompter>());

  // Every window is made once, hidden, and keeps its state between showings.
  tessar::TFormEnumerateComPort portList;
  tessar::TSetup setup(state, portList);

  if (setup.exec() != QDialog::Accepted) return 0;

  // The link is open (or marked unavailable); the windows that use it are built on top
  // of this start-up. The run ends by storing the settings and closing the channel.
  tessar::SaveCommSettings(state.settings, tessar::CommSettingsPath());
  state.master.CloseLog();
  state.master.CloseLink();
  return 0;
}
