// A Modbus master of a fresh AppState talking to the simulated drive bus over a real
// pseudo-terminal (and, for the TCP tests, a loopback socket).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "sim/Simulator.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {

// Replaces every log time stamp ("[   123]") by "[T]".
std::string MaskLogStamps(const std::string& text);
// True when a line starts with a time stamp of exactly `width` characters followed by `rest`.
bool HasStampedLine(const std::string& text, size_t width, const std::string& rest);

class MasterFixture : public ::testing::Test {
 protected:
  // Starts the simulator (nodes 1 and 5) and opens the link on its pseudo-terminal.
  void SetUp() override;
  void TearDown() override;

  void startSimulator(sim::SimulatorOptions options);
  // Switches the settings to Modbus TCP on the simulator's port and reopens the link.
  void useTcp();

  ModbusMaster& master() { return state->master; }
  LinkState& link() { return state->link; }
  sim::RegisterBank& bank(int node = 1) { return simulator->bank(node); }
  sim::FaultInjector& faults() { return simulator->faults(); }

  // Bytes that the simulated line sends unasked, waiting on our side of the line when this
  // returns, however busy the machine is.
  void sendUnasked(const std::vector<uint8_t>& bytes);

  // Starts the communication log in a temporary file.
  void startLog();
  // The log so far, with every time stamp replaced by [T] and carriage returns kept.
  std::string logText() const;

  std::unique_ptr<sim::Simulator> simulator;
  std::unique_ptr<AppState> state;
  ScriptedPrompter* prompter = nullptr;
  std::filesystem::path tempDir;
};

}  // namespace tessar::testing
