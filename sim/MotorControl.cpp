/*
 * Ties a simulated drive's registers to a Motion. build looks up the objects by name in the
 * profile's table and registers the command and computed cells, refresh copies the actual
 * position, velocity and current back into the map, and checkWrite/written turn register writes
 * into enable, alarm reset, position preset and direct commands. A direct command decodes Par1 as
 * a move or stop code and either runs it at once through runCommand or holds it in syncArmed_ or
 * triggerArmed_; a nonzero Motor_SYNC write replays the SYNC one. Until build has run every
 * ObjectRef is empty, so every object reads as 0.
 */
#include "sim/MotorControl.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

// Name under which build claims the cells this class writes or reacts to.
constexpr const char* kOwner = "motor control";
// What checkWrite returns to refuse a write; 0 lets it through.
constexpr uint8_t kIllegalDataValue = 0x03;

// Direct command codes: SYNC and trigger variants are the plain code plus these offsets.
constexpr uint16_t kSyncOffset = 20;
constexpr uint16_t kTriggerOffset = 30;
// Codes Par1 holds when CMD is the move command.
enum MoveCode : uint16_t {
  kFreeForward = 0,
  kFreeBackward = 1,
  kStepsForward = 2,
  kStepsBackward = 3,
  kTarget = 4,
  kStepsAbsolute = 5,
  kHomingForward = 10,
  kHomingBackward = 11,
};
// Codes Par1 holds when CMD is the stop command.
enum StopCode : uint16_t { kStopNoRamp = 0, kStopWithRamp = 1, kStopWithSteps = 2 };

}  // namespace

// Only references are kept to profile, motion and cells, so all three must outlive this object.
MotorControl::MotorControl(const DriveProfile& profile, Motion& motion, const RegisterMap& cells,
                           std::function<uint8_t()> alarm, std::function<void()> resetAlarms)
    : profile_(profile),
      motion_(motion),
      cells_(cells),
      alarm_(std::move(alarm)),
      resetAlarms_(std::move(resetAlarms)) {}

// Linear search by exact name; an empty ObjectRef when the table lacks it, so later reads of that
// object give 0 and writes are dropped.
MotorControl::ObjectRef MotorControl::object(const char* name) const {
  for (const tessar::DriveObject& row :
       tessar::BuiltInObjectTable(profile_.objectTable).objects()) {
    if (std::string_view(row.name) == name) return ObjectRef{row.reg, row.words};
  }
  return {};
}

// Two-word objects are high word first: cells 0x0001 and 0x86A0 give 100000.
uint32_t MotorControl::objectValue(ObjectRef ref) const {
  if (!ref) return 0;
  const auto at = [this](int reg) { return uint32_t{cells_[static_cast<size_t>(reg)].value}; };
  return ref.words == 1 ? at(ref.reg) : at(ref.reg) << 16 | at(ref.reg + 1);
}

// One-word objects keep only the low 16 bits; two-word objects are split high word first, the
// inverse of objectValue.
void MotorControl::setObject(RegisterMap& map, ObjectRef ref, uint32_t value) {
  if (!ref) return;
  if (ref.words == 1) {
    map[static_cast<size_t>(ref.reg)].value = static_cast<uint16_t>(value & 0xFFFF);
    return;
  }
  map[static_cast<size_t>(ref.reg)].value = static_cast<uint16_t>(value >> 16);
  map[static_cast<size_t>(ref.reg) + 1].value = static_cast<uint16_t>(value & 0xFFFF);
}

