// A program on one simulated drive of any profile, behind a real pseudo-terminal and
// identified as the main window's Connect identifies it, with a scripted prompter. The
// drive's clock stands still unless a test moves it; a test may make one register's replies
// go astray.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {

class DriveOnSimulator : public ::testing::Test {
 protected:
  static constexpr int kNode = 3;

  void TearDown() override {
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  // Call inside ASSERT_NO_FATAL_FAILURE.
  void start(sim::DriveSetup drive) {
    drive.node = kNode;
    sim::SimulatorOptions options;
    options.drives = {drive};
    options.clock = [this] { return now.load(); };
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kNode;
    const ConnectOutcome outcome = ConnectDrive(*state, kNode);
    ASSERT_TRUE(outcome.connected) << outcome.error;
  }
  void start(sim::DriveProfileId profile) {
    sim::DriveSetup drive;
    drive.profile = profile;
    start(drive);
  }

  sim::DriveModel& drive() { return *simulator->drive(kNode); }

  uint16_t reg(int address) {
    uint16_t value = 0;
    EXPECT_EQ(drive().readRegisters(static_cast<uint16_t>(address), 1, &value), 0)
        << std::hex << address;
    return value;
  }
  int32_t reg32(int address) {
    return static_cast<int32_t>(uint32_t{reg(address)} << 16 | reg(address + 1));
  }
  void write(int address, uint16_t value) {
    ASSERT_EQ(drive().writeRegisters(static_cast<uint16_t>(address), 1, &value), 0)
        << std::hex << address;
  }
  void write32(int address, uint32_t value) {
    const uint16_t words[2] = {static_cast<uint16_t>(value >> 16),
                               static_cast<uint16_t>(value & 0xFFFF)};
    ASSERT_EQ(drive().writeRegisters(static_cast<uint16_t>(address), 2, words), 0)
        << std::hex << address;
  }

  // Every request that touches `address` goes unanswered, at once (no retries).
  void dropRegister(int address) {
    state->link.SingleAttempt = true;
    sim::Fault drop;
    drop.kind = sim::FaultKind::Drop;
    simulator->faults().setRegisterFault(static_cast<uint16_t>(address), drop);
  }
  void answerAll() { simulator->faults().clear(); }

  void advance(std::chrono::milliseconds by) { now = now.load() + by; }

  std::atomic<sim::DriveModel::Clock::time_point> now{sim::DriveModel::Clock::now()};
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
};

}  // namespace tessar::testing
