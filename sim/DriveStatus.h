// The status of a simulated drive as a master reads it: the status word (0x4000, and the
// second one where the drive has it), the drive register with its extended form, the error
// register and the error code. An alarm latches its bits in the status word and the error
// register (boards have their thermal and current protection bits the other way round) and
// its code in the error code until the alarms are reset; the drive register shows what the
// motor does next to the latched protection.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/DriveBehaviour.h"
#include "sim/DriveProfile.h"

namespace sim {

class DriveStatus : public DriveBehaviour {
 public:
  // What the motor does, as the status shows it.
  struct Motor {
    bool enabled = false;
    bool moving = false;
    bool backward = false;
    bool targetReached = false;
    bool notExecuted = false;
    bool syncArmed = false;
    bool startTriggerArmed = false;
    bool stopTriggerArmed = false;
    bool stallCheck = false;  // a stall angle is set
  };

  DriveStatus(const DriveProfile& profile, std::function<Motor()> motor);

  // The last error latched, 0 when none.
  uint8_t alarm() const { return alarm_; }
  // Latches an alarm; the error code goes into `map` when it is the application's (nullptr
  // while the boot loader runs).
  void raise(uint8_t errorCode, RegisterMap* map);
  // The alarm reset: nothing latched any more.
  void clear(RegisterMap* map);

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;

 private:
  // Where an object sits; reg < 0 when the drive has no such object.
  struct Place {
    int reg = -1;
    int words = 1;
  };

  uint16_t driveRegister(const Motor& motor) const;
  static void put(RegisterMap& map, Place place, uint32_t value);

  const DriveProfile& profile_;
  std::function<Motor()> motor_;
  Place driveRegister_, driveRegisterExt_, errorRegister_, errorCode_;
  uint8_t alarm_ = 0;
  uint16_t alarmStatus_ = 0;  // its bits in the status word
  uint8_t errorBits_ = 0;     // and in the error register
};

}  // namespace sim
