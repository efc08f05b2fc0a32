// The drive's working-parameters record (temperatures, working and burn-in time, switch-on
// count, E²PROM write counter), as the drive keeps it from register 0x4290 on.
#pragma once

#include <cstdint>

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

inline constexpr int kExtendedCountersRegister = 0x42F0;

// Reads the record of the drive at `node`: 16 words on a Varello drive (type 48..127), 32 on
// the older drives, which with firmware 0x0159 or later keep their working time and E²PROM
// write counter at 0x42F0. 0 on success (the record filled), 1 on failure.
int ReadWorkingParameters(ModbusMaster& master, int node, const DriveIdentity& identity,
                          WorkingParameters& out);

}  // namespace tessar