void MotorControl::build(RegisterMap& map) {
  position_ = object("Position_Actual_Value");
  velocity_ = object("Velocity_Actual_Value");
  current_ = object("Current_Actual_Value");
  minCurrent_ = object("Min_Current");
  maxCurrent_ = object("Max_Current");
  boostCurrent_ = object("Boost_Current");
  minVelocity_ = object("Min_Profile_Velocity");
  maxVelocity_ = object("Max_Profile_Velocity");
  profileVelocity_ = object("Profile_Velocity");
  acceleration_ = object("Profile_Acceleration");
  deceleration_ = object("Profile_Deceleration");
  stepAngle_ = object("Motor_Step_Angle");
  stepsPerRevolution_ = object("Motor_SPR");
  master_ = object("Master_Register");
  par1_ = object("Direct_Command_Par1");
  par2_ = object("Direct_Command_Par2");
  command_ = object("Direct_Command_CMD");
  motorSync_ = object("Motor_SYNC");
  stallAngle_ = object("Motor_Stall_Max_Err_Angle");
  homingPreset_ = object("Homing_Preset_Position");
  i2tActual_ = object("I2T_Current_Actual");

  // Boards keep the direct command block outside their object table: the N682 boards in
  // their 0x31xx range, the others where the drives have it.
  if (!command_) {
    const bool n682 = profile_.n682;
    par1_ = {n682 ? drive::kN682DirectCommandPar1Register : drive::kDirectCommandPar1Register, 1};
    par2_ = {n682 ? drive::kN682DirectCommandPar2Register : drive::kDirectCommandPar2Register, 2};
    command_ = {n682 ? drive::kN682DirectCommandRegister : drive::kDirectCommandRegister, 1};
    // Par2 is two words, so both of its cells are added.
    map.add(par1_.reg, RegisterMap::Kind::Plain);
    map.add(par2_.reg, RegisterMap::Kind::Plain);
    map.add(par2_.reg + 1, RegisterMap::Kind::Plain);
  }
  // CMD is a Command cell whether it came from the table or from the fixed fallback.
  map.add(command_.reg, RegisterMap::Kind::Command);

  // What the drive computes: nobody writes these.
  for (const ObjectRef ref : {velocity_, current_, stepsPerRevolution_, i2tActual_}) {
    if (!ref) continue;
    for (int w = 0; w < ref.words; ++w)
      map.add(ref.reg + w, RegisterMap::Kind::Computed);
  }
  // Each listed object is claimed over all its words; empty refs are skipped.
  for (const ObjectRef ref : {position_, velocity_, current_, stepsPerRevolution_, i2tActual_,
                              master_, par1_, par2_, command_, motorSync_}) {
    if (ref) map.claim(ref.reg, ref.words, kOwner);
  }
}

bool MotorControl::enabled() const {
  return (objectValue(master_) & drive::kMasterMotorEnable) != 0;
}

// The alarm callback is asked on every call, so a newly latched alarm takes effect at once.
bool MotorControl::driven() const {
  return enabled() && alarm_() == 0;
}

// Example: profile velocity 1000, start velocity 200 and a 400 ms ramp give a span of 800 and 800
// * 1000 / 400 = 2000 steps/s².
MotionRamps MotorControl::ramps() const {
  MotionRamps ramps;
  // Read as signed: a negative profile velocity ends as 0, and a maximum of 0 or less sets no cap.
  double velocity = static_cast<int32_t>(objectValue(profileVelocity_));
  const double maximum = static_cast<int32_t>(objectValue(maxVelocity_));
  if (maximum > 0) velocity = std::min(velocity, maximum);
  ramps.velocity = std::max(0.0, velocity);
  ramps.startVelocity = std::min<double>(objectValue(minVelocity_), ramps.velocity);
  // The ramps are the time in ms from the start velocity to the profile velocity.
  const double span = ramps.velocity - ramps.startVelocity;
  // A zero time or zero span gives rate 0, which Motion treats as an instant ramp.
  const auto rate = [span](uint32_t ms) { return ms > 0 && span > 0 ? span * 1000.0 / ms : 0.0; };
  ramps.acceleration = rate(objectValue(acceleration_));
  ramps.deceleration = rate(objectValue(deceleration_));
  return ramps;
}

// Meant to run after each motion advance; homing ends on the first call that finds the motor idle.
void MotorControl::advanced() {
  if (homing_ && !motion_.moving()) {
    // Home found: the position counter starts again from the preset.
    homing_ = false;
    motion_.setPosition(static_cast<int32_t>(objectValue(homingPreset_)));
  }
}

