// The cam table of a drive that runs a kvPLC application: where its points are and the command
// that keeps them. The program and the simulator both take them from here.
#pragma once

#include <cstdint>

namespace tessar::drive {

// The 181 points of the table, 32 bits each (high word first) at 0x3100 + 2i.
inline constexpr int kCamPointsRegister = 0x3100;
inline constexpr int kCamPoints = 181;
// Written to the store register (0x2300) in place of the "save" signature: keeps the cam
// table in the drive's non-volatile memory, while the drive shows itself busy (bit 2 of
// Drive_Register_Extended, 0x1206).
inline constexpr uint32_t kStoreCamTable = 4128;

}  // namespace tessar::drive
