#include "diag/WorkingParameters.h"

#include "app/DriveIdentity.h"
#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace {

// The blocks are byte images of the drive's records: little-endian fields over the reply.
int16_t Word(const ReadResult& r, int w) {
  return static_cast<int16_t>(r.bytes[2 * w] | r.bytes[2 * w + 1] << 8);
}
uint32_t Long(const ReadResult& r, int w) {
  return static_cast<uint32_t>(r.bytes[2 * w]) | static_cast<uint32_t>(r.bytes[2 * w + 1]) << 8 |
         static_cast<uint32_t>(r.bytes[2 * w + 2]) << 16 |
         static_cast<uint32_t>(r.bytes[2 * w + 3]) << 24;
}

}  // namespace

int ReadWorkingParameters(ModbusMaster& master, int node, const DriveIdentity& identity,
                          WorkingParameters& out) {
  const bool varello = identity.DriveType >= 48 && identity.DriveType <= 127;
  ReadResult block;
  if (master.ReadNWords(node, drive::kWorkingParametersRegister, varello ? 16 : 32, block) != 0)
    return 1;
  WorkingParameters read = out;
  read.minTemperature = Word(block, 1);
  read.maxTemperature = Word(block, 2);
  read.averageTemperature = Word(block, 3);
  read.workingSeconds = Long(block, 4);
  read.burnInSeconds = Long(block, 6);
  if (varello) {
    read.eepromWrites = Long(block, 8);
    read.switchOnCount = Word(block, 10);
  } else {
    read.switchOnCount = Word(block, 8);
    // From V01 r59 on the working time and the E²PROM write counter are kept in a block of
    // their own. A drive that does not give it still has its record: the working time then
    // comes from there and the write counter stays as it was.
    ReadResult counters;
    if (identity.FirmwareWord >= kExtendedCountersFirmware &&
        master.ReadNWords(node, kExtendedCountersRegister, 4, counters) == 0) {
      read.workingSeconds = Long(counters, 0);
      read.eepromWrites = Long(counters, 2);
    }
  }
  out = read;
  return 0;
}

}  // namespace tessar
