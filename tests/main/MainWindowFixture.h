// The main window of a fresh AppState, on a simulated bus of drives over a real
// pseudo-terminal, with the settings in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppState.h"
#include "main/TForm1.h"
#include "main/TFormEnumerateComPort.h"
#include "main/TSetup.h"
#include "sim/Simulator.h"
#include "support/CommLogFrames.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the simulator with these drives (a Varello V2 drive at node 1 by default) and
  // opens the link to it.
  void startBus(std::vector<sim::DriveSetup> drives);
  // A new program on the same settings folder and bus, as after a restart.
  void restartProgram();
  // The main window as the start-up shows it.
  void showMainWindow();

  template <typename T>
  T* control(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString field(const char* name) { return control<QLineEdit>(name)->text(); }
  QListView* watchBox() { return control<QListView>("Lista_Mon"); }
  // What the watch box shows on line i, and its number of lines.
  QString watchLine(int i);
  int watchCount() { return watchBox()->model()->rowCount(); }
  // Selects line i of the watch box as a click does (-1: no line selected).
  void selectWatchLine(int i);
  QSpinBox* nodeBox() { return control<QSpinBox>("SpinNodeId"); }
  QPushButton* connectButton() { return control<QPushButton>("ButtonConnect"); }
  QAction* action(const char* name) { return control<QAction>(name); }
  sim::FaultInjector& faults() { return simulator->faults(); }

  // Connects through the button; true when the drive was identified.
  bool connectAt(int node);
  // Adds a watch-list line for the register and rebuilds the list.
  void watch(int reg);
  // Waits until a poll is due, ticks, and waits until the poll has been shown.
  void pollNow();
  // The last recorded prompt's text, or "" when none.
  QString lastPrompt() const;

  // The requests that went out, as the communication log recorded them from startLog() on.
  void startLog();
  std::vector<SentFrame> sentFrames();
  // The writes among them, as "REG=VALUE" in hexadecimal, one-word or two-word values.
  std::vector<std::string> sentWrites();

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TFormEnumerateComPort> portList;
  std::unique_ptr<TSetup> setup;
  std::unique_ptr<TForm1> window;
};

}  // namespace tessar::testing
