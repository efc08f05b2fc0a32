// The I2C device behind a Varello drive (a small stepper controller of its own), reached
// through the drive's registers 0x3000..0x3050: each command has a register whose record
// carries the command's code, and the device refuses a record whose code is not that
// register's. The motor runs between Mot_On and Mot_Off: the status shows it and its
// direction, the step counter counts, the sensor toggles and the foil counter counts the
// labels going past. The currents word shows the idle, run and boost currents set.
//
// A firmware download starts with 0x0055 at 0x3022; each S-record line then comes as the
// text of one write at 0x3F00 (two characters a register, the first one high). Records are
// kept in the order they came; one before the start command is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/DriveBehaviour.h"

namespace sim {

class I2cDevice : public DriveBehaviour {
 public:
  static constexpr uint16_t kIdentity = 0x1207;  // firmware 12H, device type 07H
  static constexpr uint16_t kRevision = 3;
  static constexpr double kStepsPerSecond = 200;
  static constexpr int kStepsPerLabel = 50;
  static constexpr uint16_t kStatusRunning = 0x0001;
  static constexpr uint16_t kStatusBackward = 0x0002;
  static constexpr uint16_t kStatusPowerOff = 0x0004;

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;
  void restart() override;

  const std::vector<std::string>& records() const { return records_; }
  bool downloadStarted() const { return downloading_; }

 private:
  void runUntil(double uptime);

  double now_ = 0;
  double steps_ = 0;
  bool running_ = false;
  bool backward_ = false;
  bool powerOff_ = false;
  bool downloading_ = false;
  std::vector<std::string> records_;
};

}  // namespace sim
