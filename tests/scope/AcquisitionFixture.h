// A simulated Varello drive on a real pseudo-terminal at 115200 baud, running on the real
// clock (its sampling block fills every 4 ms as a drive's does), with the program's state
// and a scripted prompter.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

inline constexpr int kScopeNode = 3;

class AcquisitionFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-scope"); }
  void TearDown() override {
    stopProgram();
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }
  // The owner of the engine goes before the link it uses.
  virtual void stopProgram() {
    if (state) state->master.CloseLink();
    state.reset();
  }

  // `openProgram` false leaves the port to another user (the command line).
  // `lineBaud` gives the drive a UART rate of its own: it answers only while the line runs at
  // that rate.
  void start(std::optional<uint16_t> firmware = std::nullopt, bool openProgram = true,
             uint32_t lineBaud = 0) {
    sim::DriveSetup drive;
    drive.baud = lineBaud;
    drive.node = kScopeNode;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.firmware = firmware;
    drive.oscillate = !capping;
    drive.capping = capping;
    drive.nanSpeedEvery = nanSpeedEvery;
    sim::SimulatorOptions options;
    options.drives = {drive};
    options.nodes = banks;
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    if (!openProgram) return;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kScopeNode;
  }

  sim::DriveModel& drive() { return *simulator->drive(kScopeNode); }

  // Every request from now on goes unanswered.
  void silenceDrive() {
    sim::Fault drop;
    drop.kind = sim::FaultKind::Drop;
    simulator->faults().injectNext(drop, 1000);
  }

  std::filesystem::path dir;
  // Set before start(): every Nth sample of the drive has an actual speed that is no number.
  int nanSpeedEvery = 0;
  // Set before start(): the drive runs the capping program; register banks at these nodes.
  bool capping = false;
  std::vector<int> banks;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
};

}  // namespace tessar::testing
