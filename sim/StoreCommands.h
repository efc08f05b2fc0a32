// The two commands of a simulated drive's non-volatile memory: the store command (its
// signature written to 0x2300, two registers) keeps the configuration as it is now, the
// restore command (0x2302) puts the factory configuration back, in the memory and at once,
// all but the communication settings, so that it cannot take a drive off its network. Each
// acts when the low half of its signature arrives; the high half may come first in a write
// of its own. Any other value is refused, but for the commands of the drive's other parts
// (acceptCommand), which the store register takes and leaves to them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/DriveBehaviour.h"

namespace sim {

class StoreCommands : public DriveBehaviour {
 public:
  // `stored` is called after the store command, `restored` after the restore command.
  StoreCommands(std::function<void()> stored, std::function<void()> restored)
      : stored_(std::move(stored)), restored_(std::move(restored)) {}

  // The store register takes `value` too; the configuration is not stored by it.
  void acceptCommand(uint32_t value) { others_.push_back(value); }

  void build(RegisterMap& map) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;

 private:
  std::function<void()> stored_;
  std::function<void()> restored_;
  std::vector<uint32_t> others_;
};

}  // namespace sim
