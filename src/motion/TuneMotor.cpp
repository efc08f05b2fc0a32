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
  const float gain = GainForSliderPosition(position);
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

float GainForSliderPosition(int position) {
  return static_cast<float>(position / 100.0);
}

int GainSliderPosition(float gain) {
  const double scaled = static_cast<double>(gain) * 100.0;
  // A value no slider can show lands on the nearer end, as the slider itself clamps.
  if (std::isnan(scaled) || scaled < kGainSliderMin) return kGainSliderMin;
  if (scaled > kGainSliderMax) return kGainSliderMax;
  // A gain of two decimals is a float a hair below or above them (0.53 is 0.52999997...): the
  // step it stands for is the nearest one when the gain is that step's float, else the
  // truncated one.
  const auto nearest = static_cast<int>(std::lround(scaled));
  const float step = GainForSliderPosition(nearest);
  const bool isStep = std::fabs(static_cast<double>(gain) - static_cast<double>(step)) <=
                      2.0 * static_cast<double>(std::nextafter(step, INFINITY) - step);
  const int position = isStep ? nearest : static_cast<int>(std::trunc(scaled));
  return std::clamp(position, kGainSliderMin, kGainSliderMax);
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
