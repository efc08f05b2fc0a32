// The electronic cam of a drive that runs a kvPLC application: the 181 points of its cam
// table, 32 bits each (high word first) at 0x3100 + 2i, the cam's parameters (maximum
// position 0x3269..0x326A, offset 0x326B, options 0x326E, internal encoder PPR 0x326F,
// maximum profile velocity 0x327A..0x327B, acceleration smoothing 0x327C) as configuration
// that the store command keeps, and the cam store command: 4128 written to the store register
// (0x2300, two registers) keeps the points as they are now in the non-volatile memory, and the
// drive is busy while it writes them (bit 2 of 0x1206), for a while or, set up so, for ever.
//
// The last point's low word and the high word of the maximum position share the register
// 0x3269, where the drive's dictionary puts the maximum position: the point takes the value of
// the write that brought the point (two registers from 0x3268), and the register reads back
// whatever was written to it last. The points a master wrote and did not store are lost at a
// reset; the drive starts with the stored ones (all 0 before the first cam store).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "shared/CamCommands.h"
#include "sim/DriveBehaviour.h"

namespace sim {

class CamMemory : public DriveBehaviour {
 public:
  static constexpr int kPoints = tessar::drive::kCamPoints;
  static constexpr int kPointsRegister = tessar::drive::kCamPointsRegister;
  static constexpr int kMaxPositionRegister = 0x3269;
  static constexpr int kOffsetRegister = 0x326B;
  static constexpr int kOptionsRegister = 0x326E;
  static constexpr int kEncoderPprRegister = 0x326F;
  static constexpr int kMaxProfileVelocityRegister = 0x327A;
  static constexpr int kAccelerationSmoothingRegister = 0x327C;
  static constexpr int kDriveRegisterExtended = 0x1206;
  static constexpr uint16_t kBusyBit = 1u << 2;
  // A busy time that never ends: the drive never reports the cam table written.
  static constexpr std::chrono::milliseconds kBusyForEver = std::chrono::milliseconds::max();

  using Points = std::array<int32_t, kPoints>;

  // `busy` is how long the drive is busy after the cam store command; `changed` is called when
  // the stored table changes.
  CamMemory(std::chrono::milliseconds busy, std::function<void()> changed)
      : busy_(busy), changed_(std::move(changed)) {}

  void build(RegisterMap& map) override;
  void refresh(RegisterMap& map, double uptime) override;
  void written(RegisterMap& map, const RegisterWrite& write) override;
  void restart() override;

  // The stored table; nothing before the first cam store.
  const std::optional<Points>& stored() const { return stored_; }
  // The table the state file keeps, as if the drive had stored it before it was switched on.
  void loadStored(std::optional<Points> points);

 private:
  std::chrono::milliseconds busy_;
  std::function<void()> changed_;
  Points points_{};  // as written since the drive started
  std::optional<Points> stored_;
  bool reload_ = true;  // the points' registers show the stored table again
  bool busyPending_ = false;
  bool busyForEver_ = false;
  double busyUntil_ = -1;
};

}  // namespace sim
