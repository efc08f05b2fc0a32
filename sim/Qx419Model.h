// A simulated QX419 motor controller: a Modbus slave with a motor behind it.
//
// Its parameters are read at their "Read" registers (2, 3, 11 ... 113); a write to the
// register 1000 higher is the controller's "apply" path: the value is kept there and at once
// becomes the parameter (visible at the "Read" register), as a controller that takes a new
// set on the fly would. A write to the "Read" register itself changes it directly. Two-register
// values lie low word first; gains are Q24. The Hall tables (130 ... 169) are fixed and refuse
// writes. The command registers are ref_motorRPM (500, 0.001 RPM), ref_pickupHz (502),
// CommandWord (506; bit 0 runs the motor) and CalibrationBit (550).
//
// While CommandWord bit 0 is set, the motor ramps toward ref_motorRPM (limited to
// MotorParm.SmaxRPM) at MotorParm.SrRPM per Accel (or Decel) hundredths of a second, and back
// to standstill when it is cleared. The status registers follow it: motorRPM (2008), motorHz
// (2007, from the pole count), motorV and motorA (2005, 2006), pickupHz (2010: revolutions per
// second × PickUp.PulsesRev), the temperatures creeping up under load, and the status word
// 2015: bit 0 running, bit 1 at speed, bit 10 external oscillator (the pick-up input sees
// pulses). Warnings (2053) bit 0: the commanded speed is above SmaxRPM. The motor's position
// in encoder pulses (Encoder.PulsesRev per revolution) is at 2016 (two registers, low word
// first); the service window does not show it.
//
// Registers it does not have answer exception 02, writes to registers it never lets a master
// write exception 03; a multi-register request is carried out whole or not at all.
// Thread-safe; time comes from a clock function so that a test can step it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "sim/RegisterBank.h"

namespace sim {

class Qx419Model : public RegisterDevice {
 public:
  using Clock = std::chrono::steady_clock;
  using ClockFunction = std::function<Clock::time_point()>;

  explicit Qx419Model(int node, ClockFunction clock = Clock::now);

  uint8_t readRegisters(uint16_t address, uint16_t count, uint16_t* out) override;
  uint8_t writeRegisters(uint16_t address, uint16_t count, const uint16_t* in) override;

  // A register as a master would read it, and a 32-bit value at `reg`, low word first.
  uint16_t reg(int address);
  int32_t reg32(int address);

 private:
  enum class Kind : uint8_t { Absent, Parameter, Apply, Fixed, Command, Status };

  void advance(Clock::time_point now);
  void refreshStatus();
  int32_t value32(int address) const;
  void setValue32(int address, int32_t value);

  ClockFunction clock_;
  std::mutex mutex_;
  std::array<uint16_t, 65536> cells_{};
  std::array<Kind, 65536> kinds_{};
  Clock::time_point last_;
  double speed_ = 0.0;     // 0.001 RPM
  double position_ = 0.0;  // encoder pulses
  double powerHeat_ = 0.0;
  double motorHeat_ = 0.0;
};

// "node=N,profile=qx419" (in any order, nothing else): the node, or nothing when the text
// describes something else.
std::optional<int> parseQx419Setup(std::string_view text);

}  // namespace sim
