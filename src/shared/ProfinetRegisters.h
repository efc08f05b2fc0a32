// The ProfiNET interface of a Varello drive, served by the drive at its own node id.
#pragma once

#include <cstdint>

namespace tessar::profinet {

inline constexpr int kFirmwareRegister = 0x40D0;  // high byte major, low byte minor
inline constexpr int kProductCodeRegister = 0x40D1;
inline constexpr int kMacRegister = 0x40D2;  // three words: bytes 1/0, 3/2, 5/4
inline constexpr int kIpRegister = 0x40D5;   // two words, byte 3 first
inline constexpr int kStatusRegister = 0x40D7;
inline constexpr int kUpdateTimeRegister = 0x40D8;  // two words, signed milliseconds
// Written to the drive's flash command register (0x4063): get the interface ready for a
// firmware update over the network.
inline constexpr uint16_t kPrepareUpdate = 0x2001;

}  // namespace tessar::profinet
