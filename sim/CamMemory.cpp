/*
 * Simulates a drive's cam table as registers: a block of 32-bit points followed by stored
 * parameters. A write that reaches both registers of a point updates the working points, and a
 * store command copies them to the stored set, calls the change callback and starts a busy period.
 * refresh() turns that period into the busy bit, and after a restart or load it writes the points
 * back into their registers.
 */
#include "sim/CamMemory.h"

#include "shared/DriveCommands.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

constexpr const char* kOwner = "cam table";
// With two registers per point, this is the low register of the last point, so build() leaves it
// unclaimed and refresh() never writes it.
constexpr int kLastPointRegister = CamMemory::kPointsRegister + 2 * CamMemory::kPoints - 1;

struct Parameter {
  int reg;
  int words;
};
constexpr Parameter kParameters[] = {
    {CamMemory::kMaxPositionRegister, 2},
    {CamMemory::kOffsetRegister, 1},
    {CamMemory::kOptionsRegister, 1},
    {CamMemory::kEncoderPprRegister, 1},
    {CamMemory::kMaxProfileVelocityRegister, 2},
    {CamMemory::kAccelerationSmoothingRegister, 1},
};

}  // namespace

void CamMemory::build(RegisterMap& map) {
  // The points' registers up to the one the last point shares with the maximum position.
  map.claim(kPointsRegister, kLastPointRegister - kPointsRegister, kOwner);
  for (int reg = kPointsRegister; reg < kLastPointRegister; ++reg)
    map.add(reg, RegisterMap::Kind::Plain);
  for (const Parameter& parameter : kParameters) {
    map.claim(parameter.reg, parameter.words, kOwner);
    for (int w = 0; w < parameter.words; ++w)
      map.add(parameter.reg + w, RegisterMap::Kind::Stored);
  }
}

void CamMemory::refresh(RegisterMap& map, double uptime) {
  if (reload_) {
    // The point registers before the shared one.
    for (int i = 0; i < kPoints; ++i) {
      const auto bits = static_cast<uint32_t>(points_[static_cast<size_t>(i)]);
      const int reg = kPointsRegister + 2 * i;
      // The high word goes in the lower register; for example, point -2 (0xFFFFFFFE) gives 0xFFFF,
      // then 0xFFFE.
      map[static_cast<size_t>(reg)].value = static_cast<uint16_t>(bits >> 16);
      if (reg + 1 < kLastPointRegister)
        map[static_cast<size_t>(reg + 1)].value = static_cast<uint16_t>(bits & 0xFFFF);
    }
    reload_ = false;
  }
  if (busyPending_) {
    // The busy time becomes a deadline here, since written() has no uptime; kBusyForEver keeps the
    // bit set until a restart.
    busyForEver_ = busy_ == kBusyForEver;
    if (!busyForEver_) busyUntil_ = uptime + std::chrono::duration<double>(busy_).count();
    busyPending_ = false;
  }
  if (busyForEver_ || uptime < busyUntil_) map[kDriveRegisterExtended].value |= kBusyBit;
}

void CamMemory::written(RegisterMap& map, const RegisterWrite& write) {
  (void)map;
  // Every point whose two registers the write reached.
  for (int i = 0; i < kPoints; ++i) {
    const int reg = kPointsRegister + 2 * i;
    // A write that covers only one half of a point leaves that point unchanged.
    if (write.touches(reg) && write.touches(reg + 1))
      points_[static_cast<size_t>(i)] = static_cast<int32_t>(write.value32(reg));
  }
  if (write.touches(drive::kStoreRegister + 1) &&
      write.value32(drive::kStoreRegister) == drive::kStoreCamTable) {
    stored_ = points_;
    busyPending_ = true;
    if (changed_) changed_();
  }
}

void CamMemory::restart() {
  // Without a stored table, every point restarts at zero.
  points_ = stored_.value_or(Points{});
  reload_ = true;
  busyPending_ = false;
  busyForEver_ = false;
  // At -1 the deadline is already past, so the busy bit stays clear until the next store.
  busyUntil_ = -1;
}

void CamMemory::loadStored(std::optional<Points> points) {
  stored_ = std::move(points);
  restart();
}

}  // namespace sim
