// The ProfiNET interface of a Varello drive: its firmware version and product code, an IP
// and a MAC address that it keeps (they survive the drive's resets), a status word and the
// time of its last cyclic update. The update time reads -1 (no update yet) for the first
// seconds after switch-on and then moves. The drive's command register takes the command
// that gets the interface ready for a firmware update; the status shows it from then on.
#pragma once

#include <array>
#include <cstdint>

#include "sim/DriveBehaviour.h"

namespace sim {

class ProfinetInterface : public DriveBehaviour {
 public:
  static constexpr uint16_t kFirmware = 0x0103;
  static constexpr uint16_t kProductCode = 0x0A31;
  static constexpr uint32_t kFactoryIp = 0xC0A8000A;  // 192.168.0.10
  static constexpr double kFirstUpdateSeconds = 2.0;
  static constexpr uint16_t kStatusRunning = 0x0001;
  static constexpr uint16_t kStatusUpdateReady = 0x8000;

  // Whether a write is the interface's command at the drive's command register, which the
  // boot loader must then leave alone.
  static bool isInterfaceCommand(uint16_t address, uint16_t count, const uint16_t* in);

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  void written(RegisterMap& map, const RegisterWrite& write) override;
  void restart() override;

  int updatesPrepared() const { return prepared_; }

 private:
  uint32_t ip_ = kFactoryIp;
  std::array<uint16_t, 3> mac_{0x3344, 0x1122, 0x0055};  // 00-55-11-22-33-44
  int prepared_ = 0;
  bool updateReady_ = false;
};

}  // namespace sim
