/*
 * Sends the stop and reset commands to a drive node as plain register writes.
 */
#include "main/MainCommands.h"

#include <cstdint>

#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar {

int StopMotor(ModbusMaster& master, int node) {
  const uint16_t zeroWord = 0;
  const uint32_t zeroLong = 0;
  // The short-circuiting || stops at the first nonzero result; the command register is written
  // only after both parameters are zero.
  if (master.WriteNWords(node, drive::kDirectCommandPar1Register, 1, &zeroWord) != 0 ||
      master.WriteNWords(node, drive::kDirectCommandPar2Register, 2, &zeroLong) != 0 ||
      master.WriteNWords(node, drive::kDirectCommandRegister, 1, &zeroWord) != 0) {
    return 1;
  }
  return 0;
}

int ResetDrive(ModbusMaster& master, int node) {
  const uint16_t reset = drive::kCommandResetDrive;
  return master.WriteNWords(node, drive::kCommandRegister, 1, &reset);
}

}  // namespace tessar
