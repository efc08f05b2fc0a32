/*
 * Builds and refreshes the status registers of a simulated drive from a motor snapshot and a
 * latched alarm. build looks up the drive register, its extended form, the error register and the
 * error code by name in the profile's built-in object table, then claims them together with the
 * status word or words. It marks every claimed register computed except the error code. refresh
 * takes a fresh motor snapshot from the callback and writes it together with the latched alarm
 * bits. raise and clear change that latched state and write the error code at once. Until build
 * has run, every Place keeps reg -1 and put writes nothing.
 */
#include "sim/DriveStatus.h"

#include <string_view>
#include <utility>

#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

// Owner name given with each claim this class makes on the register map.
constexpr const char* kOwner = "drive status";

// Status word.
constexpr uint16_t kStatusMotorRunning = 1u << 5;
constexpr uint16_t kStatusUserSoftwareError = 1u << 6;
// Drive register.
constexpr uint16_t kRegRunning = 1u << 0;
constexpr uint16_t kRegBackward = 1u << 1;
constexpr uint16_t kRegBusy = 1u << 3;
constexpr uint16_t kRegNotExecuted = 1u << 7;
constexpr uint16_t kRegProtection = 1u << 8;
constexpr uint16_t kRegSyncArmed = 1u << 9;
constexpr uint16_t kRegStartTriggerArmed = 1u << 10;
constexpr uint16_t kRegStopTriggerArmed = 1u << 11;
constexpr uint16_t kRegTargetReached = 1u << 12;  // Varello V2
constexpr uint16_t kRegStandby = 1u << 13;
// Drive register extended (Varello V2).
constexpr uint16_t kExtStallCheck = 1u << 6;
// Error register, as CANopen lays it out: generic, current, voltage, temperature ...,
// manufacturer specific.
constexpr uint8_t kErrGeneric = 0x01;
constexpr uint8_t kErrCurrent = 0x02;
constexpr uint8_t kErrVoltage = 0x04;
constexpr uint8_t kErrTemperature = 0x08;
constexpr uint8_t kErrManufacturer = 0x80;

// Where an alarm shows in the status word and the error register. Boards have their
// thermal and current protection bits the other way round.
struct AlarmBits {
  uint8_t code;
  uint16_t status;
  uint16_t boardStatus;
  uint8_t errorBits;
};
// Codes 0x15 and 0x57 map to the same bits; a code absent from this table keeps the defaults that
// raise picks from its range.
constexpr AlarmBits kAlarmBits[] = {
    {0x15, 1u << 0, 1u << 2, kErrGeneric | kErrTemperature},  // thermal protection
    {0x16, 1u << 1, 1u << 1, kErrGeneric | kErrVoltage},      // voltage protection
    {0x17, 1u << 2, 1u << 0, kErrGeneric | kErrCurrent},      // current protection
    {0x1A, 1u << 3, 1u << 3, kErrGeneric},                    // watchdog
    {0x33, 1u << 7, 1u << 7, kErrGeneric | kErrCurrent},      // open phase
    {0x57, 1u << 0, 1u << 2, kErrGeneric | kErrTemperature},  // motor thermal protection
};
// Codes below the first protection (program and command errors) are the user software's.
constexpr uint8_t kFirstProtectionCode = 0x15;

}  // namespace

// The profile is kept by reference, so it has to outlive this object; the motor callback is called
// once per refresh.
DriveStatus::DriveStatus(const DriveProfile& profile, std::function<Motor()> motor)
    : profile_(profile), motor_(std::move(motor)) {}

void DriveStatus::build(RegisterMap& map) {
  // Scans the table row by row and takes the first row whose name matches; with no match it
  // returns a default Place (reg -1), which build, put and the error code claim then skip.
  const auto find = [this](std::string_view name) {
    for (const tessar::DriveObject& row :
         tessar::BuiltInObjectTable(profile_.objectTable).objects()) {
      if (row.name == name) return Place{row.reg, row.words};
    }
    return Place{};
  };
  driveRegister_ = find("Drive_Register");
  driveRegisterExt_ = find("Drive_Register_Extended");
  errorRegister_ = find("Error_Register");
  errorCode_ = find("Error_Code");
  map.claim(drive::kStatusRegister, 1, kOwner);
  map.add(drive::kStatusRegister, RegisterMap::Kind::Computed);
  if (profile_.hasStatusWord2) {
    map.claim(drive::kStatusWord2Register, 1, kOwner);
    map.add(drive::kStatusWord2Register, RegisterMap::Kind::Computed);
  }
  for (const Place& place : {driveRegister_, driveRegisterExt_, errorRegister_}) {
    if (place.reg < 0) continue;
    map.claim(place.reg, place.words, kOwner);
    for (int w = 0; w < place.words; ++w)
      map.add(place.reg + w, RegisterMap::Kind::Computed);
  }
  // The error code keeps the kind its table gives it; only an alarm and its reset set it.
  if (errorCode_.reg >= 0) map.claim(errorCode_.reg, errorCode_.words, kOwner);
}

