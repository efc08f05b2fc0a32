#include "motion/TuneMotor.h"

#include <QLocale>
#include <algorithm>
#include <bit>
#include <cmath>

#include "comm/ModbusMaster.h"
#include "objects/ObjectModel.h"

namespace tessar {

namespace {

std::optional<float> ReadGain(ModbusMaster& master, int node, int reg) {
  ReadResult result;
  if (master.ReadNWords(node, reg, 2, result) != 0) return std::nullopt;
  return std::bit_cast<float>(static_cast<uint32_t>(result.value));
}

int WriteGain(ModbusMaster& master, int node, ObjectModel& objects, int reg, int position) {
  const float gain = static_cast<float>(position) * 0.01f;
  const int row = objects.FindObject(reg);
  if (row >= 0) {
    ObjectValue value = objects.objectValue(row);
    value.fvalue = gain;
    objects.setObjectValue(row, value);
  }
  const auto bits = std::bit_cast<uint32_t>(gain);
  return master.WriteNWords(node, reg, 2, &bits);
}

}  // namespace

int GainSliderPosition(float gain) {
  const float scaled = gain * 100.0f;
  // A value no slider can show lands on the nearer end, as the slider itself clamps.
  if (std::isnan(scaled) || scaled < kGainSliderMin) return kGainSliderMin;
  if (scaled > kGainSliderMax) return kGainSliderMax;
  return std::clamp(static_cast<int>(std::trunc(scaled)), kGainSliderMin, kGainSliderMax);
}

QString GainSliderText(int position) {
  return QLocale().toString(position * 0.01, 'f', 2) + QStringLiteral(" %");
}

std::optional<CurrentGains> ReadCurrentGains(ModbusMaster& master, int node) {
  const auto kp = ReadGain(master, node, kCurrentGainKpRegister);
  if (!kp) return std::nullopt;
  const auto ki = ReadGain(master, node, kCurrentGainKiRegister);
  if (!ki) return std::nullopt;
  return CurrentGains{*kp, *ki};
}

int WriteCurrentGains(ModbusMaster& master, int node, ObjectModel& objects, int kpPosition,
                      int kiPosition) {
  if (WriteGain(master, node, objects, kCurrentGainKpRegister, kpPosition) != 0) return 1;
  return WriteGain(master, node, objects, kCurrentGainKiRegister, kiPosition);
}

}  // namespace tessar
