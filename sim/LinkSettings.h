// The communication settings of a simulated drive on its register map (see DriveLink.h): the
// node id and baud-rate registers, which take a write only with their guard byte above a
// value the drive knows, and on the drives with an Ethernet interface the IPv4 address,
// netmask, gateway and connection time-out. A write goes to the non-volatile memory at once,
// without its guard byte, and counts from the next reset; restoring the defaults leaves the
// settings alone, so that it cannot take a drive off its network.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/DriveBehaviour.h"

namespace sim {

struct DriveSetup;

class LinkSettings : public DriveBehaviour {
 public:
  // `stored` is called whenever a write has put settings into the non-volatile memory.
  LinkSettings(const DriveSetup& setup, uint8_t type, uint16_t productCode,
               std::function<void()> stored);

  static bool isLinkSetting(size_t address);

  void build(RegisterMap& map) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;

  // What the application comes up on after a start from `map`: the node id it keeps (nothing
  // when the register holds none a drive can answer at), and the rate of its UART.
  std::optional<int> nodeId(const RegisterMap& map) const;
  uint32_t lineBaud(const RegisterMap& map) const;

 private:
  int node_;
  uint32_t baud_;  // 0: the UART understands any rate
  std::string tcpHost_;
  bool connectionTimeout_;
  bool network_;
  std::function<void()> stored_;
};

}  // namespace sim
