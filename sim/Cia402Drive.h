// The CANopen side of a Varello drive: an object dictionary with the drive profile's entries
// and its power state machine (Switch On Disabled, Ready to Switch On, Switched On, Operation
// Enabled, Quick Stop Active, Fault Reaction Active, Fault), driven by the control word 6040h.
// A Modbus master reaches the dictionary through three gateway registers: the index at
// 0xFE00, the subindex at 0xFE01 and the 32-bit value at 0xFE02 (high word first).
//
// Entries narrower than 32 bits read back zero-extended, as the gateway passes the entry's
// bytes; a write keeps the entry's own width. In Operation Enabled the profile velocity mode
// (3) runs the motor at the target velocity 60FFh, and the profile position mode (1) starts a
// move to 607Ah on a rising edge of control bit 4 (bit 6: relative). Speeds are in steps/s.
#pragma once

#include <cstdint>
#include <map>

#include "sim/DriveBehaviour.h"
#include "sim/Motion.h"

namespace sim {

class Cia402Drive : public DriveBehaviour {
 public:
  static constexpr uint16_t kIndexRegister = 0xFE00;
  static constexpr uint16_t kSubindexRegister = 0xFE01;
  static constexpr uint16_t kValueRegister = 0xFE02;  // and 0xFE03

  enum class State {
    NotReadyToSwitchOn,
    SwitchOnDisabled,
    ReadyToSwitchOn,
    SwitchedOn,
    OperationEnabled,
    QuickStopActive,
    FaultReactionActive,
    Fault,
  };
  enum class Access { Ok, NoEntry, ReadOnly };

  // Entries that an application in the drive's firmware adds to the dictionary: asked for
  // every entry that the drive profile does not have.
  class Extension {
   public:
    virtual ~Extension() = default;
    virtual Access readEntry(uint16_t index, uint8_t subindex, uint32_t& value) = 0;
    // Whether the entry takes this value, without writing it.
    virtual Access checkEntryWrite(uint16_t index, uint8_t subindex, uint32_t value) const = 0;
    virtual void writeEntry(uint16_t index, uint8_t subindex, uint32_t value) = 0;
  };

  // `faultCode` non-zero: the drive comes up in Fault with that error code in 603Fh.
  Cia402Drive(Motion& motion, uint16_t faultCode);

  Access read(uint16_t index, uint8_t subindex, uint32_t& value) const;
  Access write(uint16_t index, uint8_t subindex, uint32_t value);
  // Whether the entry exists and takes writes, without writing it.
  Access checkWrite(uint16_t index, uint8_t subindex) const;

  // The drive trips: Fault Reaction Active (the motor stops on the quick-stop ramp), then Fault.
  void injectFault(uint16_t code);
  // After the motor moved: actual values, the end of a fault reaction or of a quick stop.
  void update();
  // Back to power-on: Switch On Disabled (or Fault with the fault given at construction), the
  // motor idle; the entries keep their values.
  void restart() override;
  // The application's entries (nothing: the drive profile's only).
  void extend(Extension* extension) { extension_ = extension; }

  // The gateway registers on the drive's register map.
  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t read(RegisterMap& map, uint16_t address, uint16_t count) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;

  State state() const { return state_; }
  uint16_t statusWord() const;
  uint16_t errorCode() const { return errorCode_; }

 private:
  struct Entry {
    uint32_t value = 0;
    uint8_t bits = 32;
    bool writable = true;
  };
  static constexpr uint32_t key(uint16_t index, uint8_t subindex) {
    return uint32_t{index} << 8 | subindex;
  }
  void add(uint16_t index, uint8_t subindex, uint8_t bits, bool writable, uint32_t value = 0);
  int32_t signedValue(uint16_t index, uint8_t subindex = 0) const;
  void set(uint16_t index, uint8_t subindex, uint32_t value);
  void controlWord(uint16_t word);
  void enterState(State state);
  void followTarget();
  MotionRamps ramps(double velocity, uint16_t decelerationIndex = 0x6084) const;

  Motion& motion_;
  const uint16_t faultAtStart_;
  std::map<uint32_t, Entry> entries_;
  State state_ = State::SwitchOnDisabled;
  uint16_t errorCode_ = 0;
  uint16_t lastControl_ = 0;
  bool moveStarted_ = false;  // a profile-position move ran since the last set point
  Extension* extension_ = nullptr;
};

const char* cia402StateName(Cia402Drive::State state);

}  // namespace sim
