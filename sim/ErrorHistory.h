// The error history of a simulated drive: the last eight errors with the working time they
// happened at, kept in non-volatile memory and read as 32 registers at 0x4020 (eight records
// of 8 bytes, the newest last, empty records first). Writing the clear key to 0x401F empties
// it; any other value there is refused.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/DriveBehaviour.h"
#include "sim/NvState.h"

namespace sim {

class ErrorHistory : public DriveBehaviour {
 public:
  // `cleared` is called when a master has emptied the history.
  explicit ErrorHistory(std::function<void()> cleared) : cleared_(std::move(cleared)) {}

  // One more error; the oldest one drops out of a full history.
  void add(ErrorRecord record);
  // The history as the non-volatile memory keeps it, oldest first.
  std::vector<ErrorRecord> records() const { return {errors_.begin(), errors_.end()}; }
  void assign(const std::vector<ErrorRecord>& records);

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  uint8_t checkWrite(const RegisterWrite& write) const override;
  void written(RegisterMap& map, const RegisterWrite& write) override;

 private:
  std::deque<ErrorRecord> errors_;
  std::function<void()> cleared_;
};

}  // namespace sim
