/*
 * Simulates a CiA 402 drive's object dictionary and power state machine on top of a Motion it
 * commands, reached through a Modbus gateway of four registers. Entries live in one map keyed by
 * index and subindex; each carries a bit width that masks every stored value, and a writable flag.
 * write stores a value and then reacts: the control word runs the state machine, which starts
 * profile-position moves or velocity runs on Motion. After each write and each refresh, update
 * settles the braking states and copies Motion's position and velocity, the error code and the
 * status word into read-only entries. The gateway reads or writes the entry named by the index and
 * subindex registers, and hands entries it lacks to an optional extension.
 */
#include "sim/Cia402Drive.h"

#include <cmath>
#include <cstdlib>

namespace sim {

namespace {

// Control word bits.
constexpr uint16_t kSwitchOn = 1u << 0;
constexpr uint16_t kEnableVoltage = 1u << 1;
// A quick stop is asked for by clearing this bit, so 0x000F keeps running while 0x000B asks for a
// quick stop.
constexpr uint16_t kQuickStop = 1u << 2;  // active low
constexpr uint16_t kEnableOperation = 1u << 3;
constexpr uint16_t kNewSetPoint = 1u << 4;
constexpr uint16_t kRelative = 1u << 6;
// Only its rising edge clears a fault; while it is held, no other command is decoded.
constexpr uint16_t kFaultReset = 1u << 7;
constexpr uint16_t kHalt = 1u << 8;

// Status word bits beside the state.
constexpr uint16_t kVoltageEnabled = 1u << 4;
constexpr uint16_t kRemote = 1u << 9;
constexpr uint16_t kTargetReached = 1u << 10;
// Bit 12 is mode-specific: set-point acknowledge in profile position, speed zero in profile
// velocity; statusWord picks the meaning by mode.
constexpr uint16_t kSetPointAcknowledge = 1u << 12;
constexpr uint16_t kSpeedZero = 1u << 12;

constexpr int8_t kProfilePosition = 1;
constexpr int8_t kProfileVelocity = 3;

// Guards the shift, since 1u << 32 is undefined: widths of 32 or more give all ones.
uint32_t mask(uint8_t bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Flips and subtracts the sign bit: with 16 bits, 0xFFFF gives 0x7FFF − 0x8000 = −1, and 0x0003
// stays 3.
int32_t signExtend(uint32_t value, uint8_t bits) {
  if (bits >= 32) return static_cast<int32_t>(value);
  const uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((value & mask(bits)) ^ sign) - static_cast<int32_t>(sign);
}

}  // namespace

const char* cia402StateName(Cia402Drive::State state) {
  switch (state) {
    case Cia402Drive::State::NotReadyToSwitchOn:
      return "Not Ready to Switch On";
    case Cia402Drive::State::SwitchOnDisabled:
      return "Switch On Disabled";
    case Cia402Drive::State::ReadyToSwitchOn:
      return "Ready to Switch On";
    case Cia402Drive::State::SwitchedOn:
      return "Switched On";
    case Cia402Drive::State::OperationEnabled:
      return "Operation Enabled";
    case Cia402Drive::State::QuickStopActive:
      return "Quick Stop Active";
    case Cia402Drive::State::FaultReactionActive:
      return "Fault Reaction Active";
    case Cia402Drive::State::Fault:
      return "Fault";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

Cia402Drive::Cia402Drive(Motion& motion, uint16_t faultCode)
    : motion_(motion), faultAtStart_(faultCode) {
  // Identity and actual values: read-only.
  add(0x1000, 0, 32, false, 0x00020192);  // device type: drive profile, servo drive
  add(0x603F, 0, 16, false);
  add(0x6041, 0, 16, false);
  add(0x6061, 0, 8, false, kProfilePosition);  // follows 6060h
  for (uint16_t index : {0x6062, 0x6063, 0x6064, 0x606C, 0x60F4, 0x606B, 0x60FD})
    add(index, 0, 32, false);
  for (uint16_t index : {0x6043, 0x6044})
    add(index, 0, 16, false);
  add(0x60B9, 0, 16, false);
  for (uint16_t index : {0x60BA, 0x60BB, 0x60BC, 0x60BD})
    add(index, 0, 32, false);
  for (uint16_t index : {0x60D5, 0x60D6, 0x60D7, 0x60D8})
    add(index, 0, 16, false);
  // Commands and parameters.
  add(0x6040, 0, 16, true);
  add(0x6060, 0, 8, true, kProfilePosition);
  // Quick-stop option 2 by default; update turns Quick Stop Active into Switch On Disabled at
  // standstill for any option up to 4.
  add(0x605A, 0, 16, true, 2);
  add(0x606A, 0, 16, true, 0);
  add(0x2084, 0, 16, true);
  add(0x607C, 0, 32, true);
  add(0x6098, 0, 8, true, 35);
  add(0x6099, 1, 32, true, 2000);
  add(0x6099, 2, 32, true, 200);
  add(0x609A, 0, 32, true, 20000);
  add(0x2080, 0, 32, true);
  add(0x2081, 0, 32, true);
  add(0x607A, 0, 32, true);
  add(0x6067, 0, 32, true, 10);
  add(0x6068, 0, 16, true, 10);
  add(0x6081, 0, 32, true, 4000);
  add(0x6083, 0, 32, true, 20000);
  add(0x6084, 0, 32, true, 20000);
  add(0x6085, 0, 32, true, 80000);
  add(0x6065, 0, 32, true, 1000);
  add(0x6066, 0, 16, true, 100);
  add(0x6086, 0, 16, true, 0);
  add(0x2010, 0, 32, true);
  add(0x60FF, 0, 32, true);
  add(0x606D, 0, 16, true, 20);
  add(0x606E, 0, 16, true, 10);
  add(0x6042, 0, 16, true);
  add(0x6046, 1, 32, true, 0);
  add(0x6046, 2, 32, true, 3000);
  for (uint16_t index : {0x6048, 0x6049}) {
    add(index, 1, 32, true, 1000);
    add(index, 2, 16, true, 1);
  }
  add(0x604C, 1, 32, true, 1);
  add(0x604C, 2, 32, true, 1);
  add(0x60C1, 1, 32, true);
  add(0x60C2, 1, 8, true, 1);
  add(0x60C3, 2, 8, true);
  for (uint16_t index : {0x608F, 0x6092, 0x6091}) {
    add(index, 1, 32, true, index == 0x608F ? 4000 : 1);
    add(index, 2, 32, true, 1);
  }
  for (uint8_t sub = 1; sub <= 4; ++sub)
    add(0x2013, sub, 32, true, 1);
  add(0x60B8, 0, 16, true);
  add(0x60D0, 1, 8, true, 1);
  add(0x60D0, 2, 8, true, 1);
  add(0x2082, 0, 32, true);
  add(0x2083, 0, 32, true);
  // restart sets the starting state and fills the actual values, so a read before any refresh
  // already sees a status word.
  restart();
}

void Cia402Drive::add(uint16_t index, uint8_t subindex, uint8_t bits, bool writable,
                      uint32_t value) {
  // The default value is cut to the width, so an 8-bit entry keeps only its low byte.
  entries_[key(index, subindex)] = Entry{value & mask(bits), bits, writable};
}

Cia402Drive::Access Cia402Drive::read(uint16_t index, uint8_t subindex, uint32_t& value) const {
  const auto it = entries_.find(key(index, subindex));
  if (it == entries_.end()) return Access::NoEntry;
  value = it->second.value;
  return Access::Ok;
}

Cia402Drive::Access Cia402Drive::checkWrite(uint16_t index, uint8_t subindex) const {
  const auto it = entries_.find(key(index, subindex));
  if (it == entries_.end()) return Access::NoEntry;
  // Read-only entries are told apart from missing ones, so the gateway can answer with different
  // exception codes.
  return it->second.writable ? Access::Ok : Access::ReadOnly;
}

Cia402Drive::Access Cia402Drive::write(uint16_t index, uint8_t subindex, uint32_t value) {
  if (const Access access = checkWrite(index, subindex); access != Access::Ok) return access;
  set(index, subindex, value);
  // The value is already stored, so 6040h holds the new word while the state machine runs.
  if (index == 0x6040) {
    controlWord(static_cast<uint16_t>(value));
  } else if (index == 0x6060) {
    set(0x6061, 0, value);
    // 6061h now shows the new mode; any started move is forgotten, and the velocity target is
    // evaluated again.
    moveStarted_ = false;
    followTarget();
  } else if (index == 0x60FF || index == 0x6083 || index == 0x6084) {
    // A new velocity target, acceleration or deceleration takes effect at once on a running
    // velocity profile.
    followTarget();
  }
  // Every accepted write refreshes the actual values and the status word.
  update();
  return Access::Ok;
}

void Cia402Drive::set(uint16_t index, uint8_t subindex, uint32_t value) {
  Entry& entry = entries_[key(index, subindex)];
  // Masked to the entry's width, e.g. writing 0x1FF to an 8-bit entry stores 0xFF.
  entry.value = value & mask(entry.bits);
}

int32_t Cia402Drive::signedValue(uint16_t index, uint8_t subindex) const {
  const auto it = entries_.find(key(index, subindex));
  // A missing entry reads 0; others are sign-extended by width, so an 8-bit mode of 0xFF reads −1.
  return it == entries_.end() ? 0 : signExtend(it->second.value, it->second.bits);
}

void Cia402Drive::controlWord(uint16_t word) {
  // Edges compare the word with the previous one, which is replaced before any decision is made.
  const bool faultResetEdge = (word & kFaultReset) != 0 && (lastControl_ & kFaultReset) == 0;
  const bool setPointEdge = (word & kNewSetPoint) != 0 && (lastControl_ & kNewSetPoint) == 0;
  lastControl_ = word;
  // In Fault only a rising fault-reset edge has an effect: it clears the error code and leads to
  // Switch On Disabled.
  if (state_ == State::Fault) {
    if (faultResetEdge) {
      errorCode_ = 0;
      enterState(State::SwitchOnDisabled);
    }
    return;
  }
  // In Fault Reaction Active, or while fault reset is held, the word is stored but not decoded.
  if (state_ == State::FaultReactionActive || (word & kFaultReset) != 0) return;
  const bool voltage = (word & kEnableVoltage) != 0;
  const bool quickStop = (word & kQuickStop) == 0;  // the bit is active low
  const bool switchOn = (word & kSwitchOn) != 0;
  const bool operation = (word & kEnableOperation) != 0;
  // Commands are tested in order of precedence: disable voltage, quick stop, shutdown, switch on,
  // enable operation. Each test returns, so once a command matches, the later bits are ignored.
  if (!voltage) {  // disable voltage
    if (state_ != State::SwitchOnDisabled) enterState(State::SwitchOnDisabled);
    return;
  }
  // A quick stop from Ready or Switched On drops straight to Switch On Disabled; only Operation
  // Enabled goes through a braking Quick Stop Active.
  if (quickStop) {
    if (state_ == State::ReadyToSwitchOn || state_ == State::SwitchedOn) {
      enterState(State::SwitchOnDisabled);
    } else if (state_ == State::OperationEnabled) {
      enterState(State::QuickStopActive);
    }
    return;
  }
  // Example: 0x0006 (voltage on, quick stop released, switch on low) moves Switch On Disabled to
  // Ready to Switch On.
  if (!switchOn) {  // shutdown
    if (state_ == State::SwitchOnDisabled || state_ == State::SwitchedOn ||
        state_ == State::OperationEnabled) {
      enterState(State::ReadyToSwitchOn);
    }
    return;
  }
  // 0x0007 switches on from Ready and disables operation from Operation Enabled.
  if (!operation) {  // switch on, or disable operation
    if (state_ == State::ReadyToSwitchOn || state_ == State::OperationEnabled)
      enterState(State::SwitchedOn);
    return;
  }
  // enable operation
  if (state_ == State::ReadyToSwitchOn || state_ == State::SwitchedOn ||
      state_ == State::QuickStopActive) {
    // 0x000F enables operation from Ready, Switched On or Quick Stop Active; from Switch On
    // Disabled it does nothing.
    enterState(State::OperationEnabled);
  }
  if (state_ == State::OperationEnabled) {
    // A move starts only on a rising new-set-point edge in mode 1. It goes to the target in 607Ah,
    // absolute or, with bit 6, relative to the present position, at the profile velocity in 6081h.
    if (setPointEdge && static_cast<int8_t>(signedValue(0x6061)) == kProfilePosition) {
      const double target = signedValue(0x607A);
      const double base = (word & kRelative) != 0 ? motion_.position() : 0.0;
      motion_.moveTo(base + target, ramps(signedValue(0x6081)));
      moveStarted_ = true;
    }
    // In velocity mode the target is applied again on every control word while operation is
    // enabled.
    followTarget();
  }
}

void Cia402Drive::enterState(State state) {
  const State before = state_;
  state_ = state;
  switch (state) {
    case State::OperationEnabled:
      // Entering Operation Enabled clears the move flag, so set-point acknowledge waits for a new
      // edge.
      moveStarted_ = false;
      break;
    case State::QuickStopActive:
    case State::FaultReactionActive:
      // Quick stop and fault reaction brake from the present speed with the deceleration in 6085h;
      // a shaft already at rest is halted, so update can finish the transition.
      motion_.stop(ramps(std::abs(motion_.velocity()), 0x6085));
      if (!motion_.moving()) motion_.halt();
      break;
    default:
      // Without power stage the shaft is let go at once.
      if (before == State::OperationEnabled || before == State::QuickStopActive ||
          before == State::FaultReactionActive) {
        motion_.halt();
      }
      break;
  }
}

MotionRamps Cia402Drive::ramps(double velocity, uint16_t decelerationIndex) const {
  MotionRamps ramps;
  ramps.velocity = std::abs(velocity);
  // Acceleration always comes from 6083h; only the deceleration's entry varies.
  ramps.acceleration = static_cast<uint32_t>(signedValue(0x6083));
  ramps.deceleration = static_cast<uint32_t>(signedValue(decelerationIndex));
  return ramps;
}

void Cia402Drive::followTarget() {
  // Velocity following runs only in Operation Enabled, with the mode display on profile velocity.
  if (state_ != State::OperationEnabled) return;
  if (static_cast<int8_t>(signedValue(0x6061)) != kProfileVelocity) return;
  const int32_t target = signedValue(0x60FF);
  // The halt bit or a zero target brakes with the profile ramps; a motor already at rest is left
  // alone.
  if ((lastControl_ & kHalt) != 0 || target == 0) {
    if (motion_.moving()) motion_.stop(ramps(std::abs(motion_.velocity())));
    return;
  }
  // A reversal brakes to a stand first; the next update starts the other way.
  if (motion_.moving() && (target > 0) != (motion_.velocity() > 0)) {
    motion_.stop(ramps(std::abs(motion_.velocity())));
    return;
  }
  // Otherwise the motor runs in the target's direction at its magnitude, e.g. −500 runs backwards
  // at 500.
  motion_.run(target > 0 ? 1 : -1, ramps(target));
}

void Cia402Drive::injectFault(uint16_t code) {
  // The code replaces the earlier one even when the drive is already faulted.
  errorCode_ = code;
  if (state_ == State::Fault || state_ == State::FaultReactionActive) return;
  enterState(State::FaultReactionActive);
  // update finishes the fault at once if the motion is already at rest.
  update();
}

void Cia402Drive::restart() {
  errorCode_ = 0;
  lastControl_ = 0;
  moveStarted_ = false;
  set(0x6040, 0, 0);
  state_ = State::SwitchOnDisabled;  // Not Ready to Switch On passes during the drive's start
  // A fault code given at construction brings every restart up in Fault with that code.
  if (faultAtStart_ != 0) {
    errorCode_ = faultAtStart_;
    state_ = State::Fault;
  }
  update();
}

void Cia402Drive::update() {
  // The braking states end only at standstill: fault reaction becomes Fault, and quick stop
  // becomes Switch On Disabled for option codes up to 4 and stays put otherwise.
  if (!motion_.moving()) {
    if (state_ == State::FaultReactionActive) state_ = State::Fault;
    if (state_ == State::QuickStopActive) {
      const int32_t option = signedValue(0x605A);
      if (option <= 4) enterState(State::SwitchOnDisabled);
    }
  }
  // At standstill in Operation Enabled the velocity target is taken up again, which starts the
  // other direction once a reversal has braked.
  if (state_ == State::OperationEnabled && !motion_.moving()) followTarget();
  // Position and velocity are rounded, stored as two's complement and masked to each entry's
  // width.
  const auto position =
      static_cast<uint32_t>(static_cast<int32_t>(std::lround(motion_.position())));
  const auto velocity =
      static_cast<uint32_t>(static_cast<int32_t>(std::lround(motion_.velocity())));
  set(0x6064, 0, position);
  set(0x6063, 0, position);
  set(0x6062, 0, position);
  set(0x606C, 0, velocity);
  set(0x606B, 0, velocity);
  set(0x6043, 0, velocity);
  set(0x603F, 0, errorCode_);
  set(0x6041, 0, statusWord());
}

uint16_t Cia402Drive::statusWord() const {
  uint16_t word = kRemote;
  switch (state_) {
    case State::NotReadyToSwitchOn:
      break;
    case State::SwitchOnDisabled:
      word |= 0x0040;
      break;
    case State::ReadyToSwitchOn:
      word |= 0x0021 | kVoltageEnabled;
      break;
    case State::SwitchedOn:
      word |= 0x0023 | kVoltageEnabled;
      break;
    case State::OperationEnabled:
      word |= 0x0027 | kVoltageEnabled;
      break;
    case State::QuickStopActive:
      word |= 0x0007 | kVoltageEnabled;
      break;
    case State::FaultReactionActive:
      word |= 0x000F;
      break;
    case State::Fault:
      word |= 0x0008;
      break;
  }
  const int8_t mode = static_cast<int8_t>(signedValue(0x6061));
  // Target reached means only that Motion is at rest, in every state and mode.
  if (!motion_.moving()) word |= kTargetReached;
  if (mode == kProfilePosition && moveStarted_ && motion_.moving()) word |= kSetPointAcknowledge;
  if (mode == kProfileVelocity && !motion_.moving()) word |= kSpeedZero;
  // Example: Operation Enabled, at rest, in profile position gives 0x0200 | 0x0027 | 0x0010 |
  // 0x0400 = 0x0637.
  return word;
}

}  // namespace sim

namespace sim {

void Cia402Drive::build(RegisterMap& map) {
  // Claims four plain registers from kIndexRegister for the gateway.
  map.claim(kIndexRegister, 4, "CiA 402 gateway");
  for (int i = 0; i < 4; ++i)
    map.add(kIndexRegister + i, RegisterMap::Kind::Plain);
}

void Cia402Drive::refresh(RegisterMap& /*map*/, double /*uptime*/) {
  // Each refresh runs update again, so status and actual values follow Motion as it moves.
  update();
}

uint8_t Cia402Drive::read(RegisterMap& map, uint16_t address, uint16_t count) {
  // Only reads that cover the value pair fetch an entry; other reads return the registers as they
  // stand.
  if (!RegisterWrite(map, address, count, nullptr).touches(kValueRegister, 2)) return 0;
  // The gateway fetches the entry that the index and subindex registers name.
  uint32_t value = 0;
  const uint16_t index = map[kIndexRegister].value;
  const auto subindex = static_cast<uint8_t>(map[kSubindexRegister].value);
  Access access = read(index, subindex, value);
  // Entries this dictionary lacks are offered to the extension, if one is set.
  if (access == Access::NoEntry && extension_ != nullptr)
    access = extension_->readEntry(index, subindex, value);
  if (access != Access::Ok) return 0x02;  // illegal data address
  // The 32-bit value goes out high word first.
  map[kValueRegister].value = static_cast<uint16_t>(value >> 16);
  map[kValueRegister + 1].value = static_cast<uint16_t>(value & 0xFFFF);
  return 0;
}

uint8_t Cia402Drive::checkWrite(const RegisterWrite& request) const {
  // The gateway writes the entry when the low half of its value arrives.
  if (!request.touches(kValueRegister + 1)) return 0;
  const uint16_t index = request.value(kIndexRegister);
  const auto subindex = static_cast<uint8_t>(request.value(kSubindexRegister));
  Access access = checkWrite(index, subindex);
  // The extension also sees the value, so it can refuse by value; a read-only entry answers 0x03
  // and a missing one 0x02.
  if (access == Access::NoEntry && extension_ != nullptr)
    access = extension_->checkEntryWrite(index, subindex, request.value32(kValueRegister));
  switch (access) {
    case Access::Ok:
      return 0;
    case Access::NoEntry:
      return 0x02;  // illegal data address
    case Access::ReadOnly:
      return 0x03;  // illegal data value
  }
  return 0;
}

void Cia402Drive::written(RegisterMap& /*map*/, const RegisterWrite& request) {
  if (!request.touches(kValueRegister + 1)) return;
  const uint16_t index = request.value(kIndexRegister);
  const auto subindex = static_cast<uint8_t>(request.value(kSubindexRegister));
  // Entries this dictionary lacks go to the extension; all others go through write, with its side
  // effects.
  if (checkWrite(index, subindex) == Access::NoEntry && extension_ != nullptr) {
    extension_->writeEntry(index, subindex, request.value32(kValueRegister));
    return;
  }
  write(index, subindex, request.value32(kValueRegister));
}

}  // namespace sim
