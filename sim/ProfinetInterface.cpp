/*
 * Gives a drive's register map the interface's block of registers and keeps it current. build
 * claims the span from the firmware register through both update-time words and adds fixed, plain
 * and computed entries. refresh writes the kept MAC and IP words back and derives the status and
 * update time from the uptime. written copies master writes to the MAC and IP into the members and
 * records the prepare-update command, while restart clears only the ready flag, so the addresses
 * outlive whatever a restart does to the map.
 */
#include "sim/ProfinetInterface.h"

#include <cmath>

#include "shared/DriveCommands.h"
#include "shared/ProfinetRegisters.h"

namespace sim {

namespace {

namespace pn = tessar::profinet;
constexpr const char* kOwner = "ProfiNET interface";

}  // namespace

bool ProfinetInterface::isInterfaceCommand(uint16_t address, uint16_t count, const uint16_t* in) {
  const int reg = tessar::drive::kBootCommandRegister;
  // True only when the command register lies in [address, address + count) and the word written
  // there is the prepare-update value; `in` is indexed from `address`, so `reg - address` picks
  // that word.
  return reg >= address && reg < address + count && in[reg - address] == pn::kPrepareUpdate;
}

void ProfinetInterface::build(RegisterMap& map) {
  // The count runs from the firmware register up to and including both update-time words, hence
  // the + 2.
  map.claim(pn::kFirmwareRegister, pn::kUpdateTimeRegister + 2 - pn::kFirmwareRegister, kOwner);
  map.add(pn::kFirmwareRegister, RegisterMap::Kind::Fixed, kFirmware);
  map.add(pn::kProductCodeRegister, RegisterMap::Kind::Fixed, kProductCode);
  for (int i = 0; i < 3; ++i)
    map.add(pn::kMacRegister + i, RegisterMap::Kind::Plain, mac_[static_cast<size_t>(i)]);
  map.add(pn::kIpRegister, RegisterMap::Kind::Plain, static_cast<uint16_t>(ip_ >> 16));
  map.add(pn::kIpRegister + 1, RegisterMap::Kind::Plain, static_cast<uint16_t>(ip_));
  map.add(pn::kStatusRegister, RegisterMap::Kind::Computed);
  map.add(pn::kUpdateTimeRegister, RegisterMap::Kind::Computed);
  map.add(pn::kUpdateTimeRegister + 1, RegisterMap::Kind::Computed);
}

void ProfinetInterface::refresh(RegisterMap& map, double uptime) {
  // What the interface keeps, whatever the drive's restart did to its map.
  for (int i = 0; i < 3; ++i)
    map[static_cast<size_t>(pn::kMacRegister + i)].value = mac_[static_cast<size_t>(i)];
  map[pn::kIpRegister].value = static_cast<uint16_t>(ip_ >> 16);
  map[pn::kIpRegister + 1].value = static_cast<uint16_t>(ip_);

  const bool running = uptime >= kFirstUpdateSeconds;
  // The low byte counts the controller's connections as they come and go.
  const auto cycle = static_cast<uint16_t>(static_cast<int64_t>(uptime) & 0xFF);
  // When running, bit 0 is set and the low byte of the whole seconds of uptime goes into the high
  // byte: 300.7 s gives cycle 44 (300 & 0xFF) and 0x2C01. The ready bit is ORed in whether running
  // or not.
  map[pn::kStatusRegister].value = static_cast<uint16_t>(
      (running ? kStatusRunning | cycle << 8 : 0) | (updateReady_ ? kStatusUpdateReady : 0));
  // The last cyclic exchange took 1..8 ms, -1 before the first one.
  const uint32_t time =
      running ? 1 + static_cast<uint32_t>(std::fmod(uptime * 1000.0, 8.0)) : 0xFFFFFFFF;
  // At 2.5 s uptime fmod(2500, 8) is 4, so the time is 5; before kFirstUpdateSeconds the value
  // 0xFFFFFFFF puts 0xFFFF in both words.
  map[pn::kUpdateTimeRegister].value = static_cast<uint16_t>(time >> 16);
  map[pn::kUpdateTimeRegister + 1].value = static_cast<uint16_t>(time);
}

void ProfinetInterface::written(RegisterMap& map, const RegisterWrite& write) {
  for (int i = 0; i < 3; ++i) {
    if (write.touches(pn::kMacRegister + i))
      mac_[static_cast<size_t>(i)] = map[static_cast<size_t>(pn::kMacRegister + i)].value;
  }
  if (write.touches(pn::kIpRegister, 2)) ip_ = write.value32(pn::kIpRegister);
  const int command = tessar::drive::kBootCommandRegister;
  // prepared_ counts every such write, including repeats while already ready; updateReady_ then
  // stays set until restart.
  if (write.touches(command) && map[command].value == pn::kPrepareUpdate) {
    ++prepared_;
    updateReady_ = true;
  }
}

// MAC, IP and the prepare count are kept across a restart; only the ready flag goes.
void ProfinetInterface::restart() {
  updateReady_ = false;
}

}  // namespace sim
