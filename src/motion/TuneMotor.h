// The current-loop gains of the drives that take them (type 18), without widgets: the slider
// positions (the gain × 100, 1..10000), their texts, and the reads and writes of the two
// gains, always Kp first.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace tessar {

class ModbusMaster;
class ObjectModel;

inline constexpr int kCurrentGainKpRegister = 0x102C;  // two registers, single-precision float
inline constexpr int kCurrentGainKiRegister = 0x102E;
inline constexpr int kGainSliderMin = 1;
inline constexpr int kGainSliderMax = 10000;
// The only drive type whose main-window menu offers the tuning window.
inline constexpr uint32_t kTuneMotorDriveType = 18;

// The slider position for a gain: × 100, truncated toward zero, within the slider's range; a
// gain that is the float of a step's two-decimal value (as GainForSliderPosition makes it) gives
// that step, though the float lies a hair below it.
int GainSliderPosition(float gain);
// The gain a slider position stands for: the float nearest the position × 0.01.
float GainForSliderPosition(int position);
// A slider position as its field shows it: × 0.01 with two decimals (the locale's separator)
// and " %".
QString GainSliderText(int position);

struct CurrentGains {
  float kp = 0;
  float ki = 0;
};
// Kp, then Ki; nothing as soon as one read fails.
std::optional<CurrentGains> ReadCurrentGains(ModbusMaster& master, int node);
// Both gains from the slider positions, Kp first and Ki only when Kp was taken; each is kept
// as the float value of its row of the current table too, when the table has one. 0 or 1.
int WriteCurrentGains(ModbusMaster& master, int node, ObjectModel& objects, int kpPosition,
                      int kiPosition);

}  // namespace tessar
