/*
 * Builds and tears down the main window test environment. SetUp gives each test its own folder and
 * points the XDG config and runtime directories into it, so the program's settings land there.
 * startBus starts the simulator and then restartProgram, which builds an AppState with a scripted
 * prompter, opens the link to the simulator's pseudo-terminal, and creates the port list, setup
 * and main window in that order. The helpers drive the window by hand: polls ticked on demand,
 * watch lines appended directly, and sent frames read back from the communication log.
 */
#include "MainWindowFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "comm/TickCount.h"
#include "support/CommLogFrames.h"
#include "support/TempDir.h"

namespace tessar::testing {

void MainWindowFixture::SetUp() {
  dir = MakeTestDir("tessar-main");
  std::filesystem::create_directories(dir / "runtime");
  // The last argument, 1, overwrites any value from the user's environment.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
}

void MainWindowFixture::TearDown() {
  // Objects are released in the reverse order of their creation: the window refers to setup and
  // state, and setup refers to the port list.
  window.reset();
  setup.reset();
  portList.reset();
  // state is null when startBus failed before restartProgram ran.
  if (state) {
    state->master.CloseLink();
    state->master.CloseLog();
  }
  state.reset();
  if (simulator) simulator->stop();
  // The error_code overload keeps a failed removal from throwing in TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void MainWindowFixture::startBus(std::vector<sim::DriveSetup> drives) {
  sim::SimulatorOptions options;
  options.drives = std::move(drives);
  for (sim::DriveSetup& drive : options.drives) {
    // Quick resets and stores keep the tests short; the program's waits are scaled too.
    drive.resetTime = std::chrono::milliseconds(50);
    drive.storeTime = std::chrono::milliseconds(10);
  }
  simulator = std::make_unique<sim::Simulator>(options);
  std::string error;
  // A failed ASSERT only returns from this helper, so restartProgram is skipped.
  ASSERT_TRUE(simulator->start(&error)) << error;
  restartProgram();
}

void MainWindowFixture::restartProgram() {
  window.reset();
  setup.reset();
  portList.reset();
  // The old link is closed before the new AppState opens the same pseudo-terminal.
  if (state) state->master.CloseLink();

  auto owned = std::make_unique<ScriptedPrompter>();
  prompter = owned.get();
  state = std::make_unique<AppState>(std::move(owned));
  LoadCommSettings(state->settings, CommSettingsPath());
  state->settings.baudIndex = 7;  // 115200
  std::string pathError;
  ASSERT_TRUE(StoreSerialDevicePath(state->settings, simulator->ptyPath(), &pathError))
      << pathError;
  // Short time-outs make a silent node cost 300 ms per try.
  state->link.FirstByteTimeoutMs = 300;
  state->link.InterByteTimeoutMs = 50;
  // Scale 0 makes the program's waits take no time.
  state->delays.setScale(0);
  ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();

  portList = std::make_unique<TFormEnumerateComPort>();
  setup = std::make_unique<TSetup>(*state, *portList);
  window = std::make_unique<TForm1>(*state, *setup);
}

void MainWindowFixture::showMainWindow() {
  window->show();
  window->pollTimer().stop();  // the tests tick by hand
}

bool MainWindowFixture::connectAt(int node) {
  nodeBox()->setValue(node);
  connectButton()->click();
  return state->link.DriveConnected;
}

void MainWindowFixture::watch(int reg) {
  const int index = state->objects.FindObject(reg);
  // std::hex makes a failure show the register in hexadecimal.
  ASSERT_GE(index, 0) << std::hex << reg;
  ASSERT_TRUE(state->watchList.append(WatchList::NewLine(state->objects, index)));
  state->watchList.rebuild(state->objects);
}

QString MainWindowFixture::watchLine(int i) {
  QAbstractItemModel* model = watchBox()->model();
  EXPECT_LT(i, model->rowCount());
  return model->data(model->index(i, 0)).toString();
}

void MainWindowFixture::selectWatchLine(int i) {
  QItemSelectionModel* selection = watchBox()->selectionModel();
  if (i < 0) {
    selection->clearSelection();
    // NoUpdate clears the current index without selecting anything.
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  selection->setCurrentIndex(watchBox()->model()->index(i, 0), QItemSelectionModel::ClearAndSelect);
}

void MainWindowFixture::pollNow() {
  // A poll starts at most every 500 ms.
  const int64_t wait = window->nextPollMs() - TickCountMs();
  // Sleeping until 1 ms past the due time makes pollTick start a real poll instead of only
  // refreshing the counters. waitForPoll then waits until the poll has finished and been shown.
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait + 1));
  window->pollTick();
  window->waitForPoll();
}

void MainWindowFixture::startLog() {
  ASSERT_TRUE(state->master.OpenLog((dir / "comm.log").string()));
}

std::vector<SentFrame> MainWindowFixture::sentFrames() {
  // Closing the log lets the file hold everything sent so far before it is read. It is opened
  // again at once so recording goes on.
  state->master.CloseLog();
  std::vector<SentFrame> frames = ReadSentFrames(dir / "comm.log");
  startLog();
  return frames;
}

std::vector<std::string> MainWindowFixture::sentWrites() {
  std::vector<std::string> writes;
  for (const SentFrame& frame : sentFrames()) {
    // 0x10 and 0x06 are the Modbus function codes for writing multiple registers and a single
    // register.
    if (frame.function == 0x10 || frame.function == 0x06) writes.push_back(WriteText(frame));
  }
  return writes;
}

QString MainWindowFixture::lastPrompt() const {
  return prompter->records().empty() ? QString() : prompter->records().back().text;
}

}  // namespace tessar::testing
