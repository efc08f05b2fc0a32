// The capping program that some Varello drives run: it screws a cap on a container. Its
// parameters are the drive's user variables (currents at 0..4, speeds at 6..10, the torque
// masks at 16..18, the cap turns at 20..22, the stop delay at 26, the motor's holding torque
// and rated current at 28 and 32, the settings word at 34 and the analog-input scaling at
// 36..42 and 46..52); a factory capper comes with values that make a cycle worth watching.
//
// Start_Stop_Cycle (User_Long_Var[12], register 24) runs the cycle while it is not 0, one cap
// after another; 0 stops the motor at once. A cycle goes through its phases (register 30):
// 1 fast approach at Fast_Speed up to Mask_Torque_1, 2 slow approach at Slow_Speed up to
// Mask_Torque_2, 3 torque build-up at Stop_Speed while the current climbs to the limit (or the
// cap reaches Max_Cap_Turns), 4 stop for Delay_xStop_Motor, 5 return of Ret_Cap_Turns at the
// fast speed backwards, 6 a pause before the next cap; 0 is idle. With settings bits 3..5 on
// item 1 the fast speed comes from analog input 0, with bits 6..8 on item 1 the current limit
// from analog input 1, each scaled from its mV span to its output span (registers 44 and 54
// show the results). The debug floats follow the motor: cap degrees (0x0100, 0.1 degree),
// speed (0x0102, 0.1 RPM), Irms (0x0106, mA), Kt (0x011C) and torque (0x011E, Nm).
//
// Every 2 ms the drive takes a record (reference and actual speed and current, the phase, the
// cap degrees, reference and actual position in 0.1 degree) into a buffer of four; a read of
// the 49 registers at 0x2440 returns the buffer (four 24-byte records, little-endian, then the
// count) and empties it; a record that finds the buffer full pushes the oldest one out. The
// drive counts every record it takes, so that a test or a benchmark knows what was missed.
#pragma once

#include <cstdint>
#include <deque>

#include "sim/DriveBehaviour.h"

namespace sim {

class CappingApp : public DriveBehaviour {
 public:
  static constexpr uint16_t kBlockRegister = 0x2440;
  static constexpr uint16_t kBlockWords = 49;
  static constexpr int kRecordBytes = 24;
  static constexpr int kBufferRecords = 4;
  static constexpr double kRecordSeconds = 0.002;
  // The voltages the simulated analog inputs carry.
  static constexpr int32_t kAnalogIn0Mv = 6000;
  static constexpr int32_t kAnalogIn1Mv = 3000;

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t read(RegisterMap& map, uint16_t address, uint16_t count) override;
  void written(RegisterMap& map, const RegisterWrite& write) override;
  void restart() override;

  int phase() const { return phase_; }
  // Records taken since the drive started.
  uint64_t produced() const { return produced_; }
  // Cycles finished since the drive started.
  uint64_t cycles() const { return cycles_; }
  // The records a recording missed: taken by the drive after its first read of the block
  // since markReads() and pushed out of the buffer, unread, before its latest read.
  void markReads() { readSince_ = false; }
  uint64_t missedBetweenReads() const { return readSince_ ? droppedAtLast_ - droppedAtFirst_ : 0; }

 private:
  struct Record {
    float refSpeed, realSpeed;
    uint16_t refCurrent, realCurrent, phase, free;
    int32_t refPosition, realPosition;
  };
  void step(const RegisterMap& map);
  void publish(RegisterMap& map) const;

  double lastUptime_ = -1;
  double pending_ = 0;  // seconds since the last record
  bool run_ = false;
  int phase_ = 0;
  double phaseTime_ = 0;                   // s in this phase
  double capDegrees_ = 0;                  // 0.1 degree, since the cycle began
  double returned_ = 0;                    // 0.1 degree turned back in phase 5
  double refSpeed_ = 0, speed_ = 0;        // RPM
  double refCurrent_ = 0, current_ = 0;    // mA
  double refPosition_ = 0, position_ = 0;  // 0.1 degree
  double ripple_ = 0;
  int32_t an0Out_ = 0, an1Out_ = 0;
  uint64_t produced_ = 0;
  uint64_t dropped_ = 0;  // pushed out of the buffer unread
  bool readSince_ = false;
  uint64_t droppedAtFirst_ = 0;
  uint64_t droppedAtLast_ = 0;
  uint64_t cycles_ = 0;
  std::deque<Record> buffer_;
};

}  // namespace sim
