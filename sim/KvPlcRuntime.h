// A Varello drive that runs a kvPLC application (app=kvplc): on top of the program-block and
// project-name registers, the runtime's own registers (its master register at 0x5984 that
// stops and starts the PLC, program counter and context at 0x5980/0x5981, the real-time
// modules switch at 0x2207), all 128 integer user variables at 0..0xFF beside the float ones
// at 0x100..0x1FF, and the behaviour a download meets:
//
// - the program blocks are taken in order only: the block pointer 0 starts a new program,
//   and a block whose pointer is not the next one is refused (exception 03);
// - the program is kept in the drive's memory as it arrives (and in --state);
// - after the store command the drive is busy for a while: bit 2 of 0x1206 is set;
// - the reset command (3200) restarts the PLC, which runs when it has a program;
// - while the PLC runs, the four monitor variables (User_Long_Var[124..127]) move.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/KvPlcRegisters.h"

namespace sim {

class KvPlcRuntime : public KvPlcRegisters {
 public:
  static constexpr int kMasterRegister = 0x5984;
  static constexpr int kProgramCounterRegister = 0x5980;
  static constexpr int kContextRegister = 0x5981;
  static constexpr int kRealTimeModulesRegister = 0x2207;
  static constexpr int kDriveRegisterExtended = 0x1206;
  static constexpr uint16_t kBusyBit = 1u << 2;
  static constexpr int kMaxBlocks = 128;
  static constexpr size_t kBlockBytes = 64;
  // User_Long_Var[124..127]: current speed, target speed, target position, current position.
  static constexpr int kCurrentSpeedRegister = 248;
  static constexpr int kTargetSpeedRegister = 250;
  static constexpr int kTargetPositionRegister = 252;
  static constexpr int kCurrentPositionRegister = 254;

  // `changed` is called when the kept program changes; `busy` is how long the drive stays
  // busy after the store command.
  KvPlcRuntime(std::chrono::milliseconds busy, std::function<void()> changed)
      : busy_(busy), changed_(std::move(changed)) {}

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;
  void restart() override;

  // The store command reached the drive.
  void stored() { busyPending_ = true; }
  // The program the drive keeps, and the one it takes from the state file.
  const std::vector<uint8_t>& program() const { return program_; }
  void loadProgram(std::vector<uint8_t> program);
  bool running() const { return running_; }

 private:
  std::chrono::milliseconds busy_;
  std::function<void()> changed_;
  std::vector<uint8_t> program_;
  int nextBlock_ = 0;
  bool running_ = false;
  bool busyPending_ = false;
  double busyUntil_ = -1;
  double uptime_ = 0;
  double runStart_ = 0;
};

}  // namespace sim
