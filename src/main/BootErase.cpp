#include "main/BootErase.h"

#include <cstdint>
#include <cstring>

#include "comm/ModbusMaster.h"
#include "shared/DriveCommands.h"

namespace tessar {

namespace drive {
// MOVE-TO-SHARED
inline constexpr int kFlashCommandRegister = 0x4063;
inline constexpr uint16_t kBootEraseCommand = 0x0101;
inline constexpr int kBootDataRegister = 0x0002;
inline constexpr uint32_t kBootEraseAnnounce = 2;
inline constexpr char kBootEraseConfirmation[] = "ERASE-BOOTLOADER";
}  // namespace drive

void EraseBootLoader(ModbusMaster& master, int node) {
  const uint16_t command = drive::kBootEraseCommand;
  master.WriteNWords(node, drive::kFlashCommandRegister, 1, &command);
  const uint32_t announce = drive::kBootEraseAnnounce;
  master.WriteNWords(node, drive::kBootDataRegister, 2, &announce);
  // Four characters a value, from the low byte up.
  const char* text = drive::kBootEraseConfirmation;
  static_assert(sizeof drive::kBootEraseConfirmation == 17);
  for (int i = 0; i < 4; ++i) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b)
      value |= static_cast<uint32_t>(static_cast<uint8_t>(text[4 * i + b])) << (8 * b);
    master.WriteNWords(node, drive::kBootDataRegister, 2, &value);
  }
}

}  // namespace tessar
