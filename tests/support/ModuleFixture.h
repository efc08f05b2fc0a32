// A program on the line of a simulated option module at node 128, over a real pseudo-terminal,
// with the module's restart short and real (its clock runs), and helpers that write the
// firmware and boot files the module windows open.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "modules/ModuleUpdate.h"
#include "shared/ModuleRegisters.h"
#include "sim/Simulator.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

// `size` image bytes of a pattern, as a module would take them.
inline std::vector<uint8_t> ModuleImage(size_t size, uint8_t seed = 7) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i)
    image[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return image;
}

// The checksum a module reports for what it received: the 16-bit sum of the whole words.
inline uint16_t ReceivedChecksum(const std::vector<uint8_t>& image) {
  return static_cast<uint16_t>(std::accumulate(
      image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2 * 2), 0u));
}

class ModuleOnSimulator : public ::testing::Test {
 protected:
  void TearDown() override {
    if (state) state->master.CloseLink();
    state.reset();
    if (simulator) simulator->stop();
  }

  // Call inside ASSERT_NO_FATAL_FAILURE.
  void start(sim::ModuleSetup setup, const std::string& stateFile = {}) {
    setup.node = module::kNode;
    if (setup.restartTime == sim::ModuleSetup{}.restartTime)
      setup.restartTime = std::chrono::milliseconds(50);
    sim::SimulatorOptions options;
    options.modules = {setup};
    options.stateFile = stateFile;
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    dir = MakeTestDir("modules");
  }
  void start(sim::ModuleKindId kind) {
    sim::ModuleSetup setup;
    setup.kind = kind;
    start(setup);
  }

  sim::OptionModule& module() { return *simulator->module(module::kNode); }

  std::string path(const std::string& name) const { return (dir / name).string(); }
  QString write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return QString::fromStdString(path(name));
  }
  // A firmware file: the image, its checksum word (little-endian) and the 8-byte tag.
  QString firmwareFile(const std::string& name, const std::vector<uint8_t>& image,
                       const char* tag = "WQF00CM ", std::optional<uint16_t> checksum = {}) const {
    std::vector<uint8_t> bytes = image;
    const uint16_t sum = checksum.value_or(ReceivedChecksum(image));
    bytes.push_back(static_cast<uint8_t>(sum & 0xFF));
    bytes.push_back(static_cast<uint8_t>(sum >> 8));
    bytes.insert(bytes.end(), tag, tag + 8);
    return write(name, bytes);
  }
  // A boot file of `size` bytes with `version` at 0x3FFC when it reaches that far.
  QString bootFile(const std::string& name, size_t size, uint16_t version) const {
    std::vector<uint8_t> bytes = ModuleImage(size, 3);
    if (size >= module::kBootFileVersionOffset + 2) {
      bytes[module::kBootFileVersionOffset] = static_cast<uint8_t>(version & 0xFF);
      bytes[module::kBootFileVersionOffset + 1] = static_cast<uint8_t>(version >> 8);
    }
    return write(name, bytes);
  }

  // Short waits for the module to come back: it restarts in 50 ms.
  ModuleUpdateOptions quick() const {
    ModuleUpdateOptions options;
    options.resetWaitMs = 0;
    options.comeBackMs = 2000;
    return options;
  }

  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::filesystem::path dir;
};

}  // namespace tessar::testing