double MotorControl::sampledCurrent() const {
  if (!driven()) return 0.0;
  // Max_Current while moving, with no boost step as in refresh.
  return static_cast<double>(objectValue(motion_.moving() ? maxCurrent_ : minCurrent_));
}

void MotorControl::stopForAlarm() {
  motion_.halt();
  homing_ = false;
  syncArmed_.reset();
  triggerArmed_.reset();
}

DriveStatus::Motor MotorControl::status() const {
  DriveStatus::Motor motor;
  motor.enabled = enabled();
  motor.moving = motion_.moving();
  motor.backward = motion_.direction() < 0;
  motor.targetReached = motion_.targetReached();
  motor.notExecuted = notExecuted_;
  motor.syncArmed = syncArmed_.has_value();
  // One trigger slot: a move armed there shows as a start trigger, a stop as a stop trigger.
  motor.startTriggerArmed = triggerArmed_ && triggerArmed_->move;
  motor.stopTriggerArmed = triggerArmed_ && !triggerArmed_->move;
  motor.stallCheck = objectValue(stallAngle_) != 0;
  return motor;
}

// The position is rounded and cast through int32, so -5 is stored as 0xFFFF, 0xFFFB in a two-word
// object.
void MotorControl::refresh(RegisterMap& map, double /*uptime*/) {
  const bool moving = motion_.moving();
  setObject(map, position_,
            static_cast<uint32_t>(static_cast<int32_t>(std::lround(motion_.position()))));
  setObject(map, velocity_,
            static_cast<uint32_t>(static_cast<int32_t>(std::lround(motion_.velocity()))));
  uint32_t current = 0;
  if (driven()) {
    // Boost while ramping, max while cruising, min at rest; 0 when not enabled or an alarm is
    // latched.
    current = objectValue(moving ? (motion_.ramping() ? boostCurrent_ : maxCurrent_) : minCurrent_);
  }
  setObject(map, current_, current);
  setObject(map, i2tActual_, current);
  const uint32_t angle = objectValue(stepAngle_);
  // 0 stands for 65536 steps per revolution, which does not fit the register.
  setObject(map, stepsPerRevolution_, angle == 0xFFFF ? 0 : angle * 200 & 0xFFFF);
}

// Only the CMD cell is checked: any value other than move or stop is refused with illegal data
// value.
uint8_t MotorControl::checkWrite(const RegisterWrite& write) const {
  if (write.touches(command_.reg)) {
    const uint16_t command = write.value(command_.reg);
    if (command != drive::kDirectCommandMove && command != drive::kDirectCommandStop) {
      return kIllegalDataValue;
    }
  }
  return 0;
}

// Values are read back from cells_, which must already hold the new write; master is handled
// before CMD, so a write that enables and commands together finds the motor enabled.
void MotorControl::written(RegisterMap& /*map*/, const RegisterWrite& write) {
  if (write.touches(position_.reg, position_.words)) {
    motion_.setPosition(static_cast<int32_t>(objectValue(position_)));
  }
  if (write.touches(master_.reg)) {
    const uint32_t master = objectValue(master_);
    if ((master & drive::kMasterAlarmReset) != 0) resetAlarms_();
    if ((master & drive::kMasterMotorEnable) == 0) {
      // A disabled motor lets go of the shaft at once.
      motion_.halt();
      homing_ = false;
    }
  }
  if (write.touches(command_.reg)) directCommand(cells_[static_cast<size_t>(command_.reg)].value);
  // Any nonzero value fires the armed SYNC command; writing 0 does nothing.
  if (motorSync_ && write.touches(motorSync_.reg) && objectValue(motorSync_) != 0) fireSync();
}

// Clears all of the motor's run state and puts the position counter back to 0.
void MotorControl::restart() {
  motion_.halt();
  motion_.setPosition(0);
  homing_ = false;
  notExecuted_ = false;
  syncArmed_.reset();
  triggerArmed_.reset();
}

