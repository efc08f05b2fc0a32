#include "sim/WorkingParameters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"

namespace sim {

namespace {

namespace drive = tessar::drive;

constexpr const char* kOwner = "working parameters";

constexpr int kRecordWords = 32;
// The extended counters: working time and E²PROM write counter, each a little-endian 32-bit
// field.
constexpr int kExtendedCountersWords = 4;
// Where the record of a drive with the extended counters stopped counting the working time:
// its firmware took the count over into the extended counters then.
constexpr uint32_t kRecordWorkingTimeStopped = 9 * 3600 + 30 * 60;

// The record is a byte image of little-endian fields: a 16-bit field lands in its register
// with its bytes swapped.
uint16_t littleEndian(uint16_t value) {
  return static_cast<uint16_t>(value << 8 | value >> 8);
}

}  // namespace

WorkingParameters::WorkingParameters(const DriveSetup& setup, const DriveProfile& profile,
                                     const DriveIdentity& identity, const Motion& motion,
                                     NvImage& nv, std::function<uint32_t()> workingTime)
    : profile_(profile),
      motion_(motion),
      nv_(nv),
      workingTime_(std::move(workingTime)),
      varelloLayout_(profile.objectTable == tessar::kTableVarelloV1 ||
                     profile.objectTable == tessar::kTableVarelloV2),
      temperatureAverage_(profile.temperature) {
  // The older drives moved their working time and E²PROM write counter to a block of their
  // own with firmware V01 r59; the K7B's version byte is no firmware word of that kind.
  extendedCounters_ =
      setup.counters.value_or(!varelloLayout_ && identity.firmwareRegister() != 0x3000 &&
                              identity.firmware() >= drive::kExtendedCountersFirmware);
}

void WorkingParameters::build(RegisterMap& map) {
  const auto find = [this](std::string_view name) {
    for (const tessar::DriveObject& row :
         tessar::BuiltInObjectTable(profile_.objectTable).objects()) {
      if (row.name == name) return Place{row.reg, row.words};
    }
    return Place{};
  };
  temperature_ = find("Drive_Temperature_Actual_Value");
  voltage_ = find("Drive_Voltage_Actual_Value");
  // Drives whose table has no such objects measure them where the first drives did.
  if (profile_.hasTemperature && temperature_.reg < 0) {
    temperature_ = {0x100C, 1};
    voltage_ = {0x100B, 1};
  }
  for (const Place& place : {temperature_, voltage_}) {
    if (place.reg < 0) continue;
    map.claim(place.reg, place.words, kOwner);
    for (int w = 0; w < place.words; ++w)
      map.add(place.reg + w, RegisterMap::Kind::Computed);
  }
  map.claim(drive::kWorkingParametersRegister, kRecordWords, kOwner);
  for (int i = 0; i < kRecordWords; ++i)
    map.add(drive::kWorkingParametersRegister + i, RegisterMap::Kind::Computed);
  if (extendedCounters_) {
    map.claim(drive::kExtendedCountersRegister, kExtendedCountersWords, kOwner);
    for (int i = 0; i < kExtendedCountersWords; ++i)
      map.add(drive::kExtendedCountersRegister + i, RegisterMap::Kind::Computed);
  }
}

void WorkingParameters::advance(double dt, double uptime, bool wasMoving) {
  // The drive warms up while the motor runs and cools down at rest.
  heat_ = wasMoving ? std::min(8.0, heat_ + dt / 15) : std::max(0.0, heat_ - dt / 30);
  if (!profile_.hasTemperature) return;
  const int16_t t = temperature(uptime);
  nv_.temperatureMin = std::min(nv_.temperatureMin, t);
  nv_.temperatureMax = std::max(nv_.temperatureMax, t);
  temperatureAverage_ += (t - temperatureAverage_) * std::min(1.0, dt / 3600);
}

int16_t WorkingParameters::temperature(double uptime) const {
  const double wave = std::sin(2 * std::numbers::pi * uptime / 120);
  return static_cast<int16_t>(std::lround(profile_.temperature + heat_ + wave));
}

uint16_t WorkingParameters::voltage(double uptime) const {
  // A little ripple, the same for a whole second, and a dip while the motor draws current.
  const auto second = static_cast<uint64_t>(uptime);
  const uint64_t hash = (second + 1) * 0x9E3779B97F4A7C15ull >> 60;
  const int ripple = hash < 4 ? -1 : hash >= 12 ? 1 : 0;
  return static_cast<uint16_t>(profile_.voltage + ripple - (motion_.moving() ? 1 : 0));
}

void WorkingParameters::refresh(RegisterMap& map, double uptime) {
  if (profile_.hasTemperature) {
    const auto put = [&map](Place place, uint16_t value) {
      if (place.reg < 0) return;
      // A two-word object holds the value in its low word.
      if (place.words == 2) map[static_cast<size_t>(place.reg)].value = 0;
      map[static_cast<size_t>(place.reg + place.words - 1)].value = value;
    };
    put(temperature_, static_cast<uint16_t>(temperature(uptime)));
    put(voltage_, voltage(uptime));
  }
  putRecord(map);
}

void WorkingParameters::putRecord(RegisterMap& map) const {
  uint16_t words[kRecordWords] = {};
  const auto put32 = [&words](int at, uint32_t value) {
    words[at] = littleEndian(static_cast<uint16_t>(value & 0xFFFF));
    words[at + 1] = littleEndian(static_cast<uint16_t>(value >> 16));
  };
  words[1] = littleEndian(static_cast<uint16_t>(nv_.temperatureMin));
  words[2] = littleEndian(static_cast<uint16_t>(nv_.temperatureMax));
  words[3] = littleEndian(static_cast<uint16_t>(std::lround(temperatureAverage_)));
  const uint32_t working = workingTime_();
  const bool recordStopped = extendedCounters_ && !varelloLayout_;
  put32(4, recordStopped ? std::min(working, kRecordWorkingTimeStopped) : working);
  put32(6, nv_.burnInTime);
  const uint16_t switchOns = static_cast<uint16_t>(std::min<uint32_t>(nv_.switchOnCount, 0x7FFF));
  if (varelloLayout_) {
    put32(8, nv_.eepromWriteCount);
    words[10] = littleEndian(switchOns);
  } else {
    words[8] = littleEndian(switchOns);
  }
  for (int i = 0; i < kRecordWords; ++i)
    map[static_cast<size_t>(drive::kWorkingParametersRegister + i)].value = words[i];
  if (!extendedCounters_) return;
  const uint32_t counters[] = {working, nv_.eepromWriteCount};
  for (int i = 0; i < kExtendedCountersWords; ++i) {
    const uint32_t value = counters[i / 2];
    const auto half = static_cast<uint16_t>(i % 2 == 0 ? value & 0xFFFF : value >> 16);
    map[static_cast<size_t>(drive::kExtendedCountersRegister + i)].value = littleEndian(half);
  }
}

}  // namespace sim
