// The records a drive keeps about its own life beyond the working-parameters block: the
// per-alarm counters (0x42B0), the E²PROM and serial-memory error counters with the E²PROM
// domain-error set (0x42D0), the communication counters (0x42E0), the identity written in
// production (product code 0x40B4, revision number 0x40B6), and on a Varello drive the motor
// type (0x40BE), which takes a new type only with the motor-type guard byte in its high byte.
// The telemetry command (2195 at 0x4201) clears the counters. Each kind of drive starts with
// counters of its own, as a drive from the field would.
#pragma once

#include <array>
#include <cstdint>

#include "sim/DriveBehaviour.h"
#include "sim/DriveProfile.h"

namespace sim {

// The guard byte the simulated drives expect, unless the drive's description sets another.
inline constexpr uint8_t kDefaultMotorTypeGuard = 0x5A;

class Telemetry : public DriveBehaviour {
 public:
  struct Block {
    uint16_t address;
    uint16_t words;
  };
  static constexpr Block kAlarmBlock{0x42B0, 23};
  static constexpr Block kPeripheralBlock{0x42D0, 12};
  static constexpr Block kCommBlock{0x42E0, 6};
  static constexpr Block kBlocks[] = {kAlarmBlock, kPeripheralBlock, kCommBlock};
  static constexpr uint16_t kProductIdRegister = 0x40B4;
  static constexpr uint16_t kRevisionRegister = 0x40B6;
  static constexpr uint16_t kMotorTypeRegister = 0x40BE;

  Telemetry(DriveProfileId profile, bool varello, uint8_t motorTypeGuard);

  bool hasMotorType() const { return varello_; }
  uint32_t productId() const { return productId_; }
  // Another board version (the product id's low byte); before the map is built.
  void setBoardVersion(uint8_t version) { productId_ = (productId_ & 0xFFFFFF00u) | version; }
  uint32_t revisionNumber() const { return revision_; }
  uint8_t motorType() const { return motorType_; }

  // The register at `address` of one of the blocks, as the drive lays it out (each word a
  // little-endian image); 0 outside them.
  uint16_t word(uint16_t address) const;

  // One request received and answered.
  void countRequest();
  // True when `value` is a motor-type write the drive takes: the guard byte above a known type.
  bool acceptsMotorType(uint16_t value) const;
  void setMotorType(uint16_t value) { motorType_ = static_cast<uint8_t>(value & 0xFF); }
  // The telemetry command: every counter back to 0.
  void reset();

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;

 private:
  bool varello_;
  uint8_t guard_;
  uint32_t productId_;
  uint32_t revision_;
  uint8_t motorType_ = 2;  // BLAC
  std::array<uint16_t, 23> alarms_{};
  std::array<uint16_t, 12> peripherals_{};
  std::array<uint16_t, 6> comm_{};
};

}  // namespace sim