// ---- direct commands ----

void MotorControl::directCommand(uint16_t command) {
  // Any CMD value other than move is handled as a stop.
  const bool move = command == drive::kDirectCommandMove;
  const auto code = static_cast<uint16_t>(objectValue(par1_));
  const auto parameter = static_cast<int32_t>(objectValue(par2_));
  // Example: move with Par1 = 23 arms code 3 (steps backward) for SYNC. Move codes 0..5 and stop
  // codes 0..2 can be armed; homing 10 and 11, like any other code outside both ranges, go
  // straight to runCommand.
  const auto plain = [code](uint16_t offset) { return static_cast<uint16_t>(code - offset); };
  const uint16_t lastPlain = move ? uint16_t{kStepsAbsolute} : uint16_t{kStopWithSteps};
  if (code >= kSyncOffset && code <= kSyncOffset + lastPlain) {
    syncArmed_ = ArmedCommand{move, plain(kSyncOffset), parameter};
    // Arming counts as executed and clears a previous failure flag.
    notExecuted_ = false;
    return;
  }
  if (code >= kTriggerOffset && code <= kTriggerOffset + lastPlain) {
    triggerArmed_ = ArmedCommand{move, plain(kTriggerOffset), parameter};
    notExecuted_ = false;
    return;
  }
  runCommand(move, code, parameter);
}

// Stops act in any state and drop both armed commands; an unknown stop code only sets
// notExecuted_. A move that does not start leaves the armed commands as they were.
void MotorControl::runCommand(bool move, uint16_t code, int32_t parameter) {
  const MotionRamps profile = ramps();
  // Relative moves count from the nearest whole step.
  const double here = std::round(motion_.position());
  // The sign of Par2 is dropped for step counts; the code gives the direction.
  const double steps = std::abs(static_cast<double>(parameter));
  if (!move) {
    switch (code) {
      case kStopNoRamp:
        motion_.halt();
        break;
      case kStopWithRamp:
        motion_.stop(profile);
        break;
      case kStopWithSteps:
        motion_.stopWithin(steps);
        break;
      default:
        notExecuted_ = true;
        return;
    }
    homing_ = false;
    notExecuted_ = false;
    syncArmed_.reset();
    triggerArmed_.reset();
    return;
  }
  // A move needs an enabled motor, no alarm, and a motor at rest.
  bool started = driven() && !motion_.moving();
  if (started) {
    const uint32_t angle = objectValue(stepAngle_);
    // Example: angle 1 gives 200 steps a revolution; 0 or 0xFFFF gives 65536.
    const double revolution = angle == 0 || angle == 0xFFFF ? 65536.0 : angle * 200.0;
    switch (code) {
      case kFreeForward:
      case kFreeBackward:
        started = motion_.run(code == kFreeForward ? 1 : -1, profile);
        break;
      case kStepsForward:
      case kStepsBackward:
        started = motion_.moveTo(here + (code == kStepsForward ? steps : -steps), profile);
        break;
      case kTarget:
      case kStepsAbsolute:
        // The absolute target keeps Par2's sign.
        started = motion_.moveTo(parameter, profile);
        break;
      case kHomingForward:
      case kHomingBackward:
        // The home switch is one revolution away.
        started =
            motion_.moveTo(here + (code == kHomingForward ? revolution : -revolution), profile);
        // Only a homing move that actually started is followed by advanced().
        homing_ = started;
        break;
      default:
        started = false;
    }
  }
  notExecuted_ = !started;
  if (started) {
    syncArmed_.reset();
    triggerArmed_.reset();
  }
}

void MotorControl::fireSync() {
  if (!syncArmed_) return;
  // A copy is taken and the slot emptied first, so one SYNC runs the command once.
  const ArmedCommand armed = *syncArmed_;
  syncArmed_.reset();
  runCommand(armed.move, armed.code, armed.parameter);
}

}  // namespace sim
