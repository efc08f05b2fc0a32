// Simulated drives on a real pseudo-terminal for tessar-cli, with a folder for its files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "support/TempDir.h"

namespace tessar::testing {

class SimulatedBus : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-cli-bus"); }
  void TearDown() override {
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }
  // Call inside ASSERT_NO_FATAL_FAILURE.
  void start(std::vector<sim::DriveSetup> drives) {
    sim::SimulatorOptions options;
    options.drives = std::move(drives);
    start(std::move(options));
  }
  void start(sim::SimulatorOptions options) {
    simulator = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
  }
  // A Varello drive at node 1 that restarts quickly after programming.
  static sim::DriveSetup varello() {
    sim::DriveSetup drive;
    drive.node = 1;
    drive.resetTime = std::chrono::milliseconds(50);
    return drive;
  }
  std::string path(const char* name) const { return (dir / name).string(); }

  std::filesystem::path dir;
  std::unique_ptr<sim::Simulator> simulator;
};

}  // namespace tessar::testing
