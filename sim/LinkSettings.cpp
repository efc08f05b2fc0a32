/*
 * Puts a drive's node id, baud index and, on network drives, its IPv4 settings into its register
 * map as stored cells. build seeds them from the setup. checkWrite refuses node and baud writes
 * whose guard byte is wrong or whose value is out of range. written strips the guard, copies the
 * value to the stored copy and reports the store. nodeId and lineBaud read back what the
 * application starts with.
 */
#include "sim/LinkSettings.h"

#include <arpa/inet.h>

#include <utility>

#include "sim/DriveLink.h"
#include "sim/DriveProfile.h"

namespace sim {

namespace {

constexpr uint8_t kIllegalDataValue = 0x03;
constexpr const char* kOwner = "communication settings";

}  // namespace

LinkSettings::LinkSettings(const DriveSetup& setup, uint8_t type, uint16_t productCode,
                           std::function<void()> stored)
    : node_(setup.node),
      baud_(setup.baud),
      tcpHost_(setup.tcpHost),
      connectionTimeout_(setup.connectionTimeout),
      network_(hasNetworkSettings(type, productCode)),
      stored_(std::move(stored)) {}

bool LinkSettings::isLinkSetting(size_t address) {
  // One range covers the address, the netmask, the gateway and the time-out registers.
  return address == kNodeIdRegister || address == kBaudIndexRegister ||
         (address >= kIpAddressRegister && address <= kConnectionTimeoutRegister);
}

void LinkSettings::build(RegisterMap& map) {
  using Kind = RegisterMap::Kind;
  map.claim(kNodeIdRegister, 2, kOwner);
  map.add(kNodeIdRegister, Kind::Stored, static_cast<uint16_t>(node_ & 0xFF));
  // A rate outside the register's table reads as the nearest thing the drive can say.
  map.add(kBaudIndexRegister, Kind::Stored, driveBaudIndex(baud_).value_or(1));
  if (!network_) return;
  in_addr address{};
  uint32_t ip = 0xC0A8010A;  // 192.168.1.10
  // Falls back when the host is empty or not a dotted IPv4 address; ntohl puts the address in host
  // order so the high word can be split off.
  if (!tcpHost_.empty() && inet_pton(AF_INET, tcpHost_.c_str(), &address) == 1)
    ip = ntohl(address.s_addr);
  // The high word goes first, at reg, and the low word at reg + 1.
  const auto put32 = [&map](int reg, uint32_t value) {
    map.claim(reg, 2, kOwner);
    map.add(reg, Kind::Stored, static_cast<uint16_t>(value >> 16));
    map.add(reg + 1, Kind::Stored, static_cast<uint16_t>(value & 0xFFFF));
  };
  put32(kIpAddressRegister, ip);
  put32(kNetmaskRegister, 0xFFFFFF00);
  // Host .1 on the same /24: 0x0A000005 gives 0x0A000001.
  put32(kGatewayRegister, (ip & 0xFFFFFF00) | 1);
  if (connectionTimeout_) {
    map.claim(kConnectionTimeoutRegister, 1, kOwner);
    map.add(kConnectionTimeoutRegister, Kind::Stored, 0);
  }
}

uint8_t LinkSettings::checkWrite(const RegisterWrite& write) const {
  if (write.touches(kNodeIdRegister)) {
    const uint16_t value = write.value(kNodeIdRegister);
    // The guard is the high byte and the node id the low byte, from 1 to 247.
    if (value >> 8 != kNodeIdGuard || (value & 0xFF) < 1 || (value & 0xFF) > 247)
      return kIllegalDataValue;
  }
  if (write.touches(kBaudIndexRegister)) {
    const uint16_t value = write.value(kBaudIndexRegister);
    if (value >> 8 != kBaudIndexGuard || (value & 0xFF) >= kDriveBaudRates.size())
      return kIllegalDataValue;
  }
  return 0;
}

void LinkSettings::written(RegisterMap& map, const RegisterWrite& write) {
  bool any = false;
  for (uint32_t reg = write.address(); reg < uint32_t{write.address()} + write.count(); ++reg) {
    if (!isLinkSetting(reg)) continue;
    RegisterMap::Cell& cell = map[reg];
    // The guard is dropped before storing: a guarded write of node 5 is stored as 5.
    if (reg == kNodeIdRegister || reg == kBaudIndexRegister) cell.value &= 0xFF;
    cell.stored = cell.value;
    any = true;
  }
  if (any && stored_) stored_();
}

std::optional<int> LinkSettings::nodeId(const RegisterMap& map) const {
  const RegisterMap::Cell& node = map[kNodeIdRegister];
  if (node.value >= 1 && node.value <= 247) return node.value;
  return std::nullopt;
}

uint32_t LinkSettings::lineBaud(const RegisterMap& map) const {
  const RegisterMap::Cell& baud = map[kBaudIndexRegister];
  // A rate switched at run time ends with the reset. A drive set up to understand any rate
  // keeps doing so until it is given one.
  return baud.value != baud.factory && baud.value < kDriveBaudRates.size()
             ? kDriveBaudRates[baud.value]
             : baud_;
}

}  // namespace sim