// A two-word place gets the high half first: 0x00012345 writes 0x0001 at reg and 0x2345 at reg+1,
// while a one-word place keeps only the low 16 bits (0x2345).
void DriveStatus::put(RegisterMap& map, Place place, uint32_t value) {
  if (place.reg < 0) return;
  if (place.words == 1) {
    map[static_cast<size_t>(place.reg)].value = static_cast<uint16_t>(value & 0xFFFF);
    return;
  }
  map[static_cast<size_t>(place.reg)].value = static_cast<uint16_t>(value >> 16);
  map[static_cast<size_t>(place.reg) + 1].value = static_cast<uint16_t>(value & 0xFFFF);
}

// Busy is set while moving or while any of the three triggers is armed, and protection is set
// while any alarm is latched; for example, enabled, stopped, unarmed and without an alarm gives
// only standby, 0x2000.
uint16_t DriveStatus::driveRegister(const Motor& motor) const {
  uint16_t bits = 0;
  if (motor.moving) bits |= kRegRunning;
  if (motor.backward) bits |= kRegBackward;
  if (motor.moving || motor.syncArmed || motor.startTriggerArmed || motor.stopTriggerArmed)
    bits |= kRegBusy;
  if (motor.notExecuted) bits |= kRegNotExecuted;
  if (alarm_ != 0) bits |= kRegProtection;
  if (motor.syncArmed) bits |= kRegSyncArmed;
  if (motor.startTriggerArmed) bits |= kRegStartTriggerArmed;
  if (motor.stopTriggerArmed) bits |= kRegStopTriggerArmed;
  if (profile_.varelloV2 && motor.targetReached && !motor.moving) bits |= kRegTargetReached;
  if (!motor.moving && motor.enabled && alarm_ == 0) bits |= kRegStandby;
  return bits;
}

// The status word is the latched alarm bits plus bit 5 while moving; the second status word always
// reads 0, and the extended register carries only the stall check bit, and only on V2 profiles.
void DriveStatus::refresh(RegisterMap& map, double /*uptime*/) {
  const Motor motor = motor_();
  map[drive::kStatusRegister].value =
      static_cast<uint16_t>(alarmStatus_ | (motor.moving ? kStatusMotorRunning : 0));
  if (profile_.hasStatusWord2) map[drive::kStatusWord2Register].value = 0;
  put(map, driveRegister_, driveRegister(motor));
  put(map, driveRegisterExt_, profile_.varelloV2 && motor.stallCheck ? kExtStallCheck : 0);
  put(map, errorRegister_, errorBits_);
}

// Codes below 0x15 default to the user software error bit and generic plus manufacturer error
// bits, other codes to no status bit and generic only; a table row then overrides both, e.g. 0x17
// on a board gives status bit 0 and error bits 0x03.
void DriveStatus::raise(uint8_t errorCode, RegisterMap* map) {
  uint16_t status = errorCode < kFirstProtectionCode ? kStatusUserSoftwareError : 0;
  uint8_t errorBits =
      errorCode < kFirstProtectionCode ? kErrGeneric | kErrManufacturer : kErrGeneric;
  for (const AlarmBits& bits : kAlarmBits) {
    if (bits.code != errorCode) continue;
    status = profile_.board ? bits.boardStatus : bits.status;
    errorBits = bits.errorBits;
  }
  // Bits accumulate over several alarms while alarm_ keeps only the last code; the error code
  // register is written only when a map is given.
  alarm_ = errorCode;
  alarmStatus_ |= status;
  errorBits_ |= errorBits;
  if (map != nullptr) put(*map, errorCode_, errorCode);
}

// Drops every latched bit at once; the error code register goes back to 0 only when a map is
// passed.
void DriveStatus::clear(RegisterMap* map) {
  alarm_ = 0;
  alarmStatus_ = 0;
  errorBits_ = 0;
  if (map != nullptr) put(*map, errorCode_, 0);
}

}  // namespace sim
