// tessar-monitor: start-up. Every window is made once, hidden; the setup dialog comes first
// ("&Exit" there ends the program, "&Start" opens the chosen channel), then the main window
// runs until it is closed. Closing it stores the node id and the object table in the
// settings.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "ProgramVersion.h"
#include "app/AppState.h"
#include "main/SettingsPrivacy.h"
#include "main/TForm1.h"
#include "main/TFormEnumerateComPort.h"
#include "main/TSetup.h"
#include "ui/QtPrompter.h"

int main(int argc, char** argv) {
  // Answered before any window system is needed, so that it works from any shell.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tessar-monitor %s\n", tessar::kProgramVersionText);
      return 0;
    }
  }
  QApplication application(argc, argv);
  // Numbers in files, drive values and typed values always use a decimal point, whatever the
  // desktop's language (the application object takes the environment's locale).
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Tessar Drives Modbus Monitor");
  QApplication::setApplicationVersion(tessar::kProgramVersion);
  // The desktop entry the package installs, so that a dock shows the window under its icon.
  QGuiApplication::setDesktopFileName("example.tessar.monitor");

  tessar::AppState state(std::make_unique<tessar::QtPrompter>());
  tessar::CheckSettingsPrivacy(state.prompter(), tessar::ProgramSettingsPath());

  tessar::TFormEnumerateComPort portList;
  tessar::TSetup setup(state, portList);
  tessar::TForm1 mainWindow(state, setup);

  if (setup.exec() != QDialog::Accepted) return 0;
  mainWindow.show();
  const int status = application.exec();

  state.master.CloseLog();
  state.master.CloseLink();
  return status;
}
