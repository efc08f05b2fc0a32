// The working parameters of a simulated drive: the 32-register record at 0x4290 of its
// temperature range and average, working time, burn-in time, switch-on count and (on the
// Varello drives) E²PROM write count, each field a little-endian image; on the older drives
// with firmware V01 r59 or later the extended counters at 0x42F0 (working time and E²PROM
// writes); and the temperature and supply voltage that it measures. The temperature drifts
// with a slow wave and warms up while the motor runs; the voltage ripples a little and dips
// while the motor draws current. The counters are the non-volatile memory's, which the
// model keeps; the temperature's minimum, maximum and average follow what it measures.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/DriveBehaviour.h"
#include "sim/DriveIdentity.h"
#include "sim/DriveProfile.h"
#include "sim/Motion.h"
#include "sim/NvState.h"

namespace sim {

class WorkingParameters : public DriveBehaviour {
 public:
  // `nv` is the memory whose counters the record shows and whose temperature range it
  // widens; `workingTime` tells the working time up to now, in seconds.
  WorkingParameters(const DriveSetup& setup, const DriveProfile& profile,
                    const DriveIdentity& identity, const Motion& motion, NvImage& nv,
                    std::function<uint32_t()> workingTime);

  // The drive ran for `dt` seconds up to `uptime` (seconds since it was first switched on),
  // the motor moving at the start of it or not.
  void advance(double dt, double uptime, bool wasMoving);
  double temperatureAverage() const { return temperatureAverage_; }
  void setTemperatureAverage(double average) { temperatureAverage_ = average; }

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  void restart() override { heat_ = 0; }

 private:
  // Where an object sits; reg < 0 when the drive has no such object.
  struct Place {
    int reg = -1;
    int words = 1;
  };

  int16_t temperature(double uptime) const;
  uint16_t voltage(double uptime) const;
  void putRecord(RegisterMap& map) const;

  const DriveProfile& profile_;
  const Motion& motion_;
  NvImage& nv_;
  std::function<uint32_t()> workingTime_;
  bool varelloLayout_;     // the record as the Varello drives lay it out
  bool extendedCounters_;  // working time and E²PROM writes at 0x42F0 too
  Place temperature_;
  Place voltage_;
  double temperatureAverage_ = 0;
  double heat_ = 0;  // °C above rest, from running
};

}  // namespace sim
