/*
 * Writes the boot-erase command, then a two-word announce value, then sixteen confirmation
 * characters as four two-word values, all without checking replies.
 */
#include "main/BootErase.h"

#include <cstdint>
#include <cstring>

#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar {

void EraseBootLoader(ModbusMaster& master, int node) {
  const uint16_t command = drive::kBootErase;
  master.WriteNWords(node, drive::kBootCommandRegister, 1, &command);
  const uint32_t announce = drive::kBootEraseAnnounce;
  master.WriteNWords(node, drive::kBootDataRegister, 2, &announce);
  // Four characters a value, from the low byte up.
  const char* text = drive::kBootEraseConfirmation;
  for (int i = 0; i < 4; ++i) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b)
      value |= static_cast<uint32_t>(static_cast<uint8_t>(text[4 * i + b])) << (8 * b);
    master.WriteNWords(node, drive::kBootDataRegister, 2, &value);
  }
}

}  // namespace tessar
