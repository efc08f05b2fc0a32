// A simulated drive on a real pseudo-terminal, identified as the main window identifies it,
// with the configuration window open on it and a scripted prompter. The drive can refuse or
// clamp chosen registers.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "config/TConfig_Drv.h"
#include "main/DriveIdentification.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

// This is the node given to the simulated drive, the link's NodeId and ConnectDrive.
inline constexpr int kConfigNode = 1;
// A node where nothing answers.
inline constexpr int kAbsentNode = 9;

// SetUp only makes a temp directory. Each test calls start() before anything that uses state,
// simulator or drive(). It calls open() after start(), since open() builds the window over *state.
class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-config"); }
  // Teardown runs in this order: the window built over *state goes first, then the program closes
  // its log and link, then the state is freed. Only after that is the simulator stopped and the
  // directory removed.
  void TearDown() override {
    window.reset();
    if (state) {
      state->master.CloseLog();
      state->master.CloseLink();
    }
    state.reset();
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }

  // The fixture runs a single drive at kConfigNode. The refused registers and clamp ranges are
  // passed straight to the simulator.
  void start(sim::DriveProfileId profile = sim::DriveProfileId::VarelloV2,
             std::vector<uint16_t> refused = {}, std::vector<sim::ClampRange> clamps = {}) {
    sim::DriveSetup drive;
    drive.node = kConfigNode;
    drive.profile = profile;
    drive.storeTime = std::chrono::milliseconds(0);
    drive.refused = std::move(refused);
    drive.clamps = std::move(clamps);
    sim::SimulatorOptions options;
    options.drives = {drive};
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    // An ASSERT here returns only from start(), so callers wrap start() in ASSERT_NO_FATAL_FAILURE
    // to stop the test.
    ASSERT_TRUE(simulator->start(&error)) << error;
    // OpenProgramOn fills state and prompter for the program opened on the pseudo-terminal.
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kConfigNode;
    // A node that does not answer costs one time-out, not three.
    state->link.FirstByteTimeoutMs = 100;
    const ConnectOutcome outcome = ConnectDrive(*state, kConfigNode);
    ASSERT_TRUE(outcome.connected) << outcome.error;
  }

  void open() {
    window = std::make_unique<TConfig_Drv>(*state);
    window->show();
  }

  sim::DriveModel& drive() { return *simulator->drive(kConfigNode); }

  // The value the drive holds, read past the bus.
  uint32_t onDrive(int reg, int words) {
    uint16_t words16[2] = {0, 0};
    EXPECT_EQ(
        drive().readRegisters(static_cast<uint16_t>(reg), static_cast<uint16_t>(words), words16), 0)
        << std::hex << reg;
    return words == 2 ? uint32_t{words16[0]} << 16 | words16[1] : words16[0];
  }
  void putOnDrive(int reg, int words, uint32_t value) {
    // Two-word writes send {high, low}. A one-word write sends only data+1, the low 16 bits, so
    // 70000 would go out as 4464.
    const uint16_t data[2] = {static_cast<uint16_t>(words == 2 ? value >> 16 : value),
                              static_cast<uint16_t>(value)};
    ASSERT_EQ(drive().writeRegisters(static_cast<uint16_t>(reg), static_cast<uint16_t>(words),
                                     words == 2 ? data : data + 1),
              0)
        << std::hex << reg;
  }

  // This is the register's row in the object table. It returns a negative index, and records a
  // failure, when the register is not there.
  int row(int reg) {
    const int index = state->objects.FindObject(reg);
    EXPECT_GE(index, 0) << std::hex << reg;
    return index;
  }
  ObjectValue value(int reg) { return state->objects.objectValue(row(reg)); }
  // Copies the stored ObjectValue, replaces its value and mark, and writes it back, so the other
  // fields stay as they were.
  void set(int reg, int32_t v, bool mark = true) {
    ObjectValue stored = value(reg);
    stored.value = v;
    stored.mark = mark;
    state->objects.setObjectValue(row(reg), stored);
  }
  void clearMarks() {
    for (int i = 0; i < state->objects.rowCount(); ++i) {
      ObjectValue v = state->objects.objectValue(i);
      v.mark = false;
      state->objects.setObjectValue(i, v);
    }
  }

  template <typename T>
  T* get(const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  void click(const char* name) { get<QPushButton>(name)->click(); }
  // The list lines of the rows with this register, in table order.
  std::vector<QListWidgetItem*> linesOf(int reg) {
    // The head is the register as four upper-case hex digits; for example, 0x101A gives "101A".
    // The buffer of 8 holds that and its terminator.
    char head[8];
    std::snprintf(head, sizeof head, "%04X", reg);
    std::vector<QListWidgetItem*> lines;
    // Searches all eight lists in this fixed order, so the lines come back list by list.
    for (const char* name :
         {"Lista", "Lista1", "Lista2", "Lista3", "Lista4", "Lista5", "Lista6", "Lista7"}) {
      auto* list = get<QListWidget>(name);
      for (int n = 0; n < list->count(); ++n)
        if (list->item(n)->text().startsWith(head)) lines.push_back(list->item(n));
    }
    return lines;
  }
  // The first of them, or nothing when no list shows the register.
  QListWidgetItem* lineItem(int reg) {
    const auto lines = linesOf(reg);
    return lines.empty() ? nullptr : lines.front();
  }
  // Its text, or "".
  QString lineOf(int reg) {
    QListWidgetItem* line = lineItem(reg);
    return line != nullptr ? line->text() : QString();
  }
  // The messages shown so far, as "icon|text".
  std::vector<std::string> messages() {
    std::vector<std::string> shown;
    // Only Message prompts are kept, and every one of them is expected to have the "System
    // Message" caption.
    for (const PromptRecord& r : prompter->records()) {
      if (r.kind != PromptKind::Message) continue;
      EXPECT_EQ(r.caption, "System Message");
      shown.push_back(std::to_string(static_cast<int>(r.icon)) + "|" + r.text.toStdString());
    }
    return shown;
  }
  // Builds an expected entry in the same "icon|text" form as messages(), so the two can be
  // compared directly.
  static std::string shown(PromptIcon icon, const std::string& text) {
    return std::to_string(static_cast<int>(icon)) + "|" + text;
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::unique_ptr<TConfig_Drv> window;
};

}  // namespace tessar::testing
