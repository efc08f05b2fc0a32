// The drive's working-parameters record (temperatures, working and burn-in time, switch-on
// count, E²PROM write counter), as the drive keeps it from register 0x4290 on.
#pragma once

#include <cstdint>

#include "shared/DriveCommands.h"

namespace tessar {

class ModbusMaster;
struct DriveIdentity;

struct WorkingParameters {
  int16_t minTemperature = 0;  // °C
  int16_t maxTemperature = 0;
  int16_t averageTemperature = 0;
  uint32_t workingSeconds = 0;
  uint32_t burnInSeconds = 0;
  uint32_t eepromWrites = 0;  // kept as it was on drives that do not count them
  int16_t switchOnCount = 0;
};

// The extended counters of the older drives: working time and E²PROM write counter, from this
// firmware word on.
inline constexpr int kExtendedCountersRegister = drive::kExtendedCountersRegister;
inline constexpr uint32_t kExtendedCountersFirmware = drive::kExtendedCountersFirmware;

// Reads the record of the drive at `node`: 16 words on a Varello drive (type 48..127), 32 on
// the older drives, which with firmware 0x0159 or later keep their working time and E²PROM
// write counter at 0x42F0 as well (taken from there when the drive gives them; a drive that
// does not is read from its record alone). 0 on success (the record filled), 1 when the
// record could not be read (`out` then unchanged).
int ReadWorkingParameters(ModbusMaster& master, int node, const DriveIdentity& identity,
                          WorkingParameters& out);

}  // namespace tessar
