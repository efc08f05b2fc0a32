// The communication settings that a drive keeps for itself: its node id and serial rate and,
// on the drives with an Ethernet interface, its IPv4 address, netmask, gateway and connection
// time-out. A master writes them at any time; the drive keeps them in its non-volatile memory
// at once but runs on them only from its next reset, as the real firmware does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

inline constexpr uint16_t kNodeIdRegister = 0x40B8;
inline constexpr uint16_t kBaudIndexRegister = 0x40B9;
inline constexpr uint16_t kIpAddressRegister = 0x40C0;  // two words each, first octet high
inline constexpr uint16_t kNetmaskRegister = 0x40C2;
inline constexpr uint16_t kGatewayRegister = 0x40C4;
inline constexpr uint16_t kConnectionTimeoutRegister = 0x40C6;  // seconds

// The fixed bytes that a node-id or baud-rate write carries above its value; a write without
// them is refused, so that a stray write cannot make a drive unreachable.
inline constexpr uint8_t kNodeIdGuard = 0xA5;
inline constexpr uint8_t kBaudIndexGuard = 0xC3;

// The serial rates by the index of the baud-rate register.
inline constexpr std::array<uint32_t, 8> kDriveBaudRates = {115200, 57600, 38400, 19200,
                                                            9600,   4800,  2400,  1200};

inline std::optional<uint16_t> driveBaudIndex(uint32_t baud) {
  for (size_t i = 0; i < kDriveBaudRates.size(); ++i) {
    if (kDriveBaudRates[i] == baud) return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// Whether a drive of this type (and product code) has the Ethernet settings.
inline bool hasNetworkSettings(uint8_t type, uint16_t productCode) {
  switch (type) {
    case 56:
    case 58:
    case 61:
    case 64:
    case 71:
    case 74:
    case 76:
      return true;
    case 52:
      return (productCode & 0x0F00) == 0x0800;
    default:
      return false;
  }
}

}  // namespace sim
