// The motor of a simulated drive as its registers drive it: the master register enables it
// (and resets the alarms), direct commands (Par1, Par2, CMD) start and stop moves at once or
// arm them for a SYNC (Motor_SYNC) or a trigger, homing runs to a switch one revolution away
// and starts the position counter again from the homing preset, and the actual position,
// velocity and current follow the motion. The profile's speed, ramp and current objects are
// read as the drive runs, so a new value counts from the next move on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sim/DriveBehaviour.h"
#include "sim/DriveProfile.h"
#include "sim/DriveStatus.h"
#include "sim/Motion.h"

namespace sim {

class MotorControl : public DriveBehaviour {
 public:
  // `cells` is the map of what runs, which the objects are read from; `alarm` tells the
  // alarm latched (0: none), `resetAlarms` resets them.
  MotorControl(const DriveProfile& profile, Motion& motion, const RegisterMap& cells,
               std::function<uint8_t()> alarm, std::function<void()> resetAlarms);

  // The motor ran on: a homing run that came to rest found its switch.
  void advanced();
  // The current the motor draws now (0 when it is not driven), as the sampler measures it.
  double sampledCurrent() const;
  // An alarm stops the motor and drops what was armed.
  void stopForAlarm();
  // What the drive's status shows of the motor.
  DriveStatus::Motor status() const;

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;
  void restart() override;

 private:
  // Where an object of the profile's table sits; reg < 0 when the table has no such object.
  struct ObjectRef {
    int reg = -1;
    int words = 1;
    explicit operator bool() const { return reg >= 0; }
  };
  // A SYNC or trigger command waiting for its signal.
  struct ArmedCommand {
    bool move = false;
    uint16_t code = 0;  // the plain code (the SYNC or trigger offset taken off)
    int32_t parameter = 0;
  };

  ObjectRef object(const char* name) const;
  uint32_t objectValue(ObjectRef ref) const;
  static void setObject(RegisterMap& map, ObjectRef ref, uint32_t value);
  MotionRamps ramps() const;
  bool enabled() const;
  bool driven() const;
  void directCommand(uint16_t command);
  void runCommand(bool move, uint16_t code, int32_t parameter);
  void fireSync();

  const DriveProfile& profile_;
  Motion& motion_;
  const RegisterMap& cells_;
  std::function<uint8_t()> alarm_;
  std::function<void()> resetAlarms_;

  ObjectRef position_, velocity_, current_, minCurrent_, maxCurrent_, boostCurrent_;
  ObjectRef minVelocity_, maxVelocity_, profileVelocity_, acceleration_, deceleration_;
  ObjectRef stepAngle_, stepsPerRevolution_, master_, par1_, par2_, command_, motorSync_;
  ObjectRef stallAngle_, homingPreset_, i2tActual_;

  bool homing_ = false;
  bool notExecuted_ = false;
  std::optional<ArmedCommand> syncArmed_;
  std::optional<ArmedCommand> triggerArmed_;
};

}  // namespace sim
