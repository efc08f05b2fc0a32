// One part of a simulated drive's behaviour (its identity, its telemetry, its sampler ...):
// it claims the registers it answers for on the application's register map when the map is
// built, computes those it computes before a read, may refuse a write that it cannot take,
// and reacts to the writes that reach its registers. DriveModel holds the parts, asks each of
// them in the order it was given them, and keeps them away from the boot loader's map.
#pragma once

#include <cstdint>

#include "sim/RegisterMap.h"

namespace sim {

// A write that a master asks for: the registers it reaches, with the values they are about
// to take (before the write is carried out) or have just taken (after it).
class RegisterWrite {
 public:
  RegisterWrite(const RegisterMap& map, uint16_t address, uint16_t count,
                const uint16_t* in = nullptr)
      : map_(map), address_(address), count_(count), in_(in) {}

  uint16_t address() const { return address_; }
  uint16_t count() const { return count_; }
  // Whether the write reaches any of the `words` registers from `reg` on.
  bool touches(int reg, int words = 1) const {
    return reg >= 0 && reg < address_ + count_ && reg + words > address_;
  }
  // The value a register takes with the write: the one written, or the one it keeps. Once
  // the write is carried out (no values given), the map holds them all.
  uint16_t value(int reg) const {
    return in_ != nullptr && touches(reg) ? in_[reg - address_]
                                          : map_[static_cast<size_t>(reg)].value;
  }
  // A 32-bit value, high word first.
  uint32_t value32(int reg) const { return uint32_t{value(reg)} << 16 | value(reg + 1); }

 private:
  const RegisterMap& map_;
  uint16_t address_;
  uint16_t count_;
  const uint16_t* in_;
};

class DriveBehaviour {
 public:
  virtual ~DriveBehaviour() = default;

  // Adds its registers to the application's map and claims them there.
  virtual void build(RegisterMap& map) = 0;
  // Puts what it computes into the map before a read; `uptime` is the time in seconds since
  // the drive was first switched on.
  virtual void refresh(RegisterMap& map, double uptime) {
    (void)map;
    (void)uptime;
  }
  // A read of `count` registers from `address` on is about to be answered from the map: 0, or
  // the exception code that the read gets instead.
  virtual uint8_t read(RegisterMap& map, uint16_t address, uint16_t count) {
    (void)map;
    (void)address;
    (void)count;
    return 0;
  }
  // 0 when it takes the write, or the exception code that refuses it.
  virtual uint8_t checkWrite(const RegisterWrite& write) const {
    (void)write;
    return 0;
  }
  // The write is in the map.
  virtual void written(RegisterMap& map, const RegisterWrite& write) {
    (void)map;
    (void)write;
  }
  // The drive (its application) starts again.
  virtual void restart() {}
};

}  // namespace sim
