// A simulated Varello drive on a real pseudo-terminal, connected as the main window connects
// it, with a scripted prompter; its clock stands still unless a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

inline constexpr int kDsp402Node = 1;

class Dsp402Fixture : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-dsp402"); }
  void TearDown() override {
    if (state) {
      state->master.CloseLog();
      state->master.CloseLink();
    }
    state.reset();
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }

  void start(sim::DriveProfileId profile = sim::DriveProfileId::VarelloV2, uint16_t fault = 0) {
    sim::DriveSetup drive;
    drive.node = kDsp402Node;
    drive.profile = profile;
    drive.cia402Fault = fault;
    sim::SimulatorOptions options;
    options.drives = {drive};
    options.clock = [this] { return now.load(); };
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kDsp402Node;
    const ConnectOutcome outcome = ConnectDrive(*state, kDsp402Node);
    ASSERT_TRUE(outcome.connected) << outcome.error;
  }

  sim::DriveModel& drive() { return *simulator->drive(kDsp402Node); }

  // The next `count` requests are refused with exception 04, after `pass` that are answered.
  void refuseAfter(int pass, int count) {
    state->link.SingleAttempt = true;
    sim::Fault none;
    sim::Fault refuse;
    refuse.kind = sim::FaultKind::Exception;
    if (pass > 0) simulator->faults().injectNext(none, pass);
    simulator->faults().appendNext(refuse, count);
  }

  std::atomic<sim::DriveModel::Clock::time_point> now{sim::DriveModel::Clock::now()};
  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
};

}  // namespace tessar::testing
