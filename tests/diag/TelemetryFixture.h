// A simulated drive on a real pseudo-terminal whose clock stands still (so that its working
// time, temperatures and counters hold still between two reads), connected as the main window
// connects it, with a scripted prompter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/AppState.h"
#include "diag/DriveReport.h"
#include "diag/WorkingParameters.h"
#include "main/DriveIdentification.h"
#include "main/ErrorHistory.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

inline constexpr int kTelemetryNode = 1;

class TelemetryFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-telemetry"); }
  void TearDown() override {
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }

  // Starts the drive and connects to it; `connect` false leaves it unidentified.
  void start(sim::DriveSetup drive, bool connect = true) {
    drive.node = kTelemetryNode;
    sim::SimulatorOptions options;
    options.drives = {drive};
    const auto frozen = sim::DriveModel::Clock::now();
    options.clock = [frozen] { return frozen; };
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kTelemetryNode;
    if (connect) {
      const ConnectOutcome outcome = ConnectDrive(*state, kTelemetryNode);
      ASSERT_TRUE(outcome.connected) << outcome.error;
    }
  }

  static sim::DriveSetup drive(sim::DriveProfileId profile) {
    sim::DriveSetup setup;
    setup.profile = profile;
    return setup;
  }

  // The next `count` requests are refused with exception 04, each answered once.
  void refuseNext(int count) {
    state->link.SingleAttempt = true;
    sim::Fault fault;
    fault.kind = sim::FaultKind::Exception;
    simulator->faults().injectNext(fault, count);
  }

  // The error history as the errors window reads it, absolute times.
  BufferErrorsReader errorReader() {
    return [this]() -> std::optional<std::vector<std::string>> {
      WorkingParameters parameters;
      ReadResult buffer;
      if (ReadWorkingParameters(state->master, kTelemetryNode, state->identity, parameters) != 0 ||
          state->master.ReadNWords(kTelemetryNode, drive::kErrorHistoryRegister,
                                   kErrorHistoryBytes / 2, buffer) != 0) {
        return std::nullopt;
      }
      std::array<uint8_t, kErrorHistoryBytes> bytes{};
      std::copy_n(buffer.bytes.begin(), kErrorHistoryBytes, bytes.begin());
      return ErrorHistoryLines(bytes, parameters.workingSeconds, false);
    };
  }

  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
};

}  // namespace tessar::testing
