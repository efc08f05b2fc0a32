// A simulated Varello drive that runs the labelling application, on a real pseudo-terminal,
// connected as the main window connects it, with a scripted prompter and a communication log
// to read the wire back from. The drive's clock stands still unless a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "main/DriveIdentification.h"
#include "motion/IndexedObject.h"
#include "sim/Simulator.h"
#include "support/CommLogFrames.h"
#include "support/ProgramOnSimulator.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {

inline constexpr int kLabellingNode = 1;

class LabellingFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir = MakeTestDir("tessar-labelling"); }
  void TearDown() override {
    if (state) {
      state->master.CloseLog();
      state->master.CloseLink();
    }
    state.reset();
    if (simulator) simulator->stop();
    std::filesystem::remove_all(dir);
  }

  // `code`: the application code of the drive's labelling firmware; nothing: a drive without
  // the application.
  void start(std::optional<uint8_t> code = 96) {
    sim::DriveSetup drive;
    drive.node = kLabellingNode;
    drive.profile = sim::DriveProfileId::VarelloV2;
    drive.labelling = code;
    sim::SimulatorOptions options;
    options.drives = {drive};
    options.clock = [this] { return now.load(); };
    simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    ASSERT_TRUE(simulator->start(&error)) << error;
    ASSERT_NO_FATAL_FAILURE(OpenProgramOn(simulator->ptyPath(), state, prompter));
    state->link.NodeId = kLabellingNode;
    const ConnectOutcome outcome = ConnectDrive(*state, kLabellingNode);
    ASSERT_TRUE(outcome.connected) << outcome.error;
  }

  sim::DriveModel& drive() { return *simulator->drive(kLabellingNode); }

  uint32_t entry(uint16_t index, uint8_t subindex = 0) {
    const auto value = drive().dictionaryEntry(index, subindex);
    EXPECT_TRUE(value.has_value()) << std::hex << index << "." << int{subindex};
    return value.value_or(0);
  }
  // Written through the gateway, as a master writes it.
  void setEntry(uint16_t index, uint8_t subindex, uint32_t value) {
    const uint16_t words[] = {index, subindex, static_cast<uint16_t>(value >> 16),
                              static_cast<uint16_t>(value & 0xFFFF)};
    ASSERT_EQ(drive().writeRegisters(kIndexRegister, 4, words), 0)
        << std::hex << index << "." << int{subindex};
  }

  // The next `count` requests are refused with exception 04, after `pass` that are answered.
  void refuseAfter(int pass, int count) {
    state->link.SingleAttempt = true;
    sim::Fault none;
    sim::Fault refuse;
    refuse.kind = sim::FaultKind::Exception;
    if (pass > 0) simulator->faults().injectNext(none, pass);
    simulator->faults().appendNext(refuse, count);
  }

  void startLog() {
    log = dir / "comm.log";
    ASSERT_TRUE(state->master.OpenLog(log.string()));
  }
  // The entries that the requests since startLog() selected, in order: (index, subindex) of
  // each access, and whether it wrote the value.
  struct Access {
    ObjectAddress address;
    bool write = false;
    bool operator==(const Access& other) const {
      return address.index == other.address.index && address.subindex == other.address.subindex &&
             write == other.write;
    }
  };
  std::vector<Access> accesses() {
    state->master.CloseLog();
    std::vector<Access> out;
    ObjectAddress selected;
    for (const SentFrame& frame : ReadSentFrames(log)) {
      const auto word = [&frame] {
        return static_cast<uint16_t>(frame.data[0] << 8 | frame.data[1]);
      };
      if (frame.reg == kIndexRegister && frame.function != 3) selected.index = word();
      if (frame.reg == kSubindexRegister && frame.function != 3)
        selected.subindex = static_cast<uint8_t>(word());
      if (frame.reg == kIndexedValueRegister) out.push_back({selected, frame.function != 3});
    }
    return out;
  }

  void advance(std::chrono::milliseconds by) { now = now.load() + by; }

  std::atomic<sim::DriveModel::Clock::time_point> now{sim::DriveModel::Clock::now()};
  std::filesystem::path dir;
  std::filesystem::path log;
  std::unique_ptr<sim::Simulator> simulator;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
};

// The entries of the record as the drive's labelling firmware lays them out, each with its
// byte offset: Read All's order.
struct Field {
  int offset;
  uint16_t index;
  uint8_t subindex;
};
// clang-format off
inline const std::vector<Field> kReadAllOrder = {
    {0, 0x2100, 0}, {4, 0x2101, 0}, {8, 0x2102, 0}, {12, 0x2103, 0}, {16, 0x2104, 0},
    {20, 0x2105, 0}, {28, 0x2107, 0}, {40, 0x2117, 0}, {84, 0x2111, 0}, {412, 0x211E, 0},
    {404, 0x211C, 0}, {408, 0x211D, 0}, {400, 0x211B, 0}, {384, 0x2108, 0}, {388, 0x2109, 0},
    {52, 0x2119, 0}, {396, 0x211A, 0}, {392, 0x210F, 0}, {48, 0x2118, 0}, {416, 0x2106, 0},
    {88, 0x2112, 0}, {68, 0x2113, 0}, {72, 0x2114, 0}, {76, 0x2115, 0}, {80, 0x2116, 0},
    {44, 0x211F, 0}, {60, 0x210C, 0}, {64, 0x210D, 0}, {332, 0x210E, 0}, {180, 0x2120, 0},
    {184, 0x2121, 0}, {188, 0x2122, 0}, {192, 0x2125, 0}, {196, 0x2126, 0}, {200, 0x2127, 0},
    {204, 0x2128, 0}, {208, 0x2129, 0}, {212, 0x212F, 0}, {232, 0x212A, 0}, {236, 0x212B, 0},
    {240, 0x212C, 0}, {244, 0x212D, 0}, {248, 0x212E, 0}, {376, 0x2123, 0}, {380, 0x2124, 0},
    {220, 0x210B, 0}, {228, 0x2110, 0}, {372, 0x210A, 0},
    {340, 0x3011, 1}, {344, 0x3011, 2}, {348, 0x3011, 3}, {352, 0x3011, 4},
    {356, 0x3012, 1}, {360, 0x3012, 2}, {364, 0x3012, 3}, {368, 0x3012, 4},
    {420, 0x3013, 1}, {424, 0x3013, 2}, {428, 0x3013, 3}, {432, 0x3013, 4},
    {436, 0x3014, 1}, {440, 0x3014, 2}, {444, 0x3014, 3}, {448, 0x3014, 4},
};
inline const std::vector<uint16_t> kWriteAllIndexes = {
    0x2100, 0x2101, 0x2102, 0x2103, 0x2104, 0x2105, 0x2107, 0x2117, 0x211C, 0x211D, 0x2111,
    0x211B, 0x2119, 0x211A, 0x210F, 0x2118, 0x2106, 0x2112, 0x2113, 0x2114, 0x2115, 0x2116,
    0x211F, 0x210C, 0x210D, 0x210E, 0x2120, 0x2121, 0x2122, 0x2125, 0x2126, 0x2127, 0x2128,
    0x2129, 0x212F, 0x212A, 0x212B, 0x212C, 0x212D, 0x212E, 0x2123, 0x2124, 0x210B, 0x2110,
    0x210A};
// clang-format on

}  // namespace tessar::testing
